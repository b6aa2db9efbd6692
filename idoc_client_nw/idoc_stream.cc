#include "idoc_client_nw/idoc_stream.h"

#include <sys/types.h>

#include <cstring>

#include "idoc_server/idoc_records.h"

namespace {

constexpr std::size_t kWindowBytes = kIDocWindowBytes;

constexpr std::size_t kKeyBytes = sizeof kControlKey - 1;  // "EDI_DC"

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr std::size_t kBomBytes = 3;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

IDocStream::IDocStream(std::FILE* stream) : stream_(stream), window_(new char[kWindowBytes]) {
  off_t at = ::ftello(stream_);
  if (at < 0) {
    // A pipe: read it once from where it stands; positions count from there.
    seekable_ = false;
    at = 0;
  } else {
    // Seeking once lets the C library keep the stream's offset in memory from here on, so that
    // asking for the position costs no system call.
    (void)::fseeko(stream_, at, SEEK_SET);
  }
  base_ = at;
  position_ = at;
}

void IDocStream::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  length_ = 0;
  at_end_ = false;
}

std::int64_t IDocStream::Position() {
  if (stream_ != nullptr && seekable_) {
    off_t at = ::ftello(stream_);
    if (at >= 0 && at != base_ + static_cast<std::int64_t>(length_)) {
      base_ = at;
      length_ = 0;
      at_end_ = false;
      position_ = at;
      loadedDataStart = loadedNext = -1;  // a place the caller chose is no IDoc's remainder
    }
  }
  return position_;
}

void IDocStream::Drop() {
  if (stream_ == nullptr) return;
  off_t at = seekable_ ? ::ftello(stream_) : -1;
  base_ = at >= 0 ? at : base_ + static_cast<std::int64_t>(length_);
  length_ = 0;
  at_end_ = false;
}

bool IDocStream::SeekTo(std::int64_t offset) {
  if (!seekable_ || offset < 0 || ::fseeko(stream_, offset, SEEK_SET) != 0) return false;
  base_ = offset;
  length_ = 0;
  at_end_ = false;
  return true;
}

bool IDocStream::Refill() {
  std::size_t room = kWindowBytes - length_;
  std::size_t got = std::fread(window_.get() + length_, 1, room, stream_);
  length_ += got;
  if (got < room) {
    if (std::ferror(stream_)) {
      std::clearerr(stream_);
      return false;
    }
    at_end_ = true;
  }
  return true;
}

bool IDocStream::View(std::int64_t offset, std::size_t min_bytes, std::int64_t keep,
                      std::string_view* out) {
  *out = {};
  if (stream_ == nullptr) return false;
  std::int64_t end = base_ + static_cast<std::int64_t>(length_);
  if (offset < base_ || offset > end) {
    if (!SeekTo(offset)) return false;
    end = offset;
  }
  std::size_t have = static_cast<std::size_t>(end - offset);
  if (have < min_bytes && !at_end_) {
    // Keep what the caller will come back to, if it leaves room for a useful read.
    std::int64_t from = keep >= base_ && keep <= offset ? keep : offset;
    if (static_cast<std::size_t>(end - from) + min_bytes + kWindowBytes / 4 > kWindowBytes) {
      from = offset;
    }
    std::size_t drop = static_cast<std::size_t>(from - base_);
    std::memmove(window_.get(), window_.get() + drop, length_ - drop);
    length_ -= drop;
    base_ = from;
    if (!Refill()) return false;
    have = static_cast<std::size_t>(base_ + static_cast<std::int64_t>(length_) - offset);
  }
  *out = {window_.get() + (offset - base_), have};
  return true;
}

LineStatus IDocStream::ReadLine(std::int64_t offset, std::int64_t keep, Line* line) {
  // The longest acceptable line with its CR LF, plus one byte to see that a line is longer.
  constexpr std::size_t kWant = kIDocMaxLineBytes + 3;
  std::string_view bytes;
  if (!View(offset, kWant, keep, &bytes)) return LineStatus::kFailed;
  if (bytes.empty()) return LineStatus::kEnd;
  std::size_t scan = bytes.size() < kWant ? bytes.size() : kWant;
  const void* lf = std::memchr(bytes.data(), '\n', scan);
  std::size_t length;
  if (lf != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
    line->next = offset + static_cast<std::int64_t>(length) + 1;
    if (length > 0 && bytes[length - 1] == '\r') --length;
  } else {
    length = scan;  // the last line of the file without a line end, or one that is too long
    line->next = offset + static_cast<std::int64_t>(length);
  }
  if (length > kIDocMaxLineBytes) return LineStatus::kTooLong;
  line->text = bytes.substr(0, length);
  if (std::memchr(line->text.data(), '\0', length) != nullptr) return LineStatus::kHasZero;
  return LineStatus::kOk;
}

bool IDocStream::SkipBlankLines(std::int64_t offset, std::int64_t limit, std::int64_t keep,
                                std::int64_t* after) {
  if (offset == 0) {
    std::string_view head;
    if (!View(0, kBomBytes, keep, &head)) return false;
    if (head.substr(0, kBomBytes) == std::string_view(kBom, kBomBytes)) offset = kBomBytes;
  }
  while (offset < limit) {
    // Most lines begin with a record: one byte tells, without reading the line.
    std::string_view head;
    if (!View(offset, 1, keep, &head)) return false;
    if (head.empty() || !IsBlank(head[0])) break;
    Line line;
    if (ReadLine(offset, keep, &line) != LineStatus::kOk) break;
    if (line.text.find_first_not_of(" \t\r") != std::string_view::npos) break;
    offset = line.next;
  }
  *after = offset;
  return true;
}

bool IDocStream::FindControlLine(std::int64_t from, std::int64_t keep, bool* found,
                                 std::int64_t* at) {
  *found = false;
  std::string_view bytes;
  if (from == 0) {
    if (!View(0, kBomBytes, keep, &bytes)) return false;
    if (bytes.substr(0, kBomBytes) == std::string_view(kBom, kBomBytes)) from = kBomBytes;
  }
  const std::string_view key(kControlKey, kKeyBytes);
  std::int64_t start = from;  // a line start
  for (;;) {
    if (!View(start, kKeyBytes, keep, &bytes)) return false;
    if (bytes.substr(0, kKeyBytes) == key) {
      *found = true;
      *at = start;
      return true;
    }
    // The next line start: behind the next line feed, read on chunk by chunk.
    std::int64_t scan = start;
    for (;;) {
      if (bytes.empty()) {
        *at = scan;  // the end of the file
        return true;
      }
      const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
      if (lf != nullptr) {
        scan += static_cast<const char*>(lf) - bytes.data() + 1;
        break;
      }
      scan += static_cast<std::int64_t>(bytes.size());
      if (!View(scan, 1, keep, &bytes)) return false;
    }
    start = scan;
  }
}
