#include "platform/win/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

// How often one attempt starts over when the file vanishes or is replaced under it (its holder
// released it meanwhile); each round is a few system calls, so this only bounds a livelock.
constexpr int kRoundsPerAttempt = 8;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `bytes` at `offset`; false when they were not written in full.
bool WriteAllAt(int fd, std::uint64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Best effort: the lock does not depend on the record.
void WriteRecord(int fd, std::string_view record) {
  (void)WriteAllAt(fd, 0, record);
}

// The file's bytes from its start, at most `limit` of them; what cannot be read stays out.
std::string ReadContent(int fd, std::size_t limit) {
  std::string content(limit, '\0');
  std::size_t done = 0;
  while (done < limit) {
    const ssize_t n = ::pread(fd, content.data() + done, limit - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  content.resize(done);
  return content;
}

// Naming an anonymous file goes through /proc; without /proc there is no way to do it.
bool CanNameAnonymousFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

LockFile::Attempt LockFile::TryAcquire(const std::string& path, std::string_view record,
                                       Takeover* takeover) {
  error_ = 0;
  if (takeover != nullptr) *takeover = Takeover{};
  if (is_held()) {
    error_ = EBUSY;
    return Attempt::kFailed;
  }
  for (int round = 0; round < kRoundsPerAttempt; ++round) {
    Attempt a = CreateExclusively(path, record);
    if (a != Attempt::kBusy) return a;
    bool vanished = false;
    a = TakeOverIfAbandoned(path, record, takeover, &vanished);
    if (!vanished) return a;
  }
  return Attempt::kBusy;
}

// The file is prepared under no name (flocked, record written) and then linked to `path`; link
// fails when `path` exists, which makes the creation exclusive. So the name never appears
// without its flock, and a process that finds the name unlocked knows the holder is gone.
LockFile::Attempt LockFile::CreateExclusively(const std::string& path, std::string_view record) {
  const std::string dir = DirectoryOf(path);
  std::string temp_name;
  int fd = -1;
  errno = EOPNOTSUPP;
  if (preparation_ == Preparation::kAuto && CanNameAnonymousFiles()) {
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) {
    // The file system has no anonymous files: prepare it under a unique name instead.
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) temp_name = name.data();
  }
  if (fd < 0) {
    error_ = errno;
    return Attempt::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    if (!temp_name.empty()) ::unlink(temp_name.c_str());
    ::close(fd);
    return Attempt::kFailed;
  }
  WriteRecord(fd, record);

  int rc;
  if (temp_name.empty()) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    rc = ::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    rc = ::link(temp_name.c_str(), path.c_str());
    ::unlink(temp_name.c_str());
  }
  if (rc == 0) {
    fd_ = fd;
    path_ = path;
    return Attempt::kAcquired;
  }
  const int link_errno = errno;
  ::close(fd);
  if (link_errno == EEXIST) return Attempt::kBusy;
  error_ = link_errno;
  return Attempt::kFailed;
}

// Precondition: the file existed a moment ago. `*vanished` tells the caller to start over: the
// file was released (removed) or replaced between our look and our lock.
LockFile::Attempt LockFile::TakeOverIfAbandoned(const std::string& path, std::string_view record,
                                                Takeover* takeover, bool* vanished) {
  // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      *vanished = true;
      return Attempt::kBusy;
    }
    error_ = errno;
    return Attempt::kFailed;
  }
  struct stat type {};
  if (::fstat(fd, &type) != 0 || !S_ISREG(type.st_mode)) {
    error_ = S_ISDIR(type.st_mode) ? EISDIR : EINVAL;  // only a regular file can be a lock file
    ::close(fd);
    return Attempt::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Attempt::kBusy;  // its holder lives
    error_ = e;
    return Attempt::kFailed;
  }
  // We hold the flock of the file we opened. It is abandoned only if it still carries the name:
  // a holder that released it removed the name before it closed (and so dropped its flock).
  struct stat ours {};
  struct stat named {};
  if (::fstat(fd, &ours) != 0 || ::stat(path.c_str(), &named) != 0 || !SameFile(ours, named)) {
    ::close(fd);
    *vanished = true;
    return Attempt::kBusy;
  }
  if (takeover != nullptr) {
    takeover->happened = true;
    takeover->content = ReadContent(fd, kMaxTakeoverBytes);
  } else if (::ftruncate(fd, 0) == 0) {
    WriteRecord(fd, record);
  }
  fd_ = fd;
  path_ = path;
  return Attempt::kAcquired;
}

bool LockFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  return is_held() && WriteAllAt(fd_, offset, bytes);
}

void LockFile::Abandon() {
  if (!is_held()) return;
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

void LockFile::Release() {
  if (!is_held()) return;
  // Remove the name only while it is still ours; someone may have deleted the file by hand and
  // another process created a new one, which is not ours to remove.
  struct stat ours {};
  struct stat named {};
  if (::fstat(fd_, &ours) == 0 && ::stat(path_.c_str(), &named) == 0 && SameFile(ours, named)) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace platform
