#include "platform/win/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace win {
namespace {

class TimeTextTest : public ::testing::Test {
 protected:
  TimeTextTest() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
};

// Mon Jan  7 09:05:02 2019 in UTC.
constexpr std::time_t kMoment = 1546851902;
// Far beyond any year localtime_r can hold in a tm.
constexpr std::time_t kNoLocalTime = std::numeric_limits<std::time_t>::max();

TEST_F(TimeTextTest, EveryFormatOfTheSameMoment) {
  const struct {
    const char* format;
    const char* text;
  } kCases[] = {{kIDocDateFormat, "20190107"},
                {kIDocTimeFormat, "090502"},
                {kLibraryTraceFormat, "2019-01-07 09:05:02"},
                {kVatLogFormat, "01/07/19 09:05:02"},
                {kVatReportNameFormat, "20190107 090502"},
                {kVatReportDateFormat, "07/01/19"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(LocalTimeText(kMoment, c.format), c.text);
  }
  EXPECT_EQ(StandardTimeText(kMoment), "Mon Jan  7 09:05:02 2019");
  EXPECT_EQ(TraceTimeText(kMoment), "Mon Jan 07 09:05:02 2019");
}

// A moment without a local time is written as blanks of the text's width, never as the
// fields of a zeroed tm ("19000100") or a text that shifts the columns after it.
TEST_F(TimeTextTest, MomentWithoutALocalTimeIsBlankAtItsWidth) {
  ASSERT_FALSE(LocalTime(kNoLocalTime).has_value());
  for (const char* format : {kIDocDateFormat, kIDocTimeFormat, kLibraryTraceFormat, kVatLogFormat,
                             kVatReportNameFormat, kVatReportDateFormat}) {
    SCOPED_TRACE(format);
    const std::string text = LocalTimeText(kNoLocalTime, format);
    EXPECT_EQ(text, std::string(LocalTimeText(kMoment, format).size(), ' '));
  }
  EXPECT_EQ(StandardTimeText(kNoLocalTime), std::string(24, ' '));
  EXPECT_EQ(TraceTimeText(kNoLocalTime), std::string(24, ' '));
}

}  // namespace
}  // namespace win
