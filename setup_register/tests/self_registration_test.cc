// The record in which the registration helper hands back DllRegisterServer's result.
#include "setup_register/self_registration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kitbinder::HRESULT;

// Each value, including both extremes and one with the high bit set, must survive a round trip
// through a record of the fixed size.
TEST(ResultRecord, KeepsEveryResultAndItsSign) {
  for (const HRESULT result : {0, 1, -1, static_cast<HRESULT>(0x80004005u), INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(result);
    const std::string record = kitbinder::FormatResultRecord(result);
    EXPECT_EQ(record.size(), kitbinder::kResultRecordSize_bytes);
    // The sentinel shows the parse really wrote the value.
    HRESULT parsed = 12345;
    ASSERT_TRUE(kitbinder::ParseResultRecord(record, &parsed));
    EXPECT_EQ(parsed, result);
  }
  // The text form is "hr=", eight lowercase hex digits and a newline.
  EXPECT_EQ(kitbinder::FormatResultRecord(static_cast<HRESULT>(0x80004005u)), "hr=80004005\n");
}

TEST(ResultRecord, RefusesAnythingButOneWholeRecord) {
  const char* const kCases[] = {
      "",
      "hr=00000000",
      "hr=00000000\nhr=00000000\n",
      "hr=0000000\n\n",
      "HR=00000000\n",
      "hr=0000000G\n",
      "hr=8000400A\n",  // lowercase only
      "hr=-0000001\n",
      "hr= 0000001\n",
  };
  for (const char* record : kCases) {
    SCOPED_TRACE(record);
    HRESULT parsed = 12345;
    EXPECT_FALSE(kitbinder::ParseResultRecord(record, &parsed));
    // On refusal the output keeps its sentinel, so a failed parse leaves it unwritten.
    EXPECT_EQ(parsed, 12345);
  }
}

}  // namespace
