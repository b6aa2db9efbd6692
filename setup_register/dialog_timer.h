// How the progress dialog waits for its timer. The real clock sleeps; tests pass one that
// only counts the time, or acts in the middle of the wait as a user would.
#pragma once

#include <chrono>

namespace kitbinder {

class TimerClock {
 public:
  virtual ~TimerClock() = default;
  // Returns after `interval` has passed. Called on the dialog's thread.
  virtual void SleepFor(std::chrono::milliseconds interval) = 0;
};

TimerClock& SystemTimerClock();

}  // namespace kitbinder
