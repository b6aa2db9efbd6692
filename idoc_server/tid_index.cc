/*
 * Maps TID hashes to the offsets of the TID file's entry lines in an open-addressing table that
 * grows as lines are added. Refresh stats the open descriptor, keeps the table when the file is
 * the same one, is not shorter and still holds the last line read, and otherwise starts over; it
 * then reads forward in chunks, splits at line feeds and adds each complete line. Candidates hands
 * back the offsets whose hash matches, in file order, and ReadLine reads one back, never past
 * indexed_size_. Only hashes are kept, so the caller compares each line it reads.
 */
#include "idoc_server/tid_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "idoc_server/idoc_records.h"
#include "idoc_server/tid_management.h"
#include "platform/files/file_io.h"

namespace idocharbor {

namespace {

// 1 MiB per read while indexing, so a large file is not read in one piece.
constexpr std::size_t kReadChunkBytes = 1 << 20;

// Reads exactly `size` bytes at `offset` unless the file ends first; false, with errno set, on
// an error.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string* out) {
  const platform::Status s =
      platform::ReadAt(platform::FileRef{fd, kTidFileName}, offset, size, out);
  // Callers report failures through errno, so the status's error number is copied there.
  if (!s.ok()) errno = s.error_number();
  return s.ok();
}

}  // namespace

std::uint64_t HashTid(std::string_view tid) {
  // The hashes stay in this process's memory and are never written, so they only have to agree
  // within one run.
  return std::hash<std::string_view>{}(tid);
}

std::uint64_t LineIdentity(std::string_view line) {
  if (line.size() < kMinEntryLength) return std::hash<std::string_view>{}(line);
  // For example, rewriting CREATED as EXECUTED keeps both the TID and the length, so the identity
  // stays the same; a line with another TID or another length gets another identity.
  return HashTid(line.substr(kTidColumn, kTidWidth)) * 31 + line.size();
}

void TidIndex::Reset() {
  slots_.clear();
  used_ = 0;
  file_id_ = FileId{};
  indexed_size_ = 0;
  file_size_ = 0;
  last_line_offset_ = 0;
  last_line_identity_ = 0;
}

bool TidIndex::ReadLine(int fd, std::uint64_t offset, std::string* line) const {
  constexpr std::uint64_t kStepBytes = 512;
  line->clear();
  std::string step;
  // Reads in 512-byte steps and stops at the first LF, which is kept in the line.
  while (offset < indexed_size_) {
    if (!ReadAt(fd, offset, static_cast<std::size_t>(std::min(kStepBytes, indexed_size_ - offset)),
                &step)) {
      return false;
    }
    // The file is shorter than what was indexed: the partial line is returned without an LF, and
    // the caller takes that as a stale index.
    if (step.empty()) return true;
    const auto lf = step.find('\n');
    if (lf != std::string::npos) {
      line->append(step, 0, lf + 1);
      return true;
    }
    line->append(step);
    offset += step.size();
  }
  return true;
}

bool TidIndex::StillHoldsLastLine(int fd) const {
  std::string line;
  // indexed_size_ always follows an LF, so this is the last line's length including its LF, and it
  // is never zero.
  const std::uint64_t length = indexed_size_ - last_line_offset_;
  if (!ReadAt(fd, last_line_offset_, length, &line)) return false;
  // A short read means the file shrank; the size test runs first, so back() is never called on an
  // empty string.
  if (line.size() != length || line.back() != '\n') return false;
  line.pop_back();
  return LineIdentity(line) == last_line_identity_;
}

