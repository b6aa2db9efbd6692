// Appending bytes to a file all or none, durably: they are written at the end, synced and
// checked, and any failure on the way cuts the file back to the size it had before, so a reader
// never finds part of them, and a success is reported only once they are on disk.
//
// THE RULE FOR OTHER WRITERS. A failed append is undone by cutting the file back to its size
// before, so from the moment that size is taken until the append returns, nobody else may
// append to the file. An appender keeps to it in one of two ways:
//   - it holds a lock of its own that every appender of the file takes, takes the size under
//     that lock and passes it to AppendDurably (idocharbor's servers and their TID lock file);
//   - it calls AppendLocked, which holds an exclusive flock on the file for the append, so that
//     appenders through AppendLocked take turns.
// A writer that keeps to neither may lose what it appends while an append of ours fails (the
// cut back takes it too), and may find its bytes between two pieces of ours.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files/file_system.h"

namespace platform {

// The points of AppendDurably at which AppendOptions::after_step is called.
enum class AppendStep {
  kWritten,  // every byte written, none synced
  kSynced,   // the bytes synced; the directory not yet
};

struct AppendOptions {
  // fdatasync before the append counts as done. Off only for a writer that syncs the file
  // itself later (once for many appends).
  bool sync = true;
  // With `sync`, sync the directory as well, so that the file's name survives a power cut with
  // the bytes: for a file the writer created. The first bytes of a file found empty sync it
  // anyway (a file created by an append that failed, say).
  bool sync_directory = false;
  // Test hook for crash tests, called after each step; null in the programs.
  void (*after_step)(AppendStep) = nullptr;
};

// How long AppendLocked waits for another appender's flock, on platform::CurrentClock().
inline constexpr std::int64_t kAppendLockBudgetMs = 10000;

// Appends `pieces` in order at the end of the regular file `file` (open with O_APPEND), whose
// size the caller took under its own lock: `size_before`. Precondition: the rule above.
Status AppendDurably(FileRef file, std::span<const iovec> pieces, std::uint64_t size_before,
                     const AppendOptions& options = {});

// Appends `bytes` to the file (open with O_APPEND) under an exclusive flock, as AppendDurably.
// A file that is no regular file (a device) has no size to return to: the bytes are written
// whole, and nothing is cut back or locked; one that cannot be synced (a pipe, /dev/null)
// counts as synced once written. The flock is waited for at most
// kAppendLockBudgetMs; then the append fails with EWOULDBLOCK and writes nothing. On a file
// system that has no flock the append goes on without it.
Status AppendLocked(FileRef file, std::string_view bytes, const AppendOptions& options = {});

}  // namespace platform
