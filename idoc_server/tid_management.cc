#include "idoc_server/tid_management.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idoc_server/packet_file.h"
#include "idoc_server/packet_store.h"
#include "idoc_server/stop_event.h"
#include "idoc_server/tid_index.h"
#include "platform/win/clock.h"
#include "platform/win/lock_file.h"

namespace idocharbor {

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
std::string lock_failure;  // why the last LockTIDManagement failed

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

// Writes one entry line at the current position. The file name is taken whole, whatever bytes it
// holds (one kept from a line edited by hand may hold a NUL), so that a line rewritten in place
// has the length it was measured with.
bool WriteEntryLine(int fd, std::string_view tid, int state, std::string_view file_name) {
  return IsValidState(state) && WriteAll(fd, EntryLine(tid, state, file_name));
}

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

  // EXECUTED or CONFIRMED: the packet is in the IDoc file. Any other active state (CREATED, or
  // a state text damaged by hand) is taken as not, so a doubt ends in a redelivery rather than
  // a lost packet.
  bool SaysExecuted() const {
    return line.compare(kStateColumn, 8, "EXECUTED") == 0 ||
           line.compare(kStateColumn, 9, "CONFIRMED") == 0;
  }
};

enum class Search { kFound, kNone, kError };

// The first active entry of `tid` in file order: TID in columns 26-49, and columns 52-59 not
// "ROLLBACK". With `later`, also every further active entry of the TID, in file order: a file
// edited by hand may hold more than one, and only the first answers. Precondition: tid_index is
// fresh for `fd`.
Search FindActiveEntry(int fd, std::string_view tid, ActiveEntry* entry,
                       std::vector<ActiveEntry>* later = nullptr) {
  for (int pass = 0; pass < 2; ++pass) {
    bool stale = false;
    bool found = false;
    if (later != nullptr) later->clear();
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
      if (found) {
        later->push_back(ActiveEntry{offset, std::move(line)});
        continue;
      }
      found = true;
      entry->offset = offset;
      entry->line = std::move(line);
      if (later == nullptr) return Search::kFound;
    }
    if (!stale) return found ? Search::kFound : Search::kNone;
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
                 std::string_view file_name) {
  const std::uint64_t size = tid_index.file_size();
  const bool ok = (prefix.empty() ? MendTornLine(fd) : WriteAll(fd, prefix)) &&
                  ::lseek(fd, 0, SEEK_END) >= 0 && WriteEntryLine(fd, tid, state, file_name);
  if (!ok) (void)::ftruncate(fd, static_cast<off_t>(size));
  return ok;
}

// Opens the TID file for reading and writing, creating it when missing (*created).
int OpenTidFile(bool* created) {
  *created = false;
  int fd = ::open(kTidFileName, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(kTidFileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    *created = fd >= 0;
  }
  return fd;
}

// The new CREATED line is not synced: CREATED means "not in the IDoc file", so losing the line
// to a power cut loses nothing, and the locked append syncs the file before it answers for the
// packet.
int CreateUnderLock(const char* tid, const char* file_name) {
  bool created = false;
  const int fd = OpenTidFile(&created);
  if (fd < 0) return 3;
  FileCloser closer(fd);
  if (!tid_index.Refresh(fd)) return 3;
  if (!created) {
    ActiveEntry entry;
    switch (FindActiveEntry(fd, tid, &entry)) {
      case Search::kFound:
        return entry.SaysExecuted() ? 1 : 0;
      case Search::kError:
        return 3;
      case Search::kNone:
        break;
    }
  }
  if (!AppendEntry(fd, created ? kTidFileHeader : "", tid, kTidCreated, file_name)) return 3;
  if (closer.Close() != 0) return 3;
  if (created) SyncWorkingDirectory();
  return 0;
}

// Writes the state ROLLBACK over the state of the line of `line_size` bytes (with its LF) at
// `offset`, as much of it as the line holds; nothing else of the line or the file changes.
bool RetireLine(int fd, std::uint64_t offset, std::size_t line_size) {
  const std::size_t bytes = std::min(kStateWidth, line_size - 1 - kStateColumn);
  return ::pwrite(fd, kStateTexts[kTidRollback], bytes,
                  static_cast<off_t>(offset + kStateColumn)) == static_cast<ssize_t>(bytes);
}

// Retires `entries`, the last in the file first: until the last write, the entry that answered
// before still answers.
bool RetireEntries(int fd, const std::vector<ActiveEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!RetireLine(fd, it->offset, it->line.size())) return false;
  }
  return true;
}

