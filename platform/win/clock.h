// Time as waiting code sees it: a monotonic clock for budgets, the wall clock for time texts,
// and sleeping. Programs reach it through CurrentClock(), which a test replaces with a FakeClock
// so that "gave up after 60 attempts" takes 60 fake seconds and no real ones.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a clock that never goes back; only differences mean anything.
  virtual std::int64_t NowMs() = 0;
  // Seconds since the epoch, for texts that show the local date and time.
  virtual std::time_t WallSeconds() = 0;
  // Blocks the calling thread for `ms` milliseconds (none when `ms` <= 0).
  virtual void SleepForMs(std::int64_t ms) = 0;
};

// The operating system's clocks. Thread-safe.
Clock& SystemClock();

// The clock the programs use: SystemClock() unless a ScopedClock replaces it.
Clock& CurrentClock();

// Installs `clock` as CurrentClock() for its lifetime. Not for use while other threads wait.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// A clock that moves only when told to: SleepForMs() advances both clocks at once and never
// blocks. One thread.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::time_t wall_seconds = 0) : wall_ms_(wall_seconds * 1000) {}
  std::int64_t NowMs() override { return now_ms_; }
  std::time_t WallSeconds() override { return static_cast<std::time_t>(wall_ms_ / 1000); }
  void SleepForMs(std::int64_t ms) override;
  void Advance(std::int64_t ms);

  int sleeps() const { return sleeps_; }               // calls of SleepForMs so far
  std::int64_t slept_ms() const { return slept_ms_; }  // their total

 private:
  std::int64_t now_ms_ = 0;
  std::int64_t wall_ms_;
  int sleeps_ = 0;
  std::int64_t slept_ms_ = 0;
};

}  // namespace platform
