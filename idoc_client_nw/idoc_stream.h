// The IDoc file model's view of its stream: the file's bytes are read in large chunks into a
// window, and the lines and the search for control lines are served from that window. The
// window grows to hold the IDoc being walked, from its control line to the next, so that
// walking a file IDoc by IDoc reads each byte from the stream once and never seeks: a pipe
// works as well as a file. An IDoc and its copies share one IDocStream, as they share the
// stream. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "idoc_client_nw/idoc_file.h"

// The longest record text a line may hold: the record buffers hold 2048 bytes with the
// terminating zero.
inline constexpr std::size_t kIDocMaxLineBytes = 2047;

// The window's size at the start, and the size it shrinks back to after a large IDoc: large
// enough that the IDocs of ordinary files lie wholly in memory, small enough to be cheap per
// open file.
inline constexpr std::size_t kIDocWindowBytes = 256 * 1024;

// The most the window grows to, and so the largest IDoc (from its control line to the next
// control line) that can be read: half the RFC frame cap, since the whole IDoc travels in one
// call and a larger one could not be sent anyway. A larger IDoc is refused (-12), never read
// in part.
inline constexpr std::size_t kIDocMaxWindowBytes = std::size_t{256} << 20;

// The limit in force: kIDocMaxWindowBytes, unless a test lowered it with ScopedIDocWindowLimit.
std::size_t IDocWindowLimit();
// Sets the window's limit while it lives; for tests, which cannot afford IDocs of 256 MiB.
class ScopedIDocWindowLimit {
 public:
  explicit ScopedIDocWindowLimit(std::size_t bytes);
  ~ScopedIDocWindowLimit();
  ScopedIDocWindowLimit(const ScopedIDocWindowLimit&) = delete;
  ScopedIDocWindowLimit& operator=(const ScopedIDocWindowLimit&) = delete;

 private:
  std::size_t saved_;
};

// A DOS end-of-file mark: as the very last byte of a file it is no content.
inline constexpr char kDosEndOfFile = '\x1a';

enum class LineStatus {
  kOk,
  kEnd,       // nothing left to read
  kTooLong,   // the text does not fit a record buffer
  kHasZero,   // the text holds a zero byte
  kFailed,    // the stream could not be read
  kTooLarge,  // the IDoc does not fit the window's limit, or memory for it cannot be had
};

// A line that no record buffer can take, as opposed to a stream that failed.
inline bool IsBadLine(LineStatus status) {
  return status == LineStatus::kTooLong || status == LineStatus::kHasZero;
}

// The model's result code for a read that gave no line: -7 for a line no record buffer takes,
// -12 for an IDoc the window cannot hold, else -2.
inline std::int16_t LineError(LineStatus status) {
  if (IsBadLine(status)) return kIDocBadLine;
  return status == LineStatus::kTooLarge ? kIDocNoMemory : kIDocStreamFailed;
}

struct Line {
  std::string_view text;  // without its line end; valid until the window next reads
  std::int64_t next = 0;  // offset just behind the line end
};

class IDocStream {
 public:
  // Takes the stream's current position as the model's position; does not own the stream.
  explicit IDocStream(std::FILE* stream);
  IDocStream(const IDocStream&) = delete;
  IDocStream& operator=(const IDocStream&) = delete;

  // None after Close.
  std::FILE* stream() const { return stream_; }

  // Closes the stream (for the IDoc that opened it). Copies that share this object then see no
  // stream instead of a closed one.
  void Close();

  // The model's position: where the next line is read. When the stream was moved by anyone
  // else since the window last read from it, its new position is taken over.
  std::int64_t Position();
  void SetPosition(std::int64_t offset) { position_ = offset; }

  // The bytes from `offset` onward that are in memory: at least `min_bytes` unless the file
  // ends first. Bytes from `keep` (at most `offset`) stay in memory: the window grows for them
  // up to kIDocMaxWindowBytes (past it: kTooLarge). kFailed when the stream cannot be read, or
  // positioned where it would have to go back (a pipe).
  LineStatus View(std::int64_t offset, std::size_t min_bytes, std::int64_t keep,
                  std::string_view* out);

  // Forgets the bytes in memory; for after the file was written through the stream.
  void Drop();

  // The line at `offset`. A line ends with LF or CR LF, or at the end of the file.
  LineStatus ReadLine(std::int64_t offset, std::int64_t keep, Line* line);

  // The offset behind the blank lines (nothing but spaces, tabs and carriage returns) that
  // start at `offset`, stopping at `limit`; and behind a UTF-8 byte order mark when `offset`
  // is the start of the file. A line that cannot be read stops the walk. `*lines` (if given)
  // gets the number of lines passed over.
  LineStatus SkipBlankLines(std::int64_t offset, std::int64_t limit, std::int64_t keep,
                            std::int64_t* after, std::int64_t* lines = nullptr);

  // The first control line (a line that begins "EDI_DC") at or after `from`, which is taken to
  // be the start of a line: found is false when the file holds none; `*at` is then the end of
  // the file. `*lines` (if given) gets the number of line feeds between `from` and `*at`.
  LineStatus FindControlLine(std::int64_t from, std::int64_t keep, bool* found, std::int64_t* at,
                             std::int64_t* lines = nullptr);

  // Line numbers, 1-based, counted from the start of the file. The line that begins at
  // `offset` is line `line` (0: not known, as when the model did not take the stream at the
  // file's start or someone else moved it); later offsets are counted from there.
  void SetLineAnchor(std::int64_t offset, std::int64_t line);
  // The number of the line that holds `offset`; 0 when it is not known or the bytes between
  // the anchor and `offset` are no longer in memory.
  std::int64_t LineNumberAt(std::int64_t offset) const;

  // The extent of the IDoc loaded last through this stream: from behind its control line to
  // the next control line (or the end of the file), and the number of that next line. A load
  // that starts inside it skips to its end, because the caller stopped reading data records
  // early.
  std::int64_t loadedDataStart = -1;
  std::int64_t loadedNext = -1;
  std::int64_t loadedNextLine = 0;

 private:
  bool SeekTo(std::int64_t offset);
  bool Refill();
  // Makes room for `need` bytes behind the `kept` bytes that stay, which are moved from `from`
  // to the window's front: the window grows, or shrinks back after a large IDoc.
  LineStatus MakeRoom(std::int64_t from, std::size_t kept, std::size_t need);

  std::FILE* stream_;
  bool seekable_ = true;
  std::unique_ptr<char[]> window_;
  std::size_t capacity_ = 0;
  std::int64_t base_ = 0;   // file offset of window_[0]
  std::size_t length_ = 0;  // bytes held
  bool at_end_ = false;     // the file ends at base_ + length_
  // A DOS end-of-file mark read as the last byte of a chunk: held back until the next read
  // tells whether more follows (then it is content) or the file ends there (then it is not).
  bool held_mark_ = false;
  std::int64_t stream_at_ = 0;  // where the stream stands: base_ + length_, plus what is held back
                                // or dropped at the end
  std::int64_t position_ = 0;
  std::int64_t anchor_offset_ = 0;
  std::int64_t anchor_line_ = 0;
};
