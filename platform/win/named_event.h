// A named, manual-reset event that another process of the same user can open by name and set,
// backed by a POSIX named semaphore "/<name>" of mode 0600. The event is set while the
// semaphore's count is above zero; a wait that takes a count posts it back, so the event stays
// set for every other waiter, as a manual-reset event does. Nothing ever resets it.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <memory>
#include <string>

namespace win {

class NamedEvent {
 public:
  // Wait time-out that never ends.
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  enum class WaitResult { kSignalled, kTimeout, kFailed };

  // Creates the event `name` (no slash), not set. A leftover of the same name, which only a
  // process that died without cleaning up can leave, is replaced. The creator removes the name
  // when it destroys the object. Null on failure, with the errno in *error.
  static std::unique_ptr<NamedEvent> Create(const std::string& name, int* error);

  // Opens the event that another process created. Null on failure (ENOENT when there is none),
  // with the errno in *error.
  static std::unique_ptr<NamedEvent> Open(const std::string& name, int* error);

  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Sets the event; false when the semaphore refused the post. Thread-safe.
  bool Set();
  // True while the event is set. Thread-safe.
  bool IsSet();
  // Blocks until the event is set or `timeout_ms` milliseconds have passed on the monotonic
  // clock (kInfinite: no limit; 0: only looks). Signals that interrupt it do not end it.
  // Thread-safe.
  WaitResult Wait(std::uint32_t timeout_ms);

  // For the stop signals' handler: the semaphore behind the event.
  sem_t* semaphore() const { return sem_; }

 private:
  NamedEvent(sem_t* sem, std::string path, bool owner)
      : sem_(sem), path_(std::move(path)), owner_(owner) {}

  sem_t* sem_;
  std::string path_;  // "/" + name
  bool owner_;        // the creator unlinks the name
};

// From now on SIGTERM, SIGINT and SIGHUP (a closed terminal or a controlling process that
// ends) set `event` instead of ending the process. Null detaches the event: the three signals
// then do nothing, and once this returns no handler touches the old
// event any more, so it may be destroyed. False (errno set) when a handler could not be
// installed.
bool SetEventOnStopSignals(NamedEvent* event);

}  // namespace win
