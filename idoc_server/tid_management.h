// The TID management file "idocharbor.tid" and its lock file "idocharbor.lck", both bare names
// in the working directory. Every transaction identifier (TID) that passes the check gets one
// entry line, whose state the later transaction steps rewrite; the lock file serialises every
// access between processes that share the directory.
//
// What a state means (see packet_store.h for how it is kept true): EXECUTED and CONFIRMED say
// that the TID's packet is in the IDoc file the entry names; CREATED and ROLLBACK say that it is
// not. So a check takes a CREATED entry again, and nothing but the locked packet append turns an
// entry EXECUTED while the packet is not in the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "idoc_server/idoc_records.h"

namespace idocharbor {

inline constexpr char kTidFileName[] = "idocharbor.tid";
inline constexpr char kTidLockFileName[] = "idocharbor.lck";
inline constexpr char kTidFileHeader[] =
    "***   TID-MANAGEMENT FOR TRANSACTIONAL RFC (Server Program)   ***\n";

// States of an entry, as WriteTIDLine takes them.
enum TidState : int { kTidCreated = 0, kTidExecuted = 1, kTidConfirmed = 2, kTidRollback = 3 };

// The TID of the transaction under way, 24 characters of UTF-8; empty outside a transaction.
// Only the dispatch thread touches it.
extern char current_tid[kTidWidth + 1];

// How LockTIDManagement waits for the lock file: it tries again after a pause that starts at
// `first_pause_ms` and doubles up to `max_pause_ms`, until `budget_ms` have passed on
// platform::CurrentClock() since its first attempt. A stop of the server ends the wait at once.
struct TidLockTiming {
  std::int64_t budget_ms = 60000;
  std::int64_t first_pause_ms = 1;
  std::int64_t max_pause_ms = 100;
};
extern TidLockTiming tid_lock_timing;

// A TID is exactly 24 printable ASCII characters without blanks; the operations below refuse
// anything else (3), so that no TID can match the file's first line or break the line format.
bool IsValidTid(const char* tid);

// Records `tid` as CREATED with `file_name`, unless it has an active entry (one whose state is
// not ROLLBACK). 0 when the TID's packet is to be taken: recorded now, or already recorded as
// CREATED (a delivery that never reached the IDoc file, taken again); 1 when its entry says
// EXECUTED or CONFIRMED; 2 the lock was not obtained (see LastTidLockFailure); 3 the file could
// not be opened, created, read or written (then nothing of the new entry stays in it).
int CreateTIDEntry(const char* tid, const char* file_name);

// Rewrites the active entry of `tid` with `state` (a TidState) and `file_name`; a null
// `file_name` keeps the name the entry records. An entry that says EXECUTED or CONFIRMED stays
// as it is for EXECUTED and ROLLBACK (its packet is in the file); CONFIRMED needs an entry that
// says EXECUTED or CONFIRMED. 0 done (rewritten or left); 3 for every failure (lock, open, no
// active entry, not executed for CONFIRMED, read, write).
int UpdateTIDEntry(const char* tid, int state, const char* file_name);

// Formats one entry line with the local time now and writes it at the current position of the
// open file `fd`. 0 written in full; 1 otherwise.
int WriteTIDLine(int fd, const char* tid, int state, const char* file_name);

// Takes the lock file for `tid`: 0 held; 1 not obtained within tid_lock_timing, or a stop of the
// server came first. Taking over the file of a holder that died repairs what that holder left
// half done (packet_store.h) before the lock counts as held.
int LockTIDManagement(const char* tid);

// Removes and closes the lock file. Returns 0.
int UnlockTIDManagement();

// Closes the lock file and leaves it, with what the holder recorded in it, as a holder that died
// would: the next LockTIDManagement repairs what that record names before anyone goes on.
void AbandonTIDManagement();

// Why the last LockTIDManagement failed, for the partner's error text; empty after a success.
const std::string& LastTidLockFailure();

// --- For the locked packet append (packet_store.cc); the caller holds the lock. ------------

enum class TidLookup {
  kNone,      // no active entry
  kPending,   // an active entry that does not say EXECUTED or CONFIRMED
  kExecuted,  // EXECUTED or CONFIRMED
  kError,     // the file could not be read; errno set
};
TidLookup LookUpTIDEntry(const char* tid);

// Makes the TID's entry say EXECUTED with `file_name` (a new entry when it has none) and syncs
// the file. 0 done. 3 failed, and no entry of the TID says EXECUTED. 4 failed after the entry
// was written, and it may still say EXECUTED (so the packet must stay in the IDoc file).
// *error holds the errno of a failure.
int MarkTIDExecuted(const char* tid, const char* file_name, int* error);

// Writes `bytes` at `offset` of the held lock file, beside its record; false when not held or
// not written in full.
bool WriteToTidLock(std::uint64_t offset, std::string_view bytes);

}  // namespace idocharbor
