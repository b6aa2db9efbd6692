// Files as the programs' file code sees them: one virtual function per system call it makes, so
// that a test can make a chosen call fail (FaultyFileSystem in tests/), as SQLite's table of
// system calls lets its tests do. Programs reach it through Files(), whose functions have fixed
// signatures; a test swaps it with a ScopedFileSystem.
//
// Contract of every call: blocking (a descriptor opened with O_NONBLOCK aside), EINTR retried
// here and nowhere else, nothing added: a short read or write is returned as it came, for the
// helpers of file_io.h to continue. A failure is a Status::IoError naming the call and the file.
// The object keeps no state; any thread may call it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/status.h"
#include "platform/files/unique_fd.h"

namespace platform {

// An open descriptor and the name it was opened by, which messages name. Does not own either.
struct FileRef {
  int fd = -1;
  std::string_view path;
};

// An open file: owns its descriptor, keeps its name for messages. Move-only.
class File {
 public:
  File() = default;
  File(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  FileRef ref() const { return FileRef{fd_.get(), path_}; }
  operator FileRef() const { return ref(); }  // NOLINT: a File is usable wherever a ref is
  // Closes now: 0, or the errno of a close that failed.
  int Close() { return fd_.Close(); }

 private:
  UniqueFd fd_;
  std::string path_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2) with O_CLOEXEC added to `flags`.
  virtual Status Open(const std::string& path, int flags, mode_t mode, UniqueFd* fd) = 0;
  // One writev(2) of `pieces` (at most IOV_MAX of them) at the current position, or at its end
  // for O_APPEND; *written says how much went.
  virtual Status Write(FileRef file, std::span<const iovec> pieces, std::size_t* written) = 0;
  // One pwrite(2) at `offset`.
  virtual Status WriteAt(FileRef file, std::string_view bytes, std::uint64_t offset,
                         std::size_t* written) = 0;
  // One read(2) at the current position; *got is 0 at the end of the file.
  virtual Status Read(FileRef file, char* buffer, std::size_t size, std::size_t* got) = 0;
  // One pread(2) at `offset`.
  virtual Status ReadAt(FileRef file, char* buffer, std::size_t size, std::uint64_t offset,
                        std::size_t* got) = 0;
  // fsync(2): data and metadata reach the disk, not only the page cache.
  virtual Status Sync(FileRef file) = 0;
  // fdatasync(2): the data and the size reach the disk.
  virtual Status DataSync(FileRef file) = 0;
  // ftruncate(2).
  virtual Status Truncate(FileRef file, std::uint64_t size_bytes) = 0;
  // fstat(2).
  virtual Status Stat(FileRef file, struct stat* st) = 0;
  // Opens the directory `dir` and fsyncs it, so that names made or removed in it last.
  virtual Status SyncDirectory(const std::string& dir) = 0;
  // flock(2) with `operation` (LOCK_EX | LOCK_NB, LOCK_UN, ...).
  virtual Status Lock(FileRef file, int operation) = 0;
};

// The system's calls. Thread-safe.
FileSystem& PosixFiles();

// The file system the programs use: PosixFiles() unless a ScopedFileSystem replaces it.
FileSystem& Files();

// Installs `files` as Files() for its lifetime. Not for use while other threads work on files.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem* files);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace platform
