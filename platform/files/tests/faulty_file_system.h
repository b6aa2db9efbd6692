// A file system for tests that makes chosen calls fail as a real disk can but will not on
// request: a failed fsync, a write cut short by a full disk, a directory that cannot be synced.
// Every other call goes to the file system it wraps (the real one by default), so the files
// are real files in a scratch directory. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system.h"

namespace platform::testing {

class FaultyFileSystem : public FileSystem {
 public:
  enum class Call {
    kOpen,
    kWrite,  // Write and WriteAt alike
    kRead,   // Read and ReadAt alike
    kSync,
    kDataSync,
    kTruncate,
    kStat,
    kSyncDirectory,
    kLock,
  };

  explicit FaultyFileSystem(FileSystem* base = &PosixFiles()) : base_(base) {}

  // The next `times` calls of `call` on a path that ends with `path_suffix` (any path when it
  // is empty) fail with `error_number` and do nothing.
  void FailNext(Call call, int error_number, std::string_view path_suffix = "", int times = 1);

  // Writes to a path that ends with `path_suffix` take `bytes` more bytes in all: the write
  // that reaches that point is cut short there, and every later one fails with `error_number`
  // (ENOSPC, as a full disk does), until Heal().
  void ShortWriteAfter(std::uint64_t bytes, int error_number, std::string_view path_suffix = "");

  // Forgets every fault not yet spent.
  void Heal();

  // Calls of `call` made so far on a path ending with `path_suffix`, failed ones included.
  int Calls(Call call, std::string_view path_suffix = "") const;

  Status Open(const std::string& path, int flags, mode_t mode, UniqueFd* fd) override;
  Status Write(FileRef file, std::span<const iovec> pieces, std::size_t* written) override;
  Status WriteAt(FileRef file, std::string_view bytes, std::uint64_t offset,
                 std::size_t* written) override;
  Status Read(FileRef file, char* buffer, std::size_t size, std::size_t* got) override;
  Status ReadAt(FileRef file, char* buffer, std::size_t size, std::uint64_t offset,
                std::size_t* got) override;
  Status Sync(FileRef file) override;
  Status DataSync(FileRef file) override;
  Status Truncate(FileRef file, std::uint64_t size_bytes) override;
  Status Stat(FileRef file, struct stat* st) override;
  Status SyncDirectory(const std::string& dir) override;
  Status Lock(FileRef file, int operation) override;

 private:
  struct Fault {
    Call call;
    int error_number;
    std::string path_suffix;
    int times;
  };
  struct WriteLimit {
    bool active = false;
    std::uint64_t bytes_left = 0;
    int error_number = 0;
    std::string path_suffix;
  };

  // Counts the call and returns the failure due to it, if any.
  Status Due(Call call, std::string_view path, std::string_view call_name);
  // How many of `wanted` bytes a write to `path` may take; a Status when it must fail.
  Status Allow(std::string_view path, std::size_t wanted, std::size_t* allowed);

  FileSystem* base_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  WriteLimit limit_;
  std::vector<std::pair<Call, std::string>> calls_;
};

}  // namespace platform::testing
