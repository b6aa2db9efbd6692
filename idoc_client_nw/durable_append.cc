#include "idoc_client_nw/durable_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

DurableAppend::~DurableAppend() {
  (void)Close();
}

bool DurableAppend::Open(const char* path) {
  fd_ = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
  }
  path_ = path;
  return fd_ >= 0;
}

bool DurableAppend::Append(std::string_view bytes) {
  struct stat before {};
  if (fd_ < 0 || ::fstat(fd_, &before) != 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat after {};
  if (done == bytes.size() && ::fsync(fd_) == 0 && ::fstat(fd_, &after) == 0 &&
      after.st_size == before.st_size + static_cast<off_t>(bytes.size())) {
    return true;
  }
  (void)::ftruncate(fd_, before.st_size);  // best effort; the failure is reported
  return false;
}

bool DurableAppend::Close() {
  if (fd_ < 0) return true;
  bool ok = ::close(fd_) == 0;
  fd_ = -1;
  if (ok && created_) {
    // The new file's name must survive a crash as well as its bytes.
    std::string dir = path_;
    std::string::size_type slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      ok = ::fsync(dir_fd) == 0;
      ::close(dir_fd);
    }
  }
  created_ = false;
  return ok;
}
