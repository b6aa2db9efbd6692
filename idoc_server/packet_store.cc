// How a packet lands in the IDoc file exactly once
// ==================================================
//
// SAP delivers a packet under its TID until one delivery is answered as executed, and it may
// deliver it again while an earlier delivery is still at work (to this server or another one
// in the same working directory). A packet that SAP believes delivered must be in the IDoc file,
// and no packet may be there twice, whatever process dies at whatever moment.
//
// THE INVARIANT. For every TID, at every moment at which no process holds the TID lock file
// "idocharbor.lck":
//
//     the TID's active entry says EXECUTED or CONFIRMED   <=>   its packet is in the IDoc file
//                                                                (whole, once)
//
// CREATED, ROLLBACK and no entry at all all mean "not in the file". The file named is the one
// the entry names (the IDoc file or the archive file).
//
// HOW IT IS KEPT.
//
//  1. Only StorePacket appends packets, and only while it holds the TID lock. Under the lock it
//     looks the TID up: EXECUTED or CONFIRMED means that a delivery that raced this one has
//     stored the packet, and nothing is appended (the commit then finds EXECUTED and leaves it).
//
//  2. Otherwise, still under the lock, in this order:
//       a. it records in the lock file which TID goes to which file (device and inode) at which
//          size, and how many bytes it will append (the "append record", after the lock
//          record);
//       b. it appends the packet and syncs the IDoc file (and its directory when it created
//          the file or found it empty);
//       c. it makes the entry say EXECUTED and syncs the TID file;
//       d. it releases the lock, which removes the lock file and so the append record.
//     A failure in b or c cuts the IDoc file back to the recorded size before the lock goes,
//     after making the entry say ROLLBACK again where c had already written EXECUTED; so the
//     transaction is rolled back with nothing of it in the file.
//
//  3. The check answers "already executed" only for EXECUTED or CONFIRMED; a CREATED entry is
//     taken again. A rollback and a commit leave an EXECUTED entry as it is; a confirmation
//     needs one. So outside the lock nothing turns an entry EXECUTED without its packet, or
//     takes EXECUTED away from a packet in the file.
//
// A CRASH INSIDE THE LOCK. A process that dies while holding the lock leaves the lock file (no
// live process holds its flock), and every process takes the lock only through
// LockTIDManagement, which takes such a file over and calls RepairAfterDeadHolder before the
// lock counts as held. When the dead holder left an append record and its TID's entry does not
// say EXECUTED, the dead holder died between 2a and 2c: the IDoc file is cut back to the
// recorded size, but only if it is still the same file (device and inode) and longer than
// recorded by no more than the packet's length (so nothing that anyone else wrote is cut). When
// the entry says EXECUTED it died after 2c and the packet stays. Either way the invariant holds
// again before anyone else reads the TID file under the lock, and the redelivery writes the
// packet once. The repair leaves the dead holder's file in place until it is done, so a crash
// of the repairer leaves the same repair to the next taker; it is idempotent. A repair that
// fails (the file cannot be opened, say) keeps the lock file as it is and fails the lock, so
// nothing goes on until it succeeds.
//
// POWER CUTS. 2b is synced before 2c, and 2c before the answer to SAP, so a packet answered as
// executed is on disk with its entry. The append record itself is not synced (that would cost
// two more syncs per packet): a power cut between 2a and 2c can leave the packet in the file
// with its entry not EXECUTED, so its redelivery writes it a second time. It is never lost.
//
// WHAT IS ASSUMED. Every process that appends to an IDoc file is one of these servers working in
// the directory that holds the TID lock file; another writer appending to the same file could
// have its bytes cut by a repair if they followed a dead holder's torn packet.
#include "idoc_server/packet_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <numeric>

#include "idoc_server/tid_management.h"
#include "platform/files/durable_append.h"
#include "platform/files/file_io.h"

