// Money amounts as the VAT readers total them: exact fixed-point numbers in ten-thousandths of
// the unit, never binary floating point. Texts use "." as the decimal mark whatever the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Money {
 public:
  static constexpr std::int64_t kScale = 10000;  // units per 1.0
  static constexpr std::string_view kInvalidText = "Invalid";

  Money() = default;  // a valid zero
  static Money FromTenThousandths(std::int64_t value) { return Money(value, true); }
  static Money Invalid() { return Money(0, false); }

  // Strict: optional blanks around an optional sign, then digits with at most one "." among
  // them and at least one digit in all ("12", "-3.25", ".5", "7."). Anything else, the empty
  // text included, is invalid, and so is an amount beyond the 64-bit range. Digits past the
  // fourth decimal are rounded half away from zero.
  static Money Parse(std::string_view text);

  // Reads as far as the text is a number, as the readers' totals do: leading white space, a
  // sign, digits, a "." and digits; the rest is ignored, and a text that starts with no number
  // reads as zero. Only an amount beyond the range is invalid.
  static Money ParseLeading(std::string_view text);

  bool valid() const { return valid_; }
  std::int64_t ten_thousandths() const { return value_; }

  // Invalid when either side is invalid or the sum leaves the range.
  Money operator+(Money other) const;
  Money& operator+=(Money other) { return *this = *this + other; }
  bool operator==(const Money&) const = default;

  // No digit grouping, no trailing zeros after the mark, no mark for a whole amount: "117.5",
  // "117", "-3.25", "0". An invalid amount gives kInvalidText.
  std::string Format() const;

  // Exactly `decimals` (0 to 4) decimals, rounded half away from zero: "117.50", "17.500".
  // An invalid amount gives kInvalidText.
  std::string FormatFixed(int decimals) const;

 private:
  Money(std::int64_t value, bool valid) : value_(value), valid_(valid) {}

  std::int64_t value_ = 0;
  bool valid_ = true;
};
