#include "platform/win/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/files/file_io.h"

namespace platform {
namespace {

// How often one attempt starts over when the file vanishes or is replaced under it (its holder
// released it meanwhile); each round is a few system calls, so this only bounds a livelock.
constexpr int kRoundsPerAttempt = 8;

// Best effort: the lock does not depend on the record.
void WriteRecord(FileRef file, std::string_view record) {
  (void)WriteAllAt(file, 0, record);
}

// The file's bytes from its start, at most `limit` of them; what cannot be read stays out.
std::string ReadContent(FileRef file, std::size_t limit) {
  std::string content;
  (void)ReadAt(file, 0, limit, &content);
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
  UniqueFd fd;
  int error = EOPNOTSUPP;
  if (preparation_ == Preparation::kAuto && CanNameAnonymousFiles()) {
    error = Files().Open(dir, O_TMPFILE | O_RDWR, 0600, &fd).error_number();
  }
  if (!fd.valid() && (error == EISDIR || error == EOPNOTSUPP || error == EINVAL)) {
    // The file system has no anonymous files: prepare it under a unique name instead.
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    fd.Reset(::mkostemp(name.data(), O_CLOEXEC));
    error = errno;
    if (fd.valid()) temp_name = name.data();
  }
  if (!fd.valid()) {
    error_ = error;
    return Attempt::kFailed;
  }
  const FileRef file{fd.get(), path};
  if (const Status s = Files().Lock(file, LOCK_EX | LOCK_NB); !s.ok()) {
    error_ = s.error_number();
    if (!temp_name.empty()) ::unlink(temp_name.c_str());
    return Attempt::kFailed;
  }
  WriteRecord(file, record);

  int rc;
  if (temp_name.empty()) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd.get());
    rc = ::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    rc = ::link(temp_name.c_str(), path.c_str());
    ::unlink(temp_name.c_str());
  }
  if (rc == 0) {
    file_ = File(std::move(fd), path);
    return Attempt::kAcquired;
  }
  const int link_errno = errno;
  if (link_errno == EEXIST) return Attempt::kBusy;
  error_ = link_errno;
  return Attempt::kFailed;
}

// Precondition: the file existed a moment ago. `*vanished` tells the caller to start over: the
// file was released (removed) or replaced between our look and our lock.
LockFile::Attempt LockFile::TakeOverIfAbandoned(const std::string& path, std::string_view record,
                                                Takeover* takeover, bool* vanished) {
  // Only a regular file can be a lock file; a FIFO put in its place cannot hang the open.
  File file;
  if (const Status s = OpenFile(path, O_RDWR, &file); !s.ok()) {
    if (s.error_number() == ENOENT) {
      *vanished = true;
      return Attempt::kBusy;
    }
    error_ = s.error_number();
    return Attempt::kFailed;
  }
  if (const Status s = Files().Lock(file, LOCK_EX | LOCK_NB); !s.ok()) {
    if (s.error_number() == EWOULDBLOCK) return Attempt::kBusy;  // its holder lives
    error_ = s.error_number();
    return Attempt::kFailed;
  }
  // We hold the flock of the file we opened. It is abandoned only if it still carries the name:
  // a holder that released it removed the name before it closed (and so dropped its flock).
  struct stat ours {};
  struct stat named {};
  if (!Files().Stat(file, &ours).ok() || ::stat(path.c_str(), &named) != 0 ||
      !SameFile(ours, named)) {
    *vanished = true;
    return Attempt::kBusy;
  }
  if (takeover != nullptr) {
    takeover->happened = true;
    takeover->content = ReadContent(file, kMaxTakeoverBytes);
  } else if (Files().Truncate(file, 0).ok()) {
    WriteRecord(file, record);
  }
  file_ = std::move(file);
  return Attempt::kAcquired;
}

bool LockFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  return is_held() && WriteAllAt(file_, offset, bytes).ok();
}

void LockFile::Abandon() {
  if (!is_held()) return;
  file_ = File();
}

void LockFile::Release() {
  if (!is_held()) return;
  // Remove the name only while it is still ours; someone may have deleted the file by hand and
  // another process created a new one, which is not ours to remove.
  struct stat ours {};
  struct stat named {};
  if (::fstat(file_.fd(), &ours) == 0 && ::stat(file_.path().c_str(), &named) == 0 &&
      SameFile(ours, named)) {
    ::unlink(file_.path().c_str());
  }
  file_ = File();
}

}  // namespace platform
