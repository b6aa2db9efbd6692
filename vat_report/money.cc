#include "vat_report/money.h"

#include <limits>

namespace {

constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int64_t>::max();

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number at the front of `text` (after the caller skipped what precedes the sign): sign,
// digits, one "." and digits. Sets *used to the characters taken (0 when there is no digit).
// Returns false when the amount leaves the range.
bool ScanNumber(std::string_view text, std::size_t* used, std::int64_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t magnitude = 0;  // in ten-thousandths
  bool overflow = false;
  int digits = 0;
  auto add_integer_digit = [&](int d) {
    if (magnitude > (kMaxMagnitude - static_cast<std::uint64_t>(d) * Money::kScale) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(d) * Money::kScale;
    }
  };
  while (i < text.size() && IsDigit(text[i])) {
    add_integer_digit(text[i++] - '0');
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::uint64_t place = Money::kScale / 10;
    bool round_up = false;
    bool first_dropped = true;
    while (i < text.size() && IsDigit(text[i])) {
      const int d = text[i++] - '0';
      ++digits;
      if (place > 0) {
        magnitude += static_cast<std::uint64_t>(d) * place;
        place /= 10;
      } else if (first_dropped) {
        round_up = d >= 5;  // half away from zero: only the first dropped digit decides
        first_dropped = false;
      }
    }
    if (round_up) ++magnitude;  // cannot wrap: the range check below catches it
  }
  if (digits == 0) {
    *used = 0;
    *value = 0;
    return true;
  }
  *used = i;
  if (overflow || magnitude > kMaxMagnitude) return false;
  *value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

Money Money::Parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::size_t used = 0;
  std::int64_t value = 0;
  if (!ScanNumber(text.substr(i), &used, &value) || used == 0) return Invalid();
  i += used;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return Invalid();
  return FromTenThousandths(value);
}

Money Money::ParseLeading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  std::size_t used = 0;
  std::int64_t value = 0;
  if (!ScanNumber(text.substr(i), &used, &value)) return Invalid();
  return FromTenThousandths(value);
}

Money Money::operator+(Money other) const {
  if (!valid_ || !other.valid_) return Invalid();
  std::int64_t sum = 0;
  if (__builtin_add_overflow(value_, other.value_, &sum)) return Invalid();
  return FromTenThousandths(sum);
}

namespace {

std::string FormatMagnitude(bool negative, std::uint64_t whole, std::uint64_t fraction,
                            int decimals, bool trim) {
  std::string digits;
  if (decimals > 0) {
    digits = std::to_string(fraction);
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
  }
  if (trim) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  std::string out = negative && (whole != 0 || !digits.empty() || !trim) ? "-" : "";
  out += std::to_string(whole);
  if (!digits.empty()) out += "." + digits;
  return out;
}

std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

std::string Money::Format() const {
  if (!valid_) return std::string(kInvalidText);
  const std::uint64_t m = Magnitude(value_);
  return FormatMagnitude(value_ < 0, m / kScale, m % kScale, 4, true);
}

std::string Money::FormatFixed(int decimals) const {
  if (!valid_) return std::string(kInvalidText);
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  std::uint64_t step = 1;
  for (int i = decimals; i < 4; ++i) step *= 10;
  std::uint64_t m = Magnitude(value_);
  std::uint64_t rounded = m / step;
  if (m % step >= (step + 1) / 2 && step > 1) ++rounded;
  std::uint64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  const bool negative = value_ < 0 && rounded != 0;
  return FormatMagnitude(negative, rounded / unit, rounded % unit, decimals, false);
}
