// Money amounts as the VAT readers total them: exact fixed-point numbers in ten-thousandths of
// the unit, never binary floating point. Texts use "." as the decimal mark whatever the locale.
//
// The range is 81 decimal digits (77 before the mark), far beyond any amount a segment cell
// can carry (50 characters) times any number of lines a file can hold, so sums of real input
// never overflow; a text or a sum beyond it is still refused as invalid, never wrapped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace taxtally {

class Money {
 public:
  static constexpr int kDecimals = 4;  // ten-thousandths
  static constexpr std::string_view kInvalidText = "Invalid";

  Money() = default;  // a valid zero
  static Money FromTenThousandths(std::int64_t value);
  static Money Invalid();

  // Strict: optional blanks around an optional sign, then digits with at most one "." among
  // them and at least one digit in all ("12", "-3.25", ".5", "7."). Anything else, the empty
  // text included, is invalid, and so is an amount beyond the range. Digits past the fourth
  // decimal are rounded half away from zero.
  static Money Parse(std::string_view text);

  // Reads as far as the text is a number, as the readers' totals do: leading white space, a
  // sign, digits, a "." and digits; the rest is ignored, and a text that starts with no number
  // reads as zero. Only an amount beyond the range is invalid.
  static Money ParseLeading(std::string_view text);

  bool valid() const { return valid_; }

  // Invalid when either side is invalid or the sum leaves the range.
  Money operator+(const Money& other) const;
  Money& operator+=(const Money& other) { return *this = *this + other; }
  bool operator==(const Money&) const = default;

  // No digit grouping, no trailing zeros after the mark, no mark for a whole amount: "117.5",
  // "117", "-3.25", "0". An invalid amount gives kInvalidText.
  std::string Format() const;

  // Exactly `decimals` (0 to 4) decimals, rounded half away from zero: "117.50", "17.500".
  // An invalid amount gives kInvalidText.
  std::string FormatFixed(int decimals) const;

 private:
  static constexpr int kLimbDigits = 9;
  static constexpr std::uint32_t kLimbBase = 1000000000;
  static constexpr int kLimbs = 9;  // 81 digits
  using Magnitude = std::array<std::uint32_t, kLimbs>;

  // The number at the front of `text` (after the caller skipped what precedes the sign): sign,
  // digits, one "." and digits. Sets *used to the characters taken (0 when there is no digit;
  // *value is zero then). Returns false when the amount leaves the range.
  static bool Scan(std::string_view text, std::size_t* used, Money* value);

  // Sets the magnitude, keeping the sign.
  void SetMagnitude(std::uint64_t magnitude);

  // The magnitude's decimal digits, at least kDecimals + 1 of them (zeros on the left).
  std::string Digits() const;

  // The magnitude in ten-thousandths, least significant limb first. Invariant: zero is never
  // negative, and an invalid amount is a zero.
  Magnitude limbs_{};
  bool negative_ = false;
  bool valid_ = true;
};

}  // namespace taxtally
