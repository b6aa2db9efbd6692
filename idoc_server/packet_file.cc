#include "idoc_server/packet_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "idoc_server/stop_event.h"
#include "platform/win/clock.h"

namespace idocharbor {

IdocOpenTiming idoc_open_timing;

namespace {

// The errno for a path that names something other than a regular file.
int NotARegularFileError(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Opens `path` for appending, creating it when missing; -1 with errno set otherwise. The type is
// looked at before the open, and the open itself never blocks (O_NONBLOCK), so a FIFO or a
// device put there meanwhile is seen by the second look and closed again.
int OpenRegularForAppending(const char* path, bool* created) {
  *created = false;
  struct stat st {};
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = NotARegularFileError(st.st_mode);
    return -1;
  }
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path, kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) *created = true;
    if (fd < 0 && errno == EEXIST) fd = ::open(path, kFlags);  // created by another process
  }
  if (fd < 0) return -1;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = NotARegularFileError(st.st_mode);
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

FileCloser::~FileCloser() {
  if (fd_ >= 0) ::close(fd_);
}

int FileCloser::Close() {
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

PacketFile OpenPacketFile(const char* data_file) {
  platform::Clock& clock = platform::CurrentClock();
  PacketFile file;
  file.name = data_file;
  const std::int64_t first_attempt_ms = clock.NowMs();
  for (;;) {
    if (clock.NowMs() - first_attempt_ms > idoc_open_timing.budget_ms) {
      file.fd = OpenRegularForAppending(kArchiveFileName, &file.created);
      if (file.fd >= 0) {
        file.name = kArchiveFileName;
        file.is_archive = true;
      }
      return file;
    }
    file.fd = OpenRegularForAppending(data_file, &file.created);
    if (file.fd >= 0) return file;
    file.error = errno;
    if (!PauseUnlessStopping(idoc_open_timing.pause_ms)) return file;
  }
}

int AppendPieces(int fd, std::span<const iovec> pieces, std::uint64_t max_bytes) {
  std::vector<iovec> batch;
  std::size_t next = 0;            // first piece not yet in a batch
  std::size_t offset_in_next = 0;  // bytes of pieces[next] already written
  while (next < pieces.size() && max_bytes > 0) {
    batch.clear();
    std::uint64_t batch_bytes = 0;
    for (std::size_t i = next; i < pieces.size() && batch.size() < IOV_MAX; ++i) {
      const std::size_t skip = i == next ? offset_in_next : 0;
      const std::uint64_t left = max_bytes - batch_bytes;
      if (left == 0) break;
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(pieces[i].iov_len - skip, left));
      batch.push_back({static_cast<char*>(pieces[i].iov_base) + skip, length});
      batch_bytes += length;
    }
    ssize_t n;
    do {
      n = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (n == 0) return EIO;  // a regular file takes at least one byte or says why not
    max_bytes -= static_cast<std::uint64_t>(n);
    // Move past what was written; a short write is followed by another, which either goes on or
    // reports the real cause (a full disk, the file size limit).
    auto written = static_cast<std::size_t>(n);
    while (written > 0) {
      const std::size_t rest = pieces[next].iov_len - offset_in_next;
      if (written < rest) {
        offset_in_next += written;
        written = 0;
      } else {
        written -= rest;
        ++next;
        offset_in_next = 0;
      }
    }
    while (next < pieces.size() && pieces[next].iov_len == offset_in_next) {
      ++next;
      offset_in_next = 0;
    }
  }
  return 0;
}

int CutBack(int fd, std::uint64_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (static_cast<std::uint64_t>(st.st_size) <= size) return 0;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

int SyncDirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace idocharbor
