// The TID management file "idocharbor.tid" and its lock file "idocharbor.lck", both bare names
// in the working directory. Every transaction identifier (TID) that passes the check gets one
// entry line, whose state the later transaction steps rewrite; the lock file serialises every
// access between processes that share the directory.
#pragma once

#include <cstdint>

#include "idoc_server/idoc_records.h"

inline constexpr char kTidFileName[] = "idocharbor.tid";
inline constexpr char kTidLockFileName[] = "idocharbor.lck";
inline constexpr char kTidFileHeader[] =
    "***   TID-MANAGEMENT FOR TRANSACTIONAL RFC (Server Program)   ***\n";

// States of an entry, as WriteTIDLine takes them.
enum TidState : int { kTidCreated = 0, kTidExecuted = 1, kTidConfirmed = 2, kTidRollback = 3 };

// The TID of the transaction under way, 24 characters of UTF-8; empty outside a transaction.
// Only the dispatch thread touches it.
extern char current_tid[kTidWidth + 1];

// How LockTIDManagement tries the lock file: `attempts` tries, each failure followed by a pause
// of `retry_ms` on platform::CurrentClock(). Tests shorten the pause.
struct TidLockTiming {
  int attempts = 60;
  std::int64_t retry_ms = 1000;
};
extern TidLockTiming tid_lock_timing;

// A TID is exactly 24 printable ASCII characters without blanks; the operations below refuse
// anything else (3), so that no TID can match the file's first line or break the line format.
bool IsValidTid(const char* tid);

// Records `tid` as CREATED with `file_name`, unless it has an active entry
// (one whose state is not ROLLBACK). 0 recorded; 1 an active entry exists; 2 the lock was not
// obtained; 3 the file could not be opened, created, read or written (then nothing of the new
// entry stays in it).
int CreateTIDEntry(const char* tid, const char* file_name);

// Rewrites the active entry of `tid` with `state` (a TidState) and `file_name`; a null
// `file_name` keeps the name the entry records. 0 rewritten; 3 for every failure (lock, open,
// no active entry, read, write, sync).
int UpdateTIDEntry(const char* tid, int state, const char* file_name);

// Formats one entry line with the local time now and writes it at the current position of the
// open file `fd`. 0 written in full; 1 otherwise.
int WriteTIDLine(int fd, const char* tid, int state, const char* file_name);

// Takes the lock file for `tid`: 0 held; 1 not obtained within tid_lock_timing.
int LockTIDManagement(const char* tid);

// Removes and closes the lock file. Returns 0.
int UnlockTIDManagement();
