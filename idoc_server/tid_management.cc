#include "idoc_server/tid_management.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "idoc_server/tid_index.h"
#include "platform/win/clock.h"
#include "platform/win/lock_file.h"

char current_tid[kTidWidth + 1] = "";
TidLockTiming tid_lock_timing;

namespace {

// Columns 52-62 of an entry, by TidState.
constexpr const char* kStateTexts[] = {"CREATED    ", "EXECUTED   ", "CONFIRMED  ", "ROLLBACK   "};
constexpr std::size_t kTimeTextWidth = 24;
// The lock record is 256 bytes in memory; its line feed is written as CR LF, as a text-mode
// write does, so the file holds 257 bytes.
constexpr std::size_t kLockRecordBytes = 256;

platform::LockFile lock_fd;
TidIndex tid_index;

// The first 24 characters of the standard textual form of the local time, for example
// "Mon Jan  7 09:05:02 2019". Day and month names are English whatever the locale.
std::string TimeText() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = platform::CurrentClock().WallSeconds();
  std::tm tm{};
  if (::localtime_r(&now, &tm) == nullptr) return std::string(kTimeTextWidth, ' ');
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  std::string out(text);
  out.resize(kTimeTextWidth, ' ');
  return out;
}

std::string EntryLine(std::string_view tid, int state, std::string_view file_name) {
  std::string line = TimeText();
  line.append("  ").append(tid).append("  ").append(kStateTexts[state]).append(file_name);
  line.push_back('\n');
  return line;
}

bool IsValidState(int state) {
  return state >= kTidCreated && state <= kTidRollback;
}

