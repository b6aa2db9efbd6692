#include "platform/win/named_event.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace win {
namespace {

constexpr mode_t kEventMode = 0600;

// The semaphore the stop signals post, and how many handlers are inside their post right now,
// so that detaching can wait until no handler still holds the old semaphore.
std::atomic<sem_t*> stop_semaphore{nullptr};
std::atomic<int> handlers_running{0};

extern "C" void PostStopSemaphore(int) {
  const int saved_errno = errno;
  handlers_running.fetch_add(1);
  if (sem_t* sem = stop_semaphore.load(); sem != nullptr) (void)::sem_post(sem);
  handlers_running.fetch_sub(1);
  errno = saved_errno;
}

bool InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = PostStopSemaphore;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
         ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

timespec DeadlineAfter(std::uint32_t timeout_ms) {
  timespec at{};
  ::clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  at.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, int* error) {
  const std::string path = "/" + name;
  sem_t* sem = ::sem_open(path.c_str(), O_CREAT | O_EXCL, kEventMode, 0);
  if (sem == SEM_FAILED && errno == EEXIST) {
    // Names carry the creator's process ID, so an existing one was left by a dead process that
    // had this ID before; it may even be set. Start from a fresh one.
    (void)::sem_unlink(path.c_str());
    sem = ::sem_open(path.c_str(), O_CREAT | O_EXCL, kEventMode, 0);
  }
  if (sem == SEM_FAILED) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(sem, path, true));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name, int* error) {
  const std::string path = "/" + name;
  sem_t* sem = ::sem_open(path.c_str(), 0);
  if (sem == SEM_FAILED) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(sem, path, false));
}

NamedEvent::~NamedEvent() {
  if (owner_) (void)::sem_unlink(path_.c_str());
  (void)::sem_close(sem_);
}

bool NamedEvent::Set() {
  // A second post while set only raises the count, which changes nothing a waiter sees.
  if (IsSet()) return true;
  return ::sem_post(sem_) == 0 || errno == EOVERFLOW;
}

bool NamedEvent::IsSet() {
  int value = 0;
  return ::sem_getvalue(sem_, &value) == 0 && value > 0;
}

NamedEvent::WaitResult NamedEvent::Wait(std::uint32_t timeout_ms) {
  int rc;
  if (timeout_ms == kInfinite) {
    while ((rc = ::sem_wait(sem_)) != 0 && errno == EINTR) {
    }
  } else if (timeout_ms == 0) {
    rc = ::sem_trywait(sem_);
    if (rc != 0 && errno == EAGAIN) return WaitResult::kTimeout;
  } else {
    const timespec deadline = DeadlineAfter(timeout_ms);
    while ((rc = ::sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == ETIMEDOUT) return WaitResult::kTimeout;
  }
  if (rc != 0) return WaitResult::kFailed;
  (void)::sem_post(sem_);  // give the count back: the event stays set
  return WaitResult::kSignalled;
}

bool SetEventOnStopSignals(NamedEvent* event) {
  static const bool installed = InstallHandlers();
  if (!installed) return false;
  stop_semaphore.store(event != nullptr ? event->semaphore() : nullptr);
  // A handler that loaded the old semaphore before the store may still be posting it; once the
  // count is back to zero none can, and the caller may close the old event.
  while (handlers_running.load() != 0) {
  }
  return true;
}

}  // namespace win
