#include "vat_report/run_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files/file_io.h"

namespace taxtally {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The names the interrupt handler removes. A slot's path is written before it is marked in use
// and cleared only after it is marked free, so the handler never reads a half-written name.
struct Slot {
  std::atomic<bool> in_use{false};
  char path[PATH_MAX];
};
constexpr int kSlots = 4;
Slot g_slots[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

extern "C" void RemoveRunFilesAndDie(int signal_number) {
  for (Slot& slot : g_slots) {
    if (slot.in_use.load(std::memory_order_acquire)) (void)::unlink(slot.path);
  }
  // SA_RESETHAND put back the default action; the signal stays blocked until this handler
  // returns, and then the default action ends the process as the signal would have.
  (void)::raise(signal_number);
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kInterrupts) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveRunFilesAndDie;
  action.sa_mask = InterruptSet();  // one handler at a time
  action.sa_flags = SA_RESETHAND;
  for (const int s : kInterrupts) {
    // A signal ignored at the start (nohup, a background job of a shell) stays ignored.
    struct sigaction previous {};
    if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    (void)::sigaction(s, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGPIPE, &ignore, nullptr);
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
}

InterruptHold::InterruptHold() {
  const sigset_t set = InterruptSet();
  (void)::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptHold::~InterruptHold() {
  (void)::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool RunTempFile::Create(std::string_view directory, std::string_view prefix, int* error) {
  Remove();
  InterruptHold hold;  // made and registered as one step
  int slot = 0;
  while (slot < kSlots && g_slots[slot].in_use.load(std::memory_order_relaxed)) ++slot;
  if (slot == kSlots) {
    *error = EMFILE;
    return false;
  }
  if (!win::TempFile::Create(directory, prefix, &file_, error)) return false;
  if (file_.path().size() >= sizeof g_slots[slot].path) {
    file_.Remove();
    *error = ENAMETOOLONG;
    return false;
  }
  std::memcpy(g_slots[slot].path, file_.path().c_str(), file_.path().size() + 1);
  g_slots[slot].in_use.store(true, std::memory_order_release);
  slot_ = slot;
  return true;
}

void RunTempFile::Remove() {
  InterruptHold hold;  // unregistered and removed as one step
  if (slot_ >= 0) g_slots[slot_].in_use.store(false, std::memory_order_release);
  slot_ = -1;
  (void)file_.Remove();
}

platform::Status CreateUnnamedFile(const std::string& directory, platform::File* file) {
  platform::UniqueFd fd;
  platform::Status s = platform::Files().Open(directory, O_TMPFILE | O_RDWR, 0600, &fd);
  if (s.ok()) {
    *file = platform::File(std::move(fd), directory + "/WORK.INV");
    return s;
  }
  if (s.error_number() != EOPNOTSUPP && s.error_number() != EISDIR) return s;
  // A file system without unnamed files: the file has a name of its own for a moment, removed
  // before anything is written to it, and no interrupt can come in between.
  InterruptHold hold;
  std::string name = directory + "/WORK.INV.XXXXXX";
  fd.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return platform::Status::IoError("mkstemp", name, errno);
  s = platform::RemoveFile(name);
  if (s.ok()) *file = platform::File(std::move(fd), name);
  return s;
}

}  // namespace taxtally
