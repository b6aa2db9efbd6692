/*
 * Checks two helpers of the start-up. SplitCommandLine turns the argument list into the option,
 * the first path and the second path. The time texts stamp the log and the report name.
 */
#include "vat_report/command_line.h"

#include <gtest/gtest.h>

#include "local_time.h"

namespace taxtally {

namespace {

// Arguments after the second path are joined to it with one blank. A "(null)" argument counts as
// an empty field.
TEST(SplitCommandLine, TakesOptionFirstPathAndTheRestAsSecondPath) {
  const struct {
    std::vector<std::string> args;
    const char* option;
    const char* first;
    const char* second;
  } kCases[] = {
      {{"/P", "in.edi"}, "/P", "in.edi", ""},
      {{"/F", "out.txt", "in.edi"}, "/F", "out.txt", "in.edi"},
      {{"/F", "my out.txt", "in.edi"}, "/F", "my out.txt", "in.edi"},  // quoted: blank kept
      {{"/F", "out.txt", "my", "in.edi"}, "/F", "out.txt", "my in.edi"},
      {{"/F", "out.txt", " in.edi"}, "/F", "out.txt", " in.edi"},
      {{"/F", "(null)", "in.edi"}, "/F", "", "in.edi"},
      {{"/P", "in.edi", "(null)"}, "/P", "in.edi", ""},
      {{"(null)"}, "", "", ""},
      {{}, "", "", ""},
  };
  for (const auto& c : kCases) {
    // SCOPED_TRACE names the failing argument list, because one test walks every case.
    SCOPED_TRACE(JoinArguments(c.args));
    const CommandLineTokens t = SplitCommandLine(c.args);
    EXPECT_EQ(t.option, c.option);
    EXPECT_EQ(t.first_path, c.first);
    EXPECT_EQ(t.second_path, c.second);
  }
}

// The first '*' of the path is replaced by a blank followed by YYYYMMDD HHMMSS. A path without '*'
// is returned unchanged.
TEST(TimeTexts, StampTheLogAndTheReportName) {
  const std::tm t = LocalTime(2024, 1, 31, 9, 5, 7);
  EXPECT_EQ(LogTimeStamp(t), "01/31/24 09:05:07");
  constexpr struct {
    const char* path;
    const char* stamped;
  } kCases[] = {
      {"out*.txt", "out 20240131 090507.txt"},
      {"a*b*c", "a 20240131 090507b*c"},  // only the first '*'
      {"*", " 20240131 090507"},
      {"plain.txt", "plain.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(StampReportName(c.path, t), c.stamped);
  }
}

}  // namespace

}  // namespace taxtally
