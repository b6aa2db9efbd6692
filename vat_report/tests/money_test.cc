#include "vat_report/money.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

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
      {"922337203685477.5808", false, 0},
      {"99999999999999999999", false, 0},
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
    SCOPED_TRACE(c.text);
    const Money m = Money::Parse(c.text);
    EXPECT_EQ(m.valid(), c.valid);
    if (c.valid) {
      EXPECT_EQ(m.ten_thousandths(), c.value);
    }
  }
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
    const Money m = Money::ParseLeading(c.text);
    EXPECT_TRUE(m.valid());
    EXPECT_EQ(m.ten_thousandths(), c.value);
  }
  EXPECT_FALSE(Money::ParseLeading("1000000000000000000").valid());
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

  EXPECT_FALSE((Money::Parse("") + Money::Parse("1")).valid());
  EXPECT_FALSE((Money::FromTenThousandths(kMax) + Money::FromTenThousandths(1)).valid());
  EXPECT_EQ(Money::Invalid().Format(), Money::kInvalidText);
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
    EXPECT_EQ(Money::Parse(c.text).FormatFixed(c.decimals), c.shown);
  }
  EXPECT_EQ(Money::FromTenThousandths(kMax).FormatFixed(2), "922337203685477.58");
  EXPECT_EQ(Money::FromTenThousandths(-kMax - 1).FormatFixed(4), "-922337203685477.5808");
}

}  // namespace
