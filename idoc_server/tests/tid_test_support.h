// Shared pieces of the TID management tests: a fresh working directory, a fake clock at a known
// local time, and the expected entry lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "idoc_server/tid_management.h"
#include "platform/win/clock.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/tests/working_directory.h"

namespace idocharbor {

namespace tid_test {

// Mon Jan  7 09:05:02 2019 in UTC.
inline constexpr std::time_t kStartSeconds = 1546851902;
inline constexpr char kStartText[] = "Mon Jan  7 09:05:02 2019";

inline constexpr char kTid1[] = "0A1B2C3D4E5F60718293A4B5";
inline constexpr char kTid2[] = "AC1400C8000A5C33F1E0000B";
inline constexpr char kTid3[] = "AC1400C8000A5C33F1E0000C";
// kTid1 and kTid2 as the RFC library hands them to the handlers.
inline constexpr char16_t kTidU1[] = u"0A1B2C3D4E5F60718293A4B5";
inline constexpr char16_t kTidU2[] = u"AC1400C8000A5C33F1E0000B";

inline std::string Entry(const std::string& time_text, const std::string& tid,
                         const std::string& state, const std::string& file_name) {
  return time_text + "  " + tid + "  " + state + file_name + "\n";
}

using win_test::ReadFile;
using win_test::WriteFile;

inline bool FileExists(const std::string& path) {
  return std::ifstream(path).good();
}

// Runs each test in its own working directory, in UTC, on a fake clock at kStartSeconds.
class TidFixture : public ::testing::Test {
 protected:
  TidFixture() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    current_tid[0] = '\0';
  }
  ~TidFixture() override { tid_lock_timing = TidLockTiming{}; }

  std::string Tid() const { return ReadFile(kTidFileName); }

  win_test::ScratchDir dir_;
  win_test::ScopedWorkingDirectory cwd_{dir_.path()};
  platform::FakeClock clock_{kStartSeconds};
  platform::ScopedClock scoped_clock_{&clock_};
};

}  // namespace tid_test

}  // namespace idocharbor
