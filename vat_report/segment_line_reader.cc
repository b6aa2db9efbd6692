#include "vat_report/segment_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace taxtally {

namespace {
constexpr std::size_t kChunkBytes = 64 * 1024;  // grows for longer lines
}  // namespace

bool SegmentLineReader::Open(const std::string& path, std::int64_t offset) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (offset < 0 || ::lseek(fd_, offset, SEEK_SET) != offset) {
    const int error = offset < 0 ? EINVAL : errno;
    Close();
    errno = error;
    return false;
  }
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
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SegmentLineReader::ReadLine(std::string_view* line) {
  if (fd_ < 0) return false;
  std::size_t scanned = begin_;  // no line feed in buffer_[begin_, scanned)
  for (;;) {
    const void* lf = std::memchr(buffer_.get() + scanned, '\n', end_ - scanned);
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
    scanned = held;
    if (end_ == capacity_) {
      std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
      std::memcpy(bigger.get(), buffer_.get(), end_);
      buffer_ = std::move(bigger);
      capacity_ *= 2;
    }
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (n == 0) at_eof_ = true;
    end_ += static_cast<std::size_t>(n);
  }
}

}  // namespace taxtally
