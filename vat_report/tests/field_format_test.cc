/*
 * Table tests for the in-place formatters FormatDate, FormatTime and PadDecimals. The tables cover
 * short, long and non-digit input.
 */
#include "vat_report/field_format.h"

#include <gtest/gtest.h>

#include <string>

namespace taxtally {

namespace {

// No digit check is made: characters are moved as they stand. Short or odd input therefore gives
// partial texts, and an eight-character date loses its century.
TEST(FormatDate, TurnsYYMMDDIntoDDMMYY) {
  constexpr struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"240131", "31/01/24"},   {"2401", "/01/24"},       {"", "//"},
      {"31/01/24", "31/01/24"}, {"20240131", "31/01/24"},  // the century is dropped
      {"2024013", "01/24/20"},  {"24013A", "3A/01/24"},   {"2", "//2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    FormatDate(&text);
    EXPECT_EQ(text, c.out);
  }
}

// At most six characters are used. Missing places become blanks, so "12345" gives "12:34:5 " and
// "1234567" gives "12:34:56".
TEST(FormatTime, TurnsHHMMAndHHMMSSIntoClockTexts) {
  constexpr struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"1200", "12:00"}, {"123456", "12:34:56"}, {"12345", "12:34:5 "}, {"1234567", "12:34:56"},
      {"930", "93:0 "},  {"", "  :  "},          {"1", "1 :  "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    FormatTime(&text);
    EXPECT_EQ(text, c.out);
  }
}

// PadDecimals returns 1 even for non-numeric text. It pads only when fewer decimals than asked
// follow a single mark, so "12.345" and "1.2.3" stay as they are.
TEST(PadDecimals, AppendsTheMissingDecimals) {
  constexpr struct {
    const char* in;
    int decimals;
    const char* out;
  } kCases[] = {
      {"12", 2, "12.00"},    {"12.5", 2, "12.50"}, {"12.345", 2, "12.345"}, {"", 2, ".00"},
      {"17.5", 3, "17.500"}, {"0", 3, "0.000"},    {"1,5", 2, "1,5.00"},    {"???", 3, "???.000"},
      {"1.2.3", 2, "1.2.3"}, {"7", 5, "7.00000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    EXPECT_EQ(PadDecimals(&text, c.decimals), 1);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace

}  // namespace taxtally
