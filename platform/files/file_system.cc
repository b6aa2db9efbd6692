/*
 * Implements FileSystem with the POSIX calls and chooses which FileSystem Files() returns. Each
 * PosixFileSystem method makes one system call, retries it while it fails with EINTR, and turns
 * any other failure into an IoError naming the call and the path. Transferred does this for the
 * four read and write calls and also sets their byte count. Files() returns the object a
 * ScopedFileSystem put in `current`, or the static PosixFiles() instance when there is none.
 */
#include "platform/files/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

class PosixFileSystem : public FileSystem {
 public:
  Status Open(const std::string& path, int flags, mode_t mode, UniqueFd* fd) override {
    int opened;
    do {
      // O_CLOEXEC is added to every open here, including the directory open that SyncDirectory
      // makes.
      opened = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return Status::IoError("open", path, errno);
    fd->Reset(opened);
    return Status::Ok();
  }

  Status Write(FileRef file, std::span<const iovec> pieces, std::size_t* written) override {
    ssize_t n;
    do {
      // writev takes an int count; the contract limits `pieces` to IOV_MAX, so the cast keeps its
      // value.
      n = ::writev(file.fd, pieces.data(), static_cast<int>(pieces.size()));
    } while (n < 0 && errno == EINTR);
    return Transferred(n, "write", file, written);
  }

  Status WriteAt(FileRef file, std::string_view bytes, std::uint64_t offset,
                 std::size_t* written) override {
    ssize_t n;
    do {
      n = ::pwrite(file.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return Transferred(n, "write", file, written);
  }

  Status Read(FileRef file, char* buffer, std::size_t size, std::size_t* got) override {
    ssize_t n;
    do {
      n = ::read(file.fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return Transferred(n, "read", file, got);
  }

  Status ReadAt(FileRef file, char* buffer, std::size_t size, std::uint64_t offset,
                std::size_t* got) override {
    ssize_t n;
    do {
      n = ::pread(file.fd, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return Transferred(n, "read", file, got);
  }

  Status Sync(FileRef file) override {
    // fsync is not restarted by the kernel, but an EINTR from it leaves nothing half done.
    int rc;
    do {
      rc = ::fsync(file.fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Status::Ok() : Status::IoError("fsync", file.path, errno);
  }

  Status DataSync(FileRef file) override {
    int rc;
    do {
      rc = ::fdatasync(file.fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Status::Ok() : Status::IoError("fdatasync", file.path, errno);
  }

  Status Truncate(FileRef file, std::uint64_t size_bytes) override {
    int rc;
    do {
      rc = ::ftruncate(file.fd, static_cast<off_t>(size_bytes));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Status::Ok() : Status::IoError("ftruncate", file.path, errno);
  }

  Status Stat(FileRef file, struct stat* st) override {
    return ::fstat(file.fd, st) == 0 ? Status::Ok() : Status::IoError("fstat", file.path, errno);
  }

  Status SyncDirectory(const std::string& dir) override {
    UniqueFd fd;
    // This calls this object's own Open and Sync, not Files(), so a substitute file system sees
    // only the SyncDirectory call.
    Status s = Open(dir, O_RDONLY | O_DIRECTORY, 0, &fd);
    if (s.ok()) s = Sync(FileRef{fd.get(), dir});
    return s;
  }

  Status Lock(FileRef file, int operation) override {
    int rc;
    do {
      rc = ::flock(file.fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Status::Ok() : Status::IoError("flock", file.path, errno);
  }

 private:
  // n == 0 counts as success with *count 0; the caller decides whether that is the end of the file
  // or a write that took nothing.
  static Status Transferred(ssize_t n, std::string_view call, FileRef file, std::size_t* count) {
    if (n < 0) {
      *count = 0;
      return Status::IoError(call, file.path, errno);
    }
    *count = static_cast<std::size_t>(n);
    return Status::Ok();
  }
};

// Null means PosixFiles(). It is not synchronized, so it may only be swapped while no other thread
// works on files.
FileSystem* current = nullptr;

}  // namespace

FileSystem& PosixFiles() {
  static PosixFileSystem files;
  return files;
}

FileSystem& Files() {
  return current != nullptr ? *current : PosixFiles();
}

// Each scope restores the object it found, so nested scopes must end in the reverse order of their
// creation.
ScopedFileSystem::ScopedFileSystem(FileSystem* files) : previous_(current) {
  current = files;
}

ScopedFileSystem::~ScopedFileSystem() {
  current = previous_;
}

}  // namespace platform
