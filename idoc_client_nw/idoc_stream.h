// The IDoc file model's view of its stream: the file's bytes are read in large chunks into a
// window, and the lines and the search for control lines are served from that window, so that
// walking a file IDoc by IDoc reads each byte from the stream once. An IDoc and its copies
// share one IDocStream, as they share the stream. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

// The longest record text a line may hold: the record buffers hold 2048 bytes with the
// terminating zero.
inline constexpr std::size_t kIDocMaxLineBytes = 2047;

// Large enough that the IDocs of ordinary files lie wholly in memory while their end is searched
// and their lines are read; small enough to be cheap per open file.
inline constexpr std::size_t kIDocWindowBytes = 256 * 1024;

enum class LineStatus {
  kOk,
  kEnd,      // nothing left to read
  kTooLong,  // the text does not fit a record buffer
  kHasZero,  // the text holds a zero byte
  kFailed,   // the stream could not be read
};

// A line that no record buffer can take, as opposed to a stream that failed.
inline bool IsBadLine(LineStatus status) {
  return status == LineStatus::kTooLong || status == LineStatus::kHasZero;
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
  // ends first. The window keeps bytes from `keep` (at most `offset`) when it has room, for the
  // reads that will come back to them. False when the stream cannot be read or positioned.
  bool View(std::int64_t offset, std::size_t min_bytes, std::int64_t keep, std::string_view* out);

  // Forgets the bytes in memory; for after the file was written through the stream.
  void Drop();

  // The line at `offset`. A line ends with LF or CR LF, or at the end of the file.
  LineStatus ReadLine(std::int64_t offset, std::int64_t keep, Line* line);

  // The offset behind the blank lines (nothing but spaces, tabs and carriage returns) that
  // start at `offset`, stopping at `limit`; and behind a UTF-8 byte order mark when `offset`
  // is the start of the file. A line that cannot be read stops the walk.
  bool SkipBlankLines(std::int64_t offset, std::int64_t limit, std::int64_t keep,
                      std::int64_t* after);

  // The first control line (a line that begins "EDI_DC") at or after `from`, which is taken to
  // be the start of a line: found is false when the file holds none; `*at` is then the end of
  // the file. False when the stream cannot be read.
  bool FindControlLine(std::int64_t from, std::int64_t keep, bool* found, std::int64_t* at);

  // The extent of the IDoc loaded last through this stream: from behind its control line to
  // the next control line (or the end of the file). A load that starts inside it skips to its
  // end, because the caller stopped reading data records early.
  std::int64_t loadedDataStart = -1;
  std::int64_t loadedNext = -1;

 private:
  bool SeekTo(std::int64_t offset);
  bool Refill();

  std::FILE* stream_;
  bool seekable_ = true;
  std::unique_ptr<char[]> window_;
  std::int64_t base_ = 0;   // file offset of window_[0]
  std::size_t length_ = 0;  // bytes held; the stream stands at base_ + length_
  bool at_end_ = false;     // the file ends at base_ + length_
  std::int64_t position_ = 0;
};
