#include "platform/files/durable_append.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "platform/files/file_io.h"
#include "platform/win/clock.h"

namespace platform {
namespace {

// Steps of one append, up to the first failure.
Status WriteAndSync(FileRef file, std::span<const iovec> pieces, std::uint64_t size_before,
                    const AppendOptions& options) {
  const std::uint64_t length =
      std::accumulate(pieces.begin(), pieces.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const iovec& v) { return sum + v.iov_len; });
  Status s = WritePieces(file, pieces);
  if (!s.ok()) return s;
  if (options.after_step != nullptr) options.after_step(AppendStep::kWritten);
  if (options.sync) {
    s = Files().DataSync(file);
    if (!s.ok()) return s;
  }
  if (options.after_step != nullptr) options.after_step(AppendStep::kSynced);
  if (options.sync && (options.sync_directory || size_before == 0)) {
    s = SyncDirectoryOf(file.path);
    if (!s.ok()) return s;
  }
  // Under the rule the file ends where our bytes end; anything else means they did not all
  // land where they belong.
  std::uint64_t size = 0;
  s = FileSize(file, &size);
  if (s.ok() && size != size_before + length) s = Status::IoError("append", file.path, EIO);
  return s;
}

bool IsWithoutLocks(int error_number) {
  return error_number == ENOLCK || error_number == EOPNOTSUPP || error_number == ENOSYS ||
         error_number == EINVAL;
}

// Holds an exclusive flock on a file for its lifetime.
class AppendLock {
 public:
  explicit AppendLock(FileRef file) : file_(file) {}
  ~AppendLock() {
    if (held_) (void)Files().Lock(file_, LOCK_UN);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

  // Tries without blocking, pausing between attempts, for at most kAppendLockBudgetMs.
  Status Acquire() {
    Clock& clock = CurrentClock();
    const std::int64_t start_ms = clock.NowMs();
    std::int64_t pause_ms = 1;
    for (;;) {
      Status s = Files().Lock(file_, LOCK_EX | LOCK_NB);
      if (s.ok()) {
        held_ = true;
        return s;
      }
      // A file system without flock (some network and user-space ones) cannot take turns:
      // the append goes on as it did before there were turns to take.
      if (IsWithoutLocks(s.error_number())) return Status::Ok();
      if (s.error_number() != EWOULDBLOCK) return s;
      if (clock.NowMs() - start_ms >= kAppendLockBudgetMs) return s;
      clock.SleepForMs(pause_ms);
      pause_ms = std::min<std::int64_t>(pause_ms * 2, 100);
    }
  }

 private:
  FileRef file_;
  bool held_ = false;
};

}  // namespace

Status AppendDurably(FileRef file, std::span<const iovec> pieces, std::uint64_t size_before,
                     const AppendOptions& options) {
  Status s = WriteAndSync(file, pieces, size_before, options);
  if (!s.ok()) (void)CutBack(file, size_before);  // best effort; the first error is reported
  return s;
}

Status AppendLocked(FileRef file, std::string_view bytes, const AppendOptions& options) {
  const iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
  struct stat st {};
  Status s = Files().Stat(file, &st);
  if (!s.ok()) return s;
  if (!S_ISREG(st.st_mode)) {
    s = WriteAll(file, bytes);
    if (s.ok() && options.sync) {
      s = Files().DataSync(file);
      // A pipe or a character device (/dev/null) has nothing to sync: written is done.
      if (s.error_number() == EINVAL) s = Status::Ok();
    }
    return s;
  }
  AppendLock lock(file);
  s = lock.Acquire();
  std::uint64_t size_before = 0;
  if (s.ok()) s = FileSize(file, &size_before);  // under the lock: the end is ours now
  if (s.ok()) s = AppendDurably(file, std::span<const iovec>(&piece, 1), size_before, options);
  return s;
}

}  // namespace platform
