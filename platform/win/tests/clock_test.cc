/*
 * Checks that sleeps made through CurrentClock reach a FakeClock installed by ScopedClock and
 * advance its readings without blocking, and that the end of the scope restores the system clock.
 */
#include "platform/win/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(FakeClock, SleepingMovesBothClocksAndNeverBlocks) {
  platform::FakeClock clock(/*wall_seconds=*/1000);
  platform::ScopedClock scoped(&clock);
  for (int i = 0; i < 60; ++i) platform::CurrentClock().SleepForMs(1000);
  EXPECT_EQ(clock.sleeps(), 60);
  EXPECT_EQ(clock.slept_ms(), 60000);
  EXPECT_EQ(clock.NowMs(), 60000);
  // Wall seconds start at 1000 here, so sixty one-second sleeps end at 1060.
  EXPECT_EQ(clock.WallSeconds(), 1060);
}

TEST(ScopedClock, RestoresTheSystemClock) {
  {
    platform::FakeClock clock;
    platform::ScopedClock scoped(&clock);
    EXPECT_EQ(&platform::CurrentClock(), &clock);
  }
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
}

}  // namespace
