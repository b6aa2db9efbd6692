#include "idoc_server/tid_management.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idoc_server/packet_store.h"
#include "idoc_server/stop_event.h"
#include "idoc_server/tid_index.h"
#include "platform/files/file_io.h"
#include "platform/win/clock.h"
#include "platform/win/lock_file.h"
#include "platform/win/time_text.h"

namespace idocharbor {

char current_tid[kTidWidth + 1] = "";
TidLockTiming tid_lock_timing;

namespace {

// Columns 52-62 of an entry, by TidState.
constexpr const char* kStateTexts[] = {"CREATED    ", "EXECUTED   ", "CONFIRMED  ", "ROLLBACK   "};
// The lock record is 256 bytes in memory; its line feed is written as CR LF, as a text-mode
// write does, so the file holds 257 bytes.
constexpr std::size_t kLockRecordBytes = 256;

platform::LockFile lock_fd;
TidIndex tid_index;
std::string lock_failure;  // why the last LockTIDManagement failed

// The time text of an entry and of the lock record.
std::string TimeText() {
  return win::StandardTimeText(platform::CurrentClock().WallSeconds());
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

// The TID file as the file layer's messages name it.
platform::FileRef TidFile(int fd) {
  return platform::FileRef{fd, kTidFileName};
}

bool WriteAt(int fd, std::uint64_t offset, std::string_view bytes) {
  return platform::WriteAllAt(TidFile(fd), offset, bytes).ok();
}

// Writes one entry line at the current position. The file name is taken whole, whatever bytes it
// holds (one kept from a line edited by hand may hold a NUL), so that a line rewritten in place
// has the length it was measured with.
bool WriteEntryLine(int fd, std::string_view tid, int state, std::string_view file_name) {
  return IsValidState(state) &&
         platform::WriteAll(TidFile(fd), EntryLine(tid, state, file_name)).ok();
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
    if (!WriteAt(fd, start + kStateColumn, kStateTexts[kTidRollback])) return false;
  } else if (torn >= kTidColumn + kTidWidth) {  // the TID is whole, the state is not
    fix = "  ROLLBACK   \n";
    at = start + kTidColumn + kTidWidth;
  }
  return WriteAt(fd, at, fix);
}

// Appends `prefix` (the file's first line, for a new file) or mends a torn last line, then
// appends the entry line; on any failure cuts the file back to its size before, so no part of
// the entry stays.
bool AppendEntry(int fd, std::string_view prefix, const char* tid, int state,
                 std::string_view file_name) {
  const std::uint64_t size = tid_index.file_size();
  const bool ok =
      (prefix.empty() ? MendTornLine(fd) : platform::WriteAll(TidFile(fd), prefix).ok()) &&
      ::lseek(fd, 0, SEEK_END) >= 0 && WriteEntryLine(fd, tid, state, file_name);
  if (!ok) (void)platform::Files().Truncate(TidFile(fd), size);
  return ok;
}

// Opens the TID file for reading and writing, creating it when missing (*created). Sets errno
// when it fails. Its type is left to tid_index.Refresh, which refuses anything but a regular
// file; the open itself never waits.
bool OpenTidFile(platform::File* file, bool* created) {
  const platform::Status s =
      platform::OpenOrCreateFile(kTidFileName, O_RDWR, 0666, file, created, platform::Accept::kAny);
  errno = s.error_number();
  return s.ok();
}

// A TID file that this holder of the lock created has its name made durable before anything
// counts on it: a power cut must not lose the file with its entries. When that fails the file
// goes again, so that the next holder creates it anew and tries once more. Nobody else has seen
// it: every access to the file is made under the lock.
bool KeepNewFile(platform::File* file) {
  const platform::Status s = platform::SyncDirectoryOf(kTidFileName);
  if (s.ok()) return true;
  (void)file->Close();
  (void)platform::RemoveFile(kTidFileName);
  errno = s.error_number();
  return false;
}

// The new CREATED line is not synced: CREATED means "not in the IDoc file", so losing the line
// to a power cut loses nothing, and the locked append syncs the file before it answers for the
// packet.
int CreateUnderLock(const char* tid, const char* file_name) {
  bool created = false;
  platform::File file;
  if (!OpenTidFile(&file, &created)) return 3;
  const int fd = file.fd();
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
  if (!AppendEntry(fd, created ? kTidFileHeader : "", tid, kTidCreated, file_name)) {
    if (created) (void)platform::RemoveFile(kTidFileName);  // nothing of it stays
    return 3;
  }
  if (created && !KeepNewFile(&file)) return 3;
  return file.Close() == 0 ? 0 : 3;
}

// Writes the state ROLLBACK over the state of the line of `line_size` bytes (with its LF) at
// `offset`, as much of it as the line holds; nothing else of the line or the file changes.
bool RetireLine(int fd, std::uint64_t offset, std::size_t line_size) {
  const std::size_t bytes = std::min(kStateWidth, line_size - 1 - kStateColumn);
  return WriteAt(fd, offset + kStateColumn, std::string_view(kStateTexts[kTidRollback], bytes));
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
  platform::File file;
  if (!platform::OpenFile(kTidFileName, O_RDWR, &file, platform::Accept::kAny).ok()) return 3;
  const int fd = file.fd();
  if (!tid_index.Refresh(fd)) return 3;
  ActiveEntry entry;
  std::vector<ActiveEntry> shadowed;  // further active entries of the TID, if edited in
  if (FindActiveEntry(fd, tid, &entry, &shadowed) != Search::kFound) return 3;
  if (entry.SaysExecuted()) {
    // The packet is in the file: a commit finds the locked append's work done, and a rollback
    // (of a second delivery that raced the first) must not deny it.
    if (state == kTidExecuted || state == kTidRollback) return file.Close() == 0 ? 0 : 3;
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
      (void)platform::Files().Truncate(TidFile(fd), size);
      return 3;
    }
  }
  return file.Close() == 0 ? 0 : 3;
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

void AbandonTIDManagement() {
  lock_fd.Abandon();
}

const std::string& LastTidLockFailure() {
  return lock_failure;
}

bool WriteToTidLock(std::uint64_t offset, std::string_view bytes) {
  return lock_fd.WriteAt(offset, bytes);
}

TidLookup LookUpTIDEntry(const char* tid) {
  platform::File file;
  if (const platform::Status s =
          platform::OpenFile(kTidFileName, O_RDONLY, &file, platform::Accept::kAny);
      !s.ok()) {
    errno = s.error_number();
    return errno == ENOENT ? TidLookup::kNone : TidLookup::kError;
  }
  const int fd = file.fd();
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
  platform::File file;
  if (!OpenTidFile(&file, &created)) {
    *error = errno;
    return 3;
  }
  const int fd = file.fd();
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
    if (!AppendEntry(fd, created ? kTidFileHeader : "", tid, kTidExecuted, file_name)) {
      if (created) (void)platform::RemoveFile(kTidFileName);
      return 3;
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0) return 4;
    offset = static_cast<std::uint64_t>(end) - length;
  }
  CrashIfAt(CrashPoint::kMarkedExecuted);
  if (const platform::Status s = platform::Files().DataSync(file); !s.ok()) {
    // Whether EXECUTED reached the disk is unknown: make it say ROLLBACK again, so that the
    // packet may be cut back; if even that fails, it must stay.
    *error = s.error_number();
    return RetireLine(fd, offset, length) ? 3 : 4;
  }
  if (created) {
    if (const platform::Status s = platform::SyncDirectoryOf(kTidFileName); !s.ok()) {
      // The EXECUTED line is on disk but its file's name may not be. It says ROLLBACK again
      // (synced) before the file goes, so that whichever survives a power cut agrees with the
      // packet being cut back; see KeepNewFile.
      *error = s.error_number();
      if (!RetireLine(fd, offset, length) || !platform::Files().DataSync(file).ok()) return 4;
      (void)file.Close();
      (void)platform::RemoveFile(kTidFileName);
      return 3;
    }
  }
  (void)file.Close();  // synced: a late close error changes nothing on disk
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
