/*
 * Reads the segment file line by line from a byte offset. Open keeps the buffer across reopenings,
 * and ReadLine returns views into it. When a line is unfinished, ReadLine moves it to the front
 * and doubles the buffer once the line fills it. position_ grows by each returned line, so a
 * caller can reopen there.
 */
#include "vat_report/segment_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_io.h"

namespace taxtally {

namespace {
constexpr std::size_t kChunkBytes = 64 * 1024;  // grows for longer lines
}  // namespace

bool SegmentLineReader::Open(const std::string& path, std::int64_t offset) {
  Close();
  if (const platform::Status s = platform::OpenFile(path, O_RDONLY, &file_); !s.ok()) {
    errno = s.error_number();
    return false;
  }
  // A negative offset fails as EINVAL without calling lseek.
  if (offset < 0 || ::lseek(file_.fd(), offset, SEEK_SET) != offset) {
    const int error = offset < 0 ? EINVAL : errno;
    Close();
    errno = error;
    return false;
  }
  // The buffer is made only once; a later Open reuses it at whatever size it has grown to.
  if (capacity_ == 0) {
    buffer_.reset(new char[kChunkBytes]);
    capacity_ = kChunkBytes;
  }
  begin_ = end_ = 0;
  at_eof_ = false;
  position_ = offset;
  return true;
}

void SegmentLineReader::Close() {
  (void)file_.Close();
}

bool SegmentLineReader::ReadLine(std::string_view* line) {
  if (!file_.is_open()) return false;
  std::size_t scanned = begin_;  // no line feed in buffer_[begin_, scanned)
  for (;;) {
    const void* lf = std::memchr(buffer_.get() + scanned, '\n', end_ - scanned);
    // At the end of the file, a last line without a line feed is returned whole; begin_ < end_
    // keeps an empty rest from becoming an empty line.
    if (lf != nullptr || (at_eof_ && begin_ < end_)) {
      const std::size_t stop =
          lf != nullptr ? static_cast<const char*>(lf) - buffer_.get() + 1 : end_;
      *line = std::string_view(buffer_.get() + begin_, stop - begin_);
      position_ += static_cast<std::int64_t>(stop - begin_);
      begin_ = stop;
      return true;
    }
    if (at_eof_) return false;
    // Make room behind the unfinished line: move it to the front, grow when it fills the buffer.
    const std::size_t held = end_ - begin_;
    std::memmove(buffer_.get(), buffer_.get() + begin_, held);
    begin_ = 0;
    end_ = held;
    // The moved bytes hold no line feed, so the next search starts at the newly read bytes.
    scanned = held;
    // The buffer doubles only when one unfinished line fills it: a 100 KiB line fills 64 KiB, then
    // the buffer grows to 128 KiB.
    if (end_ == capacity_) {
      std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
      std::memcpy(bigger.get(), buffer_.get(), end_);
      buffer_ = std::move(bigger);
      capacity_ *= 2;
    }
    std::size_t got = 0;
    if (const platform::Status s =
            platform::Files().Read(file_, buffer_.get() + end_, capacity_ - end_, &got);
        !s.ok()) {
      errno = s.error_number();
      return false;
    }
    // A read of zero bytes marks the end; the next pass returns the held tail or false.
    if (got == 0) at_eof_ = true;
    end_ += got;
  }
}

}  // namespace taxtally