namespace idocharbor {

CrashPoint crash_point = CrashPoint::kNone;

void CrashNow() {
  ::_exit(kCrashExitStatus);
}

namespace {

// The append record: "APPEND <tid> <dev> <ino> <size> <length> <name bytes> <name>\n", numbers
// in decimal. The name comes last with its length, so that no byte of it can confuse the reader.
struct AppendRecord {
  std::string tid;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;    // the IDoc file's size before the append
  std::uint64_t length = 0;  // bytes the append adds
  std::string name;
};

constexpr std::string_view kRecordTag = "APPEND ";
constexpr std::size_t kMaxNameBytes = 4096;

std::string Encode(const AppendRecord& r) {
  std::string text(kRecordTag);
  text.append(r.tid).push_back(' ');
  for (const std::uint64_t n :
       {r.device, r.inode, r.size, r.length, static_cast<std::uint64_t>(r.name.size())}) {
    text.append(std::to_string(n)).push_back(' ');
  }
  text.append(r.name).push_back('\n');
  return text;
}

// Takes a decimal number and the blank after it off the front of *in.
bool TakeNumber(std::string_view* in, std::uint64_t* value) {
  const char* end = in->data() + in->size();
  const auto [next, ec] = std::from_chars(in->data(), end, *value);
  if (ec != std::errc() || next == in->data() || next == end || *next != ' ') return false;
  in->remove_prefix(static_cast<std::size_t>(next - in->data()) + 1);
  return true;
}

// False when `content` holds no complete append record (the holder died before 2a, or the file
// is not ours to read).
bool Decode(std::string_view content, AppendRecord* r) {
  if (content.size() <= kAppendRecordOffset) return false;
  std::string_view in = content.substr(kAppendRecordOffset);
  if (in.substr(0, kRecordTag.size()) != kRecordTag) return false;
  in.remove_prefix(kRecordTag.size());
  if (in.size() <= kTidWidth || in[kTidWidth] != ' ') return false;
  r->tid.assign(in.substr(0, kTidWidth));
  in.remove_prefix(kTidWidth + 1);
  std::uint64_t name_bytes = 0;
  if (!IsValidTid(r->tid.c_str()) || !TakeNumber(&in, &r->device) || !TakeNumber(&in, &r->inode) ||
      !TakeNumber(&in, &r->size) || !TakeNumber(&in, &r->length) || !TakeNumber(&in, &name_bytes) ||
      name_bytes == 0 || name_bytes > kMaxNameBytes || in.size() <= name_bytes ||
      in[name_bytes] != '\n') {
    return false;
  }
  r->name.assign(in.substr(0, name_bytes));
  return r->name.find('\0') == std::string::npos;
}

StoreOutcome Outcome(StoreOutcome::Kind kind, int error) {
  StoreOutcome out;
  out.kind = kind;
  out.error = error;
  return out;
}

// The crash test's points inside the append of step 2b.
void CrashAtAppendStep(platform::AppendStep step) {
  CrashIfAt(step == platform::AppendStep::kWritten ? CrashPoint::kAppended
                                                   : CrashPoint::kDataSynced);
}

// A failure after which the IDoc file should end where the packet began. When it does not (the
// cut back failed too), the packet's bytes, or some of them, sit in the file while the entry
// does not say EXECUTED: unless the next taker of the lock cuts them off, a redelivery would
// store the packet twice.
StoreOutcome CutBackFailure(StoreOutcome::Kind kind, int error, const PacketFile& file,
                            std::uint64_t size_before) {
  StoreOutcome out = Outcome(kind, error);
  std::uint64_t size = 0;
  out.repair_left = !platform::FileSize(file.file, &size).ok() || size != size_before;
  return out;
}

// Steps 2b and 2c with the lock held and the append record written; on a failure the IDoc file
// is cut back (unless the entry may say EXECUTED).
StoreOutcome AppendAndMark(const char* tid, const PacketFile& file, std::span<const iovec> packet,
                           std::uint64_t size_before, std::uint64_t length) {
  if (crash_point == CrashPoint::kHalfAppended) {
    (void)platform::WritePieces(file.file, packet, length / 2);
    CrashNow();
  }
  // A new file gets its directory synced as well (and so does one found empty): a power cut
  // must not keep the EXECUTED line and lose the file's name.
  const platform::AppendOptions options{
      .sync = true, .sync_directory = file.created, .after_step = CrashAtAppendStep};
  const platform::Status appended =
      platform::AppendDurably(file.file, packet, size_before, options);
  if (!appended.ok()) {
    return CutBackFailure(StoreOutcome::kWriteFailed, appended.error_number(), file, size_before);
  }
  int error = 0;
  switch (MarkTIDExecuted(tid, file.name.c_str(), &error)) {
    case 0:
      CrashIfAt(CrashPoint::kTidSynced);
      return StoreOutcome{};
    case 3:
      (void)platform::CutBack(file.file, size_before);
      return CutBackFailure(StoreOutcome::kTidFileFailed, error, file, size_before);
    default:  // the entry may say EXECUTED: the packet must stay with it
      return Outcome(StoreOutcome::kTidFileFailed, error);
  }
}

// Steps 1 and 2a-c, with the lock held.
StoreOutcome StoreUnderLock(const char* tid, const PacketFile& file,
                            std::span<const iovec> packet) {
  switch (LookUpTIDEntry(tid)) {
    case TidLookup::kExecuted:
      return Outcome(StoreOutcome::kAlreadyStored, 0);
    case TidLookup::kError:
      return Outcome(StoreOutcome::kTidFileFailed, errno);
    case TidLookup::kNone:
    case TidLookup::kPending:
      break;
  }
  // Appenders all hold this lock, so the file's end now is where the packet will begin.
  struct stat st {};
  if (const platform::Status s = platform::Files().Stat(file.file, &st); !s.ok()) {
    return Outcome(StoreOutcome::kWriteFailed, s.error_number());
  }
  const std::uint64_t length =
      std::accumulate(packet.begin(), packet.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const iovec& v) { return sum + v.iov_len; });
  const AppendRecord record{tid,
                            static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino),
                            static_cast<std::uint64_t>(st.st_size),
                            length,
                            file.name};
  errno = 0;
  if (!WriteToTidLock(kAppendRecordOffset, Encode(record))) {
    // Without the record a crash could not be repaired: append nothing.
    return Outcome(StoreOutcome::kWriteFailed, errno != 0 ? errno : EIO);
  }
  CrashIfAt(CrashPoint::kAppendRecorded);
  return AppendAndMark(tid, file, packet, record.size, length);
}

}  // namespace

