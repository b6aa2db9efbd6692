#include "idoc_server/stop_event.h"

#include "platform/win/clock.h"

namespace idocharbor {

win::NamedEvent* StopEvent = nullptr;

bool PauseUnlessStopping(std::int64_t ms) {
  if (StopEvent == nullptr) {
    platform::CurrentClock().SleepForMs(ms);
    return true;
  }
  const auto wait_ms = static_cast<std::uint32_t>(ms <= 0 ? 0 : ms);
  switch (StopEvent->Wait(wait_ms)) {
    case win::NamedEvent::WaitResult::kSignalled:
      return false;
    case win::NamedEvent::WaitResult::kTimeout:
      return true;
    case win::NamedEvent::WaitResult::kFailed:
      break;
  }
  // The semaphore refused the wait; still pause, so that a retry loop never spins.
  platform::CurrentClock().SleepForMs(ms);
  return !StopRequested();
}

bool StopRequested() {
  return StopEvent != nullptr && StopEvent->IsSet();
}

}  // namespace idocharbor
