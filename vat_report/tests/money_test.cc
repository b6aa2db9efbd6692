/*
 * Checks Money, an exact decimal amount with four decimals. The tests cover strict Parse,
 * ParseLeading, addition that stays exact beyond the 64-bit range, Format without trailing zeros,
 * and FormatFixed rounding. Each valid result is compared with the value built from its
 * ten-thousandths.
 */
#include "vat_report/money.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace taxtally {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The largest amount: 77 nines before the mark and 4 after it.
const std::string kLargest = std::string(77, '9') + ".9999";

TEST(Money, ParsesPlainDecimalsOnly) {
  constexpr struct {
    const char* text;
    bool valid;
    std::int64_t value;
  } kCases[] = {
      {"12", true, 120000},
      {"-3.25", true, -32500},
      {"+1", true, 10000},
      {".5", true, 5000},
      {"7.", true, 70000},
      {" 17.5 ", true, 175000},
      {"0.0001", true, 1},
      {"1.23455", true, 12346},   // the fifth decimal rounds half away from zero
      {"1.234549", true, 12345},  // only the first dropped digit decides
      {"-0.00005", true, -1},
      {"922337203685477.5807", true, kMax},
      {"-000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       true, -10000},  // leading zeros take no room
      {"", false, 0},
      {" ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"1,5", false, 0},  // the mark is "." whatever the locale
      {"1.000,00", false, 0},
      {"12abc", false, 0},
      {"1e3", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : kCases) {
    // Parse accepts surrounding blanks, one sign and at most one '.'. A fifth decimal rounds away
    // from zero, so "-0.00005" becomes -0.0001, that is -1 ten-thousandth.
    SCOPED_TRACE(c.text);
    const Money m = Money::Parse(c.text);
    EXPECT_EQ(m.valid(), c.valid);
    if (c.valid) {
      EXPECT_EQ(m, Money::FromTenThousandths(c.value));
    }
  }
  EXPECT_EQ(Money::Parse(kLargest).Format(), kLargest);
  // One more leading digit takes the text out of the accepted range.
  EXPECT_FALSE(Money::Parse("1" + kLargest).valid());
  EXPECT_FALSE(Money::Parse(kLargest + "5").valid());  // rounds up out of the range
}

TEST(Money, ReadsTheLeadingNumberOfAText) {
  constexpr struct {
    const char* text;
    std::int64_t value;
  } kCases[] = {
      {"12.5abc", 125000}, {"abc", 0},     {"", 0},           {"  -3", -30000},
      {".5.", 5000},       {"1e5", 10000}, {"Invalid.00", 0}, {"17.500", 175000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // ParseLeading reads the longest number prefix. "1e5" gives 1, ".5." gives 0.5, and text
    // without digits gives zero. Only a prefix beyond the range gives an invalid result.
    const Money m = Money::ParseLeading(c.text);
    EXPECT_EQ(m, Money::FromTenThousandths(c.value));
  }
  EXPECT_FALSE(Money::ParseLeading("1" + kLargest + "xyz").valid());
}

TEST(Money, SumsExactlyAndFormatsWithoutTrailingZeros) {
  EXPECT_EQ((Money::Parse("100.00") + Money::Parse("17.5")).Format(), "117.5");
  EXPECT_EQ((Money::Parse("100") + Money::Parse("17")).Format(), "117");
  EXPECT_EQ(Money::Parse("-3.250").Format(), "-3.25");
  EXPECT_EQ(Money::Parse("-0.0001").Format(), "-0.0001");
  EXPECT_EQ(Money().Format(), "0");
  // Ten times 0.1 is exactly 1, which binary floating point does not give.
  Money sum;
  for (int i = 0; i < 10; ++i) sum += Money::Parse("0.1");
  EXPECT_EQ(sum.Format(), "1");

  // An invalid operand makes the sum invalid, and a sum above the largest amount is invalid too.
  EXPECT_FALSE((Money::Parse("") + Money::Parse("1")).valid());
  EXPECT_FALSE((Money::Parse(kLargest) + Money::Parse("0.0001")).valid());
  EXPECT_EQ(Money::Invalid().Format(), Money::kInvalidText);
}

TEST(Money, SumsPastTheSixtyFourBitRangeStayExact) {
  constexpr struct {
    const char* a;
    const char* b;
    const char* sum;
  } kCases[] = {
      {"500000000000000", "500000000000000", "1000000000000000"},
      {"922337203685477.5807", "0.0001", "922337203685477.5808"},
      {"-922337203685477.5808", "-0.0001", "-922337203685477.5809"},
      {"99999999999999999999999999999999999999999999999999", "1",
       "100000000000000000000000000000000000000000000000000"},
      {"1000000000000000000000", "-0.0001", "999999999999999999999.9999"},
      {"-1000000000000000000000", "999999999999999999999.9999", "-0.0001"},
      {"123456789012345678901234567890", "-123456789012345678901234567890", "0"},
      {"-5", "3", "-2"},
      {"5", "-3", "2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    // Each sum is checked in both orders, including mixed signs that borrow across the decimal
    // mark, as in 1000000000000000000000 - 0.0001.
    EXPECT_EQ((Money::Parse(c.a) + Money::Parse(c.b)).Format(), c.sum);
    EXPECT_EQ((Money::Parse(c.b) + Money::Parse(c.a)).Format(), c.sum);
  }
  // A sum of zero is never negative, so it equals every other zero.
  EXPECT_EQ(Money::Parse("-1") + Money::Parse("1"), Money());
}

TEST(Money, FormatsFixedDecimalsRoundingHalfAwayFromZero) {
  constexpr struct {
    const char* text;
    int decimals;
    const char* shown;
  } kCases[] = {
      {"117.5", 2, "117.50"}, {"17.5", 3, "17.500"},   {"0.125", 2, "0.13"},
      {"-0.125", 2, "-0.13"}, {"-0.004", 2, "0.00"},   {"2.5", 0, "3"},
      {"5", 0, "5"},          {"1.2345", 4, "1.2345"}, {"-1234567.891", 2, "-1234567.89"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Rounds half away from zero at the requested place. A result that rounds to zero drops its
    // minus sign, so -0.004 shows as 0.00.
    EXPECT_EQ(Money::Parse(c.text).FormatFixed(c.decimals), c.shown);
  }
  EXPECT_EQ(Money::FromTenThousandths(kMax).FormatFixed(2), "922337203685477.58");
  EXPECT_EQ(Money::FromTenThousandths(-kMax - 1).FormatFixed(4), "-922337203685477.5808");
  // Rounding can carry into a new leading digit: 99.995 gives 100.00.
  EXPECT_EQ(Money::Parse("99.995").FormatFixed(2), "100.00");
  // Rounding kLargest to whole units carries through all 77 nines, giving 1 followed by 77 zeros.
  EXPECT_EQ(Money::Parse(kLargest).FormatFixed(0), "1" + std::string(77, '0'));
}

}  // namespace

}  // namespace taxtally