StoreOutcome StorePacket(const char* tid, const PacketFile& file, std::span<const iovec> packet) {
  if (LockTIDManagement(tid) != 0) {
    StoreOutcome out = Outcome(StoreOutcome::kLockFailed, 0);
    out.reason = LastTidLockFailure();
    return out;
  }
  CrashIfAt(CrashPoint::kLocked);
  const StoreOutcome out = StoreUnderLock(tid, file, packet);
  if (out.repair_left) {
    AbandonTIDManagement();
  } else {
    UnlockTIDManagement();
  }
  CrashIfAt(CrashPoint::kUnlocked);
  return out;
}

bool RepairAfterDeadHolder(std::string_view lock_content, std::string* why) {
  AppendRecord r;
  if (!Decode(lock_content, &r)) return true;  // it died outside a packet's append
  switch (LookUpTIDEntry(r.tid.c_str())) {
    case TidLookup::kExecuted:
      return true;  // it died after marking: the packet stays
    case TidLookup::kError:
      *why = std::string(kTidFileName) + ": " + std::strerror(errno);
      return false;
    case TidLookup::kNone:
    case TidLookup::kPending:
      break;
  }
  // Only the file the record names, as it was then, is cut: another file under that name (the
  // IDoc file taken away and a new one begun, or something that is no file) is not ours.
  struct stat st {};
  if (::stat(r.name.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *why = r.name + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != r.device ||
      static_cast<std::uint64_t>(st.st_ino) != r.inode) {
    return true;
  }
  platform::UniqueFd fd;
  platform::Status s = platform::Files().Open(r.name, O_WRONLY | O_NONBLOCK | O_NOCTTY, 0, &fd);
  if (s.ok()) {
    // Looked at again through the descriptor: the name may have moved meanwhile. The file is
    // cut only when the dead holder's bytes can explain all that it grew by.
    const platform::FileRef file{fd.get(), r.name};
    s = platform::Files().Stat(file, &st);
    if (s.ok() && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == r.device &&
        static_cast<std::uint64_t>(st.st_ino) == r.inode) {
      const auto size = static_cast<std::uint64_t>(st.st_size);
      if (size > r.size && size - r.size <= r.length) s = platform::CutBack(file, r.size);
    }
  }
  const int error = s.error_number();
  if (error == 0) return true;
  *why = r.name + ": " + std::strerror(error);
  return false;
}

}  // namespace idocharbor