bool TidIndex::Refresh(int fd) {
  struct statx st {};
  // AT_EMPTY_PATH with an empty path stats the descriptor itself, so the result is for the file
  // being read, not for whatever the name points at now.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME, &st) != 0) {
    return false;
  }
  if (!S_ISREG(st.stx_mode)) {  // a FIFO or a device would block or never end
    errno = EINVAL;
    return false;
  }
  FileId id{st.stx_dev_major, st.stx_dev_minor, st.stx_ino, 0, 0};
  // A file removed and created anew may get the same inode number; its birth time tells them
  // apart where the file system keeps one.
  if ((st.stx_mask & STATX_BTIME) != 0) {
    id.birth_sec = st.stx_btime.tv_sec;
    id.birth_nsec = st.stx_btime.tv_nsec;
  }
  const auto size = static_cast<std::uint64_t>(st.stx_size);
  // An in-place rewrite of an earlier line goes unseen here; it only shows when a caller checks a
  // candidate line.
  if (!(id == file_id_) || size < indexed_size_ || (indexed_size_ > 0 && !StillHoldsLastLine(fd))) {
    Reset();
    file_id_ = id;
  }
  // Stored even when the file ends in a torn tail; indexed_size_ then stays lower, and the
  // difference is the torn part.
  file_size_ = size;

  std::string chunk;
  std::string carry;  // the start of a line that continues in the next chunk
  std::uint64_t pos = indexed_size_;
  while (pos < size) {
    if (!ReadAt(fd, pos,
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunkBytes, size - pos)),
                &chunk)) {
      return false;
    }
    if (chunk.empty()) break;  // shrank meanwhile; the next Refresh starts afresh
    const std::uint64_t chunk_start = pos;
    pos += chunk.size();
    std::size_t begin = 0;
    for (;;) {
      const auto lf = chunk.find('\n', begin);
      if (lf == std::string::npos) break;
      // The carry holds the start of this line from the previous chunk, so the line begins
      // carry.size() bytes before the chunk: a 40-byte carry with the chunk at 1048576 gives
      // offset 1048536.
      const std::uint64_t line_offset = chunk_start + begin - carry.size();
      std::string_view line(chunk.data() + begin, lf - begin);
      if (!carry.empty()) {
        carry.append(line);
        line = carry;
      }
      AddLine(line_offset, line);
      last_line_offset_ = line_offset;
      last_line_identity_ = LineIdentity(line);
      // Only complete lines move indexed_size_, so a tail without an LF is read again at the next
      // Refresh.
      indexed_size_ = chunk_start + lf + 1;
      carry.clear();
      begin = lf + 1;
    }
    // A carry still left when the loop ends is a torn last line; it is dropped and never indexed.
    carry.append(chunk, begin, std::string::npos);
  }
  return true;
}

void TidIndex::AddLine(std::uint64_t offset, std::string_view line) {
  // The header line and short lines cannot hold a TID and state, so they are never indexed.
  if (line.size() < kMinEntryLength) return;
  Insert(HashTid(line.substr(kTidColumn, kTidWidth)), offset);
}

void TidIndex::Insert(std::uint64_t hash, std::uint64_t offset) {
  // Growing before the table is half full keeps the probe chains short and always leaves an empty
  // slot, so the probe loops here and in Candidates always end. Starting at 1024 and doubling
  // keeps the size a power of two, which the mask needs.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& s : old) {
      // Every entry is inserted again into the doubled table, with used_ counted up from zero.
      if (s.offset_plus_one != 0) Insert(s.hash, s.offset_plus_one - 1);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (slots_[i].offset_plus_one != 0) i = (i + 1) & mask;
  // The offset is stored plus one, so that an offset of 0 cannot be mistaken for an empty slot.
  slots_[i] = Slot{hash, offset + 1};
  ++used_;
}

std::vector<std::uint64_t> TidIndex::Candidates(std::string_view tid) const {
  std::vector<std::uint64_t> out;
  if (slots_.empty()) return out;
  const std::uint64_t hash = HashTid(tid);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask; slots_[i].offset_plus_one != 0;
       i = (i + 1) & mask) {
    // Other TIDs with the same hash are returned too; the caller skips them once it reads their
    // lines.
    if (slots_[i].hash == hash) out.push_back(slots_[i].offset_plus_one - 1);
  }
  // Probe order does not follow the file, and the first active entry must be the earliest line, so
  // the offsets are sorted.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace idocharbor
