// Storing a packet exactly once: the step that appends a packet's lines to the IDoc file and
// makes its TID's entry say EXECUTED, as one step as every other process sees it, and the repair
// of that step when a process dies in the middle of it. packet_store.cc explains the invariant.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "idoc_server/packet_file.h"

namespace idocharbor {

struct StoreOutcome {
  enum Kind {
    kStored,         // appended, synced, entry EXECUTED
    kAlreadyStored,  // the entry said EXECUTED already (a delivery that raced this one)
    kLockFailed,     // the TID lock was not obtained; `reason` says why
    kWriteFailed,    // appending or syncing the IDoc file failed; nothing of the packet stays
    kTidFileFailed,  // the TID file could not be updated; nothing of the packet stays unless
                     // its entry may say EXECUTED
  };
  Kind kind = kStored;
  int error = 0;  // errno of kWriteFailed and kTidFileFailed
  std::string reason;
  // A failed append whose bytes could not be cut back: the lock file keeps its append record,
  // so that the next taker repairs the IDoc file as after a crash.
  bool repair_left = false;
};

// Appends `packet` (its lines in file order) to the open `file` and marks the entry of `tid`
// EXECUTED with the file's name, under the TID lock.
StoreOutcome StorePacket(const char* tid, const PacketFile& file, std::span<const iovec> packet);

// Called with the content of a dead holder's lock file, while this process holds that file: if
// the holder died inside StorePacket, cuts the IDoc file back to where the packet began (see
// packet_store.cc). True when nothing is left to repair; false, with *why, when the repair could
// not be done and must be tried again by the next taker.
bool RepairAfterDeadHolder(std::string_view lock_content, std::string* why);

// Where in the lock file StorePacket leaves its record: after the 257 bytes of the lock record.
inline constexpr std::uint64_t kAppendRecordOffset = 512;

// Test hook: a step of StorePacket at which the process ends at once (_exit with
// kCrashExitStatus), as a crash there would. kNone, the default, does nothing, and nothing in the
// program sets another; a test sets it in a child process before a delivery. kHalfAppended
// writes half of the packet first.
enum class CrashPoint {
  kNone,
  kLocked,           // lock held, nothing recorded yet
  kAppendRecorded,   // the lock file says which TID goes where
  kHalfAppended,     // part of the packet is in the IDoc file
  kAppended,         // all of it, not synced
  kDataSynced,       // synced, entry not yet EXECUTED
  kOldEntryRetired,  // an entry of another length retired, the EXECUTED line not yet written
  kMarkedExecuted,   // entry EXECUTED, TID file not synced
  kTidSynced,        // done, lock still held
  kUnlocked,         // done and released
};
inline constexpr int kCrashExitStatus = 86;
extern CrashPoint crash_point;

void CrashNow();  // [[noreturn]] _exit(kCrashExitStatus)
inline void CrashIfAt(CrashPoint point) {
  if (crash_point == point) [[unlikely]]
    CrashNow();
}

}  // namespace idocharbor