// Writes all of `bytes` at the current position, retrying EINTR and short writes.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Closes now; false when the close reports an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Makes the new file's name durable: a crash must not lose the file with its first entry.
void SyncWorkingDirectory() {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

struct ActiveEntry {
  std::uint64_t offset = 0;
  std::string line;  // with its LF
};

enum class Search { kFound, kNone, kError };

// The first active entry of `tid` in file order: TID in columns 26-49, and columns 52-59 not
// "ROLLBACK". Precondition: tid_index is fresh for `fd`.
Search FindActiveEntry(int fd, std::string_view tid, ActiveEntry* entry) {
  for (int pass = 0; pass < 2; ++pass) {
    bool stale = false;
    for (const std::uint64_t offset : tid_index.Candidates(tid)) {
      std::string line;
      if (!tid_index.ReadLine(fd, offset, &line)) return Search::kError;
      if (line.empty() || line.back() != '\n' || line.size() <= kMinEntryLength) {
        stale = true;
        break;
      }
      const std::string_view key = std::string_view(line).substr(kTidColumn, kTidWidth);
      if (key != tid) {
        if (HashTid(key) == HashTid(tid)) continue;  // another TID, same hash
        stale = true;
        break;
      }
      if (line.compare(kStateColumn, kStateCompared, "ROLLBACK") == 0) continue;
      entry->offset = offset;
      entry->line = std::move(line);
      return Search::kFound;
    }
    if (!stale) return Search::kNone;
    // The file changed under the index (edited or replaced by hand): read it afresh.
    tid_index.Reset();
    if (!tid_index.Refresh(fd)) return Search::kError;
  }
  return Search::kError;
}

// A last line without its LF was torn by a crash while it was being appended, so it never
// answered as an entry: neither a check (its TID was not taken over) nor a moved entry (the old
// line is still in force). Before anything follows it, it gets its LF and, where it holds a
// whole TID, the state ROLLBACK, so that it stays inert once it is a whole line.
// Precondition: tid_index is fresh for `fd`.
bool MendTornLine(int fd) {
  const std::uint64_t start = tid_index.indexed_size();
  const std::uint64_t torn = tid_index.file_size() - start;
  if (torn == 0) return true;
  std::string_view fix = "\n";
  std::uint64_t at = tid_index.file_size();
  if (torn >= kFileNameColumn) {
    if (::pwrite(fd, kStateTexts[kTidRollback], kStateWidth,
                 static_cast<off_t>(start + kStateColumn)) != static_cast<ssize_t>(kStateWidth)) {
      return false;
    }
  } else if (torn >= kTidColumn + kTidWidth) {  // the TID is whole, the state is not
    fix = "  ROLLBACK   \n";
    at = start + kTidColumn + kTidWidth;
  }
  return ::pwrite(fd, fix.data(), fix.size(), static_cast<off_t>(at)) ==
         static_cast<ssize_t>(fix.size());
}

// Appends `prefix` (the file's first line, for a new file) or mends a torn last line, then
// appends the entry line; on any failure cuts the file back to its size before, so no part of
// the entry stays.
bool AppendEntry(int fd, std::string_view prefix, const char* tid, int state,
                 const char* file_name) {
  const std::uint64_t size = tid_index.file_size();
  const bool ok = (prefix.empty() ? MendTornLine(fd) : WriteAll(fd, prefix)) &&
                  ::lseek(fd, 0, SEEK_END) >= 0 && WriteTIDLine(fd, tid, state, file_name) == 0;
  if (!ok) (void)::ftruncate(fd, static_cast<off_t>(size));
  return ok;
}

int CreateUnderLock(const char* tid, const char* file_name) {
  bool created = false;
  int fd = ::open(kTidFileName, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(kTidFileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return 3;
  FileCloser closer(fd);
  if (!tid_index.Refresh(fd)) return 3;
  if (!created) {
    ActiveEntry entry;
    switch (FindActiveEntry(fd, tid, &entry)) {
      case Search::kFound:
        return 1;
      case Search::kError:
        return 3;
      case Search::kNone:
        break;
    }
  }
  const std::uint64_t size = tid_index.file_size();
  if (!AppendEntry(fd, created ? kTidFileHeader : "", tid, kTidCreated, file_name)) return 3;
  if (::fsync(fd) != 0) {
    (void)::ftruncate(fd, static_cast<off_t>(size));
    return 3;
  }
  if (!closer.Close()) return 3;
  if (created) SyncWorkingDirectory();
  return 0;
}

int UpdateUnderLock(const char* tid, int state, const char* file_name) {
  const int fd = ::open(kTidFileName, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 3;
  FileCloser closer(fd);
  if (!tid_index.Refresh(fd)) return 3;
  ActiveEntry entry;
  if (FindActiveEntry(fd, tid, &entry) != Search::kFound) return 3;

  std::string name;
  if (file_name != nullptr) {
    name = file_name;
  } else if (entry.line.size() > kFileNameColumn + 1) {
    name = entry.line.substr(kFileNameColumn, entry.line.size() - 1 - kFileNameColumn);
  }
  const std::size_t new_length = kFileNameColumn + name.size() + 1;
  if (new_length == entry.line.size()) {
    if (::lseek(fd, static_cast<off_t>(entry.offset), SEEK_SET) < 0) return 3;
    if (WriteTIDLine(fd, tid, state, name.c_str()) != 0) return 3;
  } else {
    // A line of another length cannot replace the entry without damaging its neighbours: the
    // new line goes to the end, then the old entry's state (and nothing else) becomes ROLLBACK.
    // Until that second write the old entry stays the first active one, so a crash in between
    // leaves the old state in force, never two different answers.
    const std::uint64_t size = tid_index.file_size();
    if (!AppendEntry(fd, "", tid, state, name.c_str())) return 3;
    const std::size_t state_bytes =
        std::min(kStateWidth, entry.line.size() - 1 - kStateColumn);  // stays inside the line
    const ssize_t n = ::pwrite(fd, kStateTexts[kTidRollback], state_bytes,
                               static_cast<off_t>(entry.offset + kStateColumn));
    if (n != static_cast<ssize_t>(state_bytes)) {
      (void)::ftruncate(fd, static_cast<off_t>(size));
      return 3;
    }
  }
  if (::fsync(fd) != 0) return 3;
  return closer.Close() ? 0 : 3;
}

}  // namespace

bool IsValidTid(const char* tid) {
  if (tid == nullptr) return false;
  std::size_t n = 0;
  for (; n <= kTidWidth && tid[n] != '\0'; ++n) {
    if (tid[n] <= ' ' || tid[n] > '~') return false;
  }
  return n == kTidWidth;
}

int WriteTIDLine(int fd, const char* tid, int state, const char* file_name) {
  if (!IsValidState(state)) return 1;
  return WriteAll(fd, EntryLine(tid, state, file_name)) ? 0 : 1;
}

int LockTIDManagement(const char* tid) {
  for (int attempt = 0; attempt < tid_lock_timing.attempts; ++attempt) {
    std::string record = TimeText();
    record.append("  ").append(tid).append("  EXECUTING  \n");
    record.resize(kLockRecordBytes, '\0');
    record.insert(record.find('\n'), "\r");
    if (lock_fd.TryAcquire(kTidLockFileName, record) == platform::LockFile::Attempt::kAcquired) {
      return 0;
    }
    platform::CurrentClock().SleepForMs(tid_lock_timing.retry_ms);
  }
  return 1;
}

int UnlockTIDManagement() {
  lock_fd.Release();
  return 0;
}

// The file is synced and closed before the lock is released, so the next holder always reads
// what this one wrote.
int CreateTIDEntry(const char* tid, const char* file_name) {
  if (!IsValidTid(tid) || file_name == nullptr) return 3;
  if (LockTIDManagement(tid) != 0) return 2;
  const int result = CreateUnderLock(tid, file_name);
  UnlockTIDManagement();
  return result;
}

int UpdateTIDEntry(const char* tid, int state, const char* file_name) {
  if (!IsValidTid(tid) || !IsValidState(state)) return 3;
  if (LockTIDManagement(tid) != 0) return 3;
  const int result = UpdateUnderLock(tid, state, file_name);
  UnlockTIDManagement();
  return result;
}
