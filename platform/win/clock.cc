/*
 * Reads the system's monotonic and wall clocks, sleeps through signal interruptions, and lets a
 * ScopedClock swap the process-wide clock for a FakeClock whose counters record each sleep.
 */
#include "platform/win/clock.h"

#include <cerrno>

namespace platform {
namespace {

class SystemClockImpl : public Clock {
 public:
  std::int64_t NowMs() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // tv_sec 2 and tv_nsec 1,500,000 give 2001; sub-millisecond parts are dropped.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  std::time_t WallSeconds() override { return std::time(nullptr); }
  void SleepForMs(std::int64_t ms) override {
    if (ms <= 0) return;
    timespec left{static_cast<std::time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // nanosleep stores the time still left in `left`, so after a signal only that remainder is
    // slept.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

Clock* current = nullptr;

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

Clock& CurrentClock() {
  return current != nullptr ? *current : SystemClock();
}

ScopedClock::ScopedClock(Clock* clock) : previous_(current) {
  current = clock;
}
ScopedClock::~ScopedClock() {
  current = previous_;
}

void FakeClock::SleepForMs(std::int64_t ms) {
  ++sleeps_;
  if (ms <= 0) return;
  // Zero and negative sleeps are counted in sleeps_ but add nothing to the total or the clocks.
  slept_ms_ += ms;
  Advance(ms);
}

void FakeClock::Advance(std::int64_t ms) {
  now_ms_ += ms;
  wall_ms_ += ms;
}

}  // namespace platform