// Not synced either: none of these steps changes whether the packet is in the IDoc file, and
// the entry says the same before and after (EXECUTED and CONFIRMED alike; CREATED and ROLLBACK
// alike), so a power cut that loses the rewrite loses nothing.
int UpdateUnderLock(const char* tid, int state, const char* file_name) {
  const int fd = ::open(kTidFileName, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 3;
  FileCloser closer(fd);
  if (!tid_index.Refresh(fd)) return 3;
  ActiveEntry entry;
  std::vector<ActiveEntry> shadowed;  // further active entries of the TID, if edited in
  if (FindActiveEntry(fd, tid, &entry, &shadowed) != Search::kFound) return 3;
  if (entry.SaysExecuted()) {
    // The packet is in the file: a commit finds the locked append's work done, and a rollback
    // (of a second delivery that raced the first) must not deny it.
    if (state == kTidExecuted || state == kTidRollback) return closer.Close() == 0 ? 0 : 3;
  } else if (state == kTidConfirmed) {
    return 3;  // only a packet in the file can be confirmed
  }

  std::string name;
  if (file_name != nullptr) {
    name = file_name;
  } else if (entry.line.size() > kFileNameColumn + 1) {
    name = entry.line.substr(kFileNameColumn, entry.line.size() - 1 - kFileNameColumn);
  }
  const std::size_t new_length = kFileNameColumn + name.size() + 1;
  if (new_length == entry.line.size()) {
    if (::lseek(fd, static_cast<off_t>(entry.offset), SEEK_SET) < 0) return 3;
    if (!WriteEntryLine(fd, tid, state, name)) return 3;
  } else {
    // A line of another length cannot replace the entry without damaging its neighbours: the
    // new line goes to the end, then the old entry's state (and nothing else) becomes ROLLBACK.
    // Until that second write the old entry stays the first active one, so a crash in between
    // leaves the old state in force, never two different answers. A new line in force must be
    // the TID's first active one, so any further active entry before it goes first.
    const std::uint64_t size = tid_index.file_size();
    if (!AppendEntry(fd, "", tid, state, name)) return 3;
    if ((state != kTidRollback && !RetireEntries(fd, shadowed)) ||
        !RetireLine(fd, entry.offset, entry.line.size())) {
      (void)::ftruncate(fd, static_cast<off_t>(size));
      return 3;
    }
  }
  return closer.Close() == 0 ? 0 : 3;
}

std::string LockRecord(const char* tid) {
  std::string record = TimeText();
  record.append("  ").append(tid).append("  EXECUTING  \n");
  record.resize(kLockRecordBytes, '\0');
  record.insert(record.find('\n'), "\r");
  return record;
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
  return WriteEntryLine(fd, tid, state, file_name) ? 0 : 1;
}

int LockTIDManagement(const char* tid) {
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t start_ms = clock.NowMs();
  std::int64_t pause_ms = tid_lock_timing.first_pause_ms;
  bool repaired = false;  // a take-over was repaired: one more attempt at once
  for (;;) {
    platform::LockFile::Takeover takeover;
    const platform::LockFile::Attempt attempt =
        lock_fd.TryAcquire(kTidLockFileName, LockRecord(tid), &takeover);
    if (attempt == platform::LockFile::Attempt::kAcquired && !takeover.happened) {
      lock_failure.clear();
      return 0;
    }
    if (attempt == platform::LockFile::Attempt::kAcquired) {
      // A holder died with the lock. What it left half done is repaired before anyone goes on;
      // the file (with its record) stays until then, so a crash here leaves the repair to the
      // next taker. Repaired, the file goes and the next attempt makes one of our own.
      std::string why;
      if (RepairAfterDeadHolder(takeover.content, &why)) {
        lock_fd.Release();
        if (!std::exchange(repaired, true)) continue;
      } else {
        lock_fd.Abandon();
        lock_failure =
            std::string("the lock file ") + kTidLockFileName +
            " of a server that died while appending a packet could not be repaired: " + why;
      }
    } else if (attempt == platform::LockFile::Attempt::kBusy) {
      lock_failure = std::string("the lock file ") + kTidLockFileName + " stayed busy for " +
                     std::to_string(tid_lock_timing.budget_ms / 1000) + " seconds";
    } else {
      lock_failure = std::string("the lock file ") + kTidLockFileName +
                     " could not be created: " + std::strerror(lock_fd.error());
    }
    if (clock.NowMs() - start_ms >= tid_lock_timing.budget_ms) return 1;
    if (!PauseUnlessStopping(pause_ms)) {
      lock_failure = "the server is stopping";
      return 1;
    }
    pause_ms = std::min(pause_ms * 2, tid_lock_timing.max_pause_ms);
  }
}

int UnlockTIDManagement() {
  lock_fd.Release();
  return 0;
}

const std::string& LastTidLockFailure() {
  return lock_failure;
}

bool WriteToTidLock(std::uint64_t offset, std::string_view bytes) {
  return lock_fd.WriteAt(offset, bytes);
}

TidLookup LookUpTIDEntry(const char* tid) {
  const int fd = ::open(kTidFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not hang
  if (fd < 0) return errno == ENOENT ? TidLookup::kNone : TidLookup::kError;
  FileCloser closer(fd);
  if (!tid_index.Refresh(fd)) return TidLookup::kError;
  ActiveEntry entry;
  switch (FindActiveEntry(fd, tid, &entry)) {
    case Search::kFound:
      return entry.SaysExecuted() ? TidLookup::kExecuted : TidLookup::kPending;
    case Search::kNone:
      return TidLookup::kNone;
    case Search::kError:
      break;
  }
  return TidLookup::kError;
}

int MarkTIDExecuted(const char* tid, const char* file_name, int* error) {
  *error = EIO;  // for failures that set no errno of their own
  bool created = false;
  const int fd = OpenTidFile(&created);
  if (fd < 0) {
    *error = errno;
    return 3;
  }
  FileCloser closer(fd);
  if (!tid_index.Refresh(fd)) {
    *error = errno;
    return 3;
  }
  ActiveEntry entry;
  std::vector<ActiveEntry> shadowed;  // further active entries of the TID, if edited in
  const Search found = created ? Search::kNone : FindActiveEntry(fd, tid, &entry, &shadowed);
  if (found == Search::kError) return 3;
  if (found == Search::kFound && entry.SaysExecuted()) return 0;

  const std::string_view name = file_name;
  const std::size_t length = kFileNameColumn + name.size() + 1;
  std::uint64_t offset = entry.offset;
  if (found == Search::kFound && length == entry.line.size()) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return 3;
    if (WriteTIDLine(fd, tid, kTidExecuted, file_name) != 0) return 4;  // maybe half written
  } else {
    // Another length: the old entry is retired first and the new line appended after it. In
    // between the TID has no active entry, which says "not in the file" as CREATED did, so a
    // crash there leaves both files agreeing (the packet is cut back by the next taker). Any
    // further active entry of the TID would stand before the new line and answer for it: it is
    // retired as well, before the first.
    if (found == Search::kFound &&
        (!RetireEntries(fd, shadowed) || !RetireLine(fd, entry.offset, entry.line.size()))) {
      return 3;
    }
    CrashIfAt(CrashPoint::kOldEntryRetired);
    if (!AppendEntry(fd, created ? kTidFileHeader : "", tid, kTidExecuted, file_name)) return 3;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0) return 4;
    offset = static_cast<std::uint64_t>(end) - length;
  }
  CrashIfAt(CrashPoint::kMarkedExecuted);
  if (::fdatasync(fd) != 0) {
    // Whether EXECUTED reached the disk is unknown: make it say ROLLBACK again, so that the
    // packet may be cut back; if even that fails, it must stay.
    *error = errno;
    return RetireLine(fd, offset, length) ? 3 : 4;
  }
  if (created) SyncWorkingDirectory();
  (void)closer.Close();  // synced: a late close error changes nothing on disk
  return 0;
}

// The file is closed before the lock is released, so the next holder always reads what this
// one wrote.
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

}  // namespace idocharbor
