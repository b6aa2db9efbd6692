/*
 * Supplies the real timer clock, one process-wide instance that blocks the calling thread for the
 * whole interval.
 */
#include "setup_register/dialog_timer.h"

#include <thread>

namespace kitbinder {

namespace {

class SteadyTimerClock : public TimerClock {
 public:
  void SleepFor(std::chrono::milliseconds interval) override {
    std::this_thread::sleep_for(interval);
  }
};

}  // namespace

TimerClock& SystemTimerClock() {
  static SteadyTimerClock clock;
  return clock;
}

}  // namespace kitbinder
