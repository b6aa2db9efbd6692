// An in-process index of the TID management file, so that finding a TID's entry does not read
// the whole file. Other processes append entries and rewrite them in place (same length), never
// move a line; so the index reads only what was appended since its last look, and the caller
// checks every line it points to before trusting it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace idocharbor {

// Entry lines: the TID in columns 26-49, the state in columns 52-62. A line counts as an entry
// when it ends with its line feed and is long enough to hold the state's first eight columns;
// a last line without its line feed was torn by a crash while it was being appended.
inline constexpr std::size_t kTidColumn = 26;
inline constexpr std::size_t kStateColumn = 52;
inline constexpr std::size_t kStateWidth = 11;
inline constexpr std::size_t kStateCompared = 8;  // "ROLLBACK"
inline constexpr std::size_t kFileNameColumn = 63;
inline constexpr std::size_t kMinEntryLength = kStateColumn + kStateCompared;  // without the LF

// One process, one thread; the caller holds the lock file while it uses the index.
class TidIndex {
 public:
  // Brings the index up to date with the open file: reads only what follows the last complete
  // line it has seen, and starts afresh when the file is another one, is shorter, or no longer
  // holds the last line it read. False on a read error, or when the file is no regular file
  // (errno set).
  bool Refresh(int fd);

  // Forgets everything; the next Refresh reads the file from its start.
  void Reset();

  // Offsets of the entry lines whose TID hashes like `tid` (24 bytes), in file order. The caller
  // reads each line: another TID with the same hash is a collision, a TID with another hash
  // means the file changed under the index (Reset and Refresh).
  std::vector<std::uint64_t> Candidates(std::string_view tid) const;

  // The line that starts at `offset`, with its LF, read no further than indexed_size() (which
  // always follows an LF); without an LF when there is none before. False on a read error.
  bool ReadLine(int fd, std::uint64_t offset, std::string* line) const;

  // Bytes up to and with the last line feed seen, and the file size at the last Refresh; they
  // differ when the file ends in a torn line.
  std::uint64_t indexed_size() const { return indexed_size_; }
  std::uint64_t file_size() const { return file_size_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t offset_plus_one = 0;  // 0: empty
  };

  void Insert(std::uint64_t hash, std::uint64_t offset);
  void AddLine(std::uint64_t offset, std::string_view line);  // line without its LF
  bool StillHoldsLastLine(int fd) const;

  struct FileId {
    std::uint32_t dev_major = 0;
    std::uint32_t dev_minor = 0;
    std::uint64_t ino = 0;
    std::int64_t birth_sec = 0;
    std::uint32_t birth_nsec = 0;
    bool operator==(const FileId&) const = default;
  };

  std::vector<Slot> slots_;  // open addressing, linear probing; size a power of two or 0
  std::size_t used_ = 0;
  FileId file_id_;
  std::uint64_t indexed_size_ = 0;
  std::uint64_t file_size_ = 0;
  std::uint64_t last_line_offset_ = 0;    // the last complete line read; valid if indexed_size_ > 0
  std::uint64_t last_line_identity_ = 0;  // LineIdentity() of that line
};

std::uint64_t HashTid(std::string_view tid);

// What an in-place rewrite never changes in a line (without its LF): the length and, for an
// entry, its TID; for any other line, all of it.
std::uint64_t LineIdentity(std::string_view line);

}  // namespace idocharbor
