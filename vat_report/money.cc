/*
 * Implements the fixed-point Money type: a magnitude of ten-thousandths in nine base-10^9 limbs,
 * with a separate sign and validity flag. Scan does the digit reading shared by Parse and
 * ParseLeading, and takes a 64-bit path when the digits fit. Addition works limb by limb with a
 * carry or a borrow. Digits feeds both formatters.
 */
#include "vat_report/money.h"

#include <algorithm>

namespace taxtally {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Adds 1 to the last digit of a decimal digit text, carrying to the left; a carry out of the
// first digit adds a "1" in front.
void IncrementDigits(std::string* digits) {
  // Counting down with i-- > 0 stops at index 0 without wrapping the unsigned index. "199" becomes
  // "200", and "99" reaches the insert below as "100".
  for (std::size_t i = digits->size(); i-- > 0;) {
    if ((*digits)[i] != '9') {
      ++(*digits)[i];
      return;
    }
    (*digits)[i] = '0';
  }
  digits->insert(0, 1, '1');
}

}  // namespace

Money Money::FromTenThousandths(std::int64_t value) {
  Money m;
  // Negating through unsigned keeps the magnitude of the most negative int64 exact, which negating
  // the signed value could not.
  m.SetMagnitude(value < 0 ? 0 - static_cast<std::uint64_t>(value)
                           : static_cast<std::uint64_t>(value));
  m.negative_ = value < 0;
  return m;
}

void Money::SetMagnitude(std::uint64_t magnitude) {
  limbs_ = {};
  // A 64-bit value needs at most three limbs, so i stays far inside the nine.
  for (int i = 0; magnitude != 0; ++i) {
    limbs_[i] = static_cast<std::uint32_t>(magnitude % kLimbBase);
    magnitude /= kLimbBase;
  }
}

Money Money::Invalid() {
  Money m;
  m.valid_ = false;
  return m;
}

bool Money::Scan(std::string_view text, std::size_t* used, Money* value) {
  std::size_t i = 0;
  bool negative = false;
  // A "+" is only consumed, and a "-" marks the amount negative.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t whole_begin = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  std::string_view whole = text.substr(whole_begin, i - whole_begin);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_begin = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fraction = text.substr(fraction_begin, i - fraction_begin);
  }
  *value = Money();
  // A lone "." or sign has no digit. Parse refuses it because used is 0, while ParseLeading reads
  // it as zero.
  if (whole.empty() && fraction.empty()) {
    *used = 0;
    return true;
  }
  *used = i;
  // Half away from zero: only the first dropped digit decides.
  const bool round_up = fraction.size() > kDecimals && fraction[kDecimals] >= '5';
  fraction = fraction.substr(0, kDecimals);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  // At most 18 digits stay below 10^18, so adding the rounding 1 cannot overflow 64 bits.
  if (whole.size() + kDecimals <= 18) {  // fits 64 bits: the usual amount takes this way
    std::uint64_t magnitude = 0;
    for (const char c : whole) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    for (const char c : fraction) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    for (std::size_t k = fraction.size(); k < kDecimals; ++k) magnitude *= 10;
    value->SetMagnitude(magnitude + (round_up ? 1 : 0));
  } else {
    std::string digits(whole);
    digits.append(fraction).append(kDecimals - fraction.size(), '0');
    if (round_up) IncrementDigits(&digits);
    // The check comes after rounding, so a carry that grows the text to 82 digits is refused.
    if (digits.size() > static_cast<std::size_t>(kLimbs * kLimbDigits)) return false;
    // Nine digits at a time are cut from the right into each limb, least significant limb first.
    for (int limb = 0; !digits.empty(); ++limb) {
      const std::size_t take = std::min<std::size_t>(digits.size(), kLimbDigits);
      std::uint32_t part = 0;
      for (const char c : std::string_view(digits).substr(digits.size() - take)) {
        part = part * 10 + static_cast<std::uint32_t>(c - '0');
      }
      value->limbs_[limb] = part;
      digits.resize(digits.size() - take);
    }
  }
  // "-0" becomes a non-negative zero, which keeps the invariant.
  value->negative_ = negative && *value != Money();
  return true;
}

Money Money::Parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::size_t used = 0;
  Money value;
  // " 12 " is valid. "12x" and "" are invalid.
  if (!Scan(text.substr(i), &used, &value) || used == 0) return Invalid();
  i += used;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return Invalid();
  return value;
}

Money Money::ParseLeading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  std::size_t used = 0;
  Money value;
  if (!Scan(text.substr(i), &used, &value)) return Invalid();
  return value;
}

Money Money::operator+(const Money& other) const {
  if (!valid_ || !other.valid_) return Invalid();
  Money sum;
  if (negative_ == other.negative_) {
    std::uint32_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      // Each limb is below 10^9, so a limb sum with its carry fits in 32 bits.
      const std::uint32_t limb = limbs_[i] + other.limbs_[i] + carry;  // below 2 * 10^9 + 1
      carry = limb >= kLimbBase ? 1 : 0;
      sum.limbs_[i] = limb - carry * kLimbBase;
    }
    // A carry out of the top limb means the sum has left the 81-digit range.
    if (carry != 0) return Invalid();
    sum.negative_ = negative_;
    return sum;
  }
  // Opposite signs: the larger magnitude less the smaller, with the larger one's sign.
  const bool this_larger = std::lexicographical_compare(other.limbs_.rbegin(), other.limbs_.rend(),
                                                        limbs_.rbegin(), limbs_.rend());
  const Money& larger = this_larger ? *this : other;
  const Money& smaller = this_larger ? other : *this;
  std::uint32_t borrow = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const std::uint32_t take = smaller.limbs_[i] + borrow;
    borrow = larger.limbs_[i] < take ? 1 : 0;
    sum.limbs_[i] = larger.limbs_[i] + borrow * kLimbBase - take;
  }
  sum.negative_ = larger.negative_ && sum != Money();
  return sum;
}

std::string Money::Digits() const {
  int top = kLimbs - 1;
  while (top > 0 && limbs_[top] == 0) --top;
  std::string out;
  // Limbs 0 and 1 together stay below 10^18, so they convert as a single 64-bit value.
  if (top <= 1) {  // below 10^18: the usual amount takes this way
    out = std::to_string(std::uint64_t{limbs_[1]} * kLimbBase + limbs_[0]);
    top = -1;
  } else {
    out = std::to_string(limbs_[top]);
  }
  for (int i = top - 1; i >= 0; --i) {
    const std::string part = std::to_string(limbs_[i]);
    // Each lower limb is padded with leading zeros to its nine digits.
    out.append(static_cast<std::size_t>(kLimbDigits) - part.size(), '0').append(part);
  }
  // Padding to at least five digits keeps a whole part before the mark, so 5 ten-thousandths gives
  // "00005" and then "0.0005".
  if (out.size() < kDecimals + 1) out.insert(0, kDecimals + 1 - out.size(), '0');
  return out;
}

std::string Money::Format() const {
  if (!valid_) return std::string(kInvalidText);
  const std::string digits = Digits();
  const std::size_t mark = digits.size() - kDecimals;
  std::string_view fraction = std::string_view(digits).substr(mark);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out = negative_ ? "-" : "";
  out.append(digits, 0, mark);
  if (!fraction.empty()) out.append(".").append(fraction);
  return out;
}

std::string Money::FormatFixed(int decimals) const {
  if (!valid_) return std::string(kInvalidText);
  decimals = std::clamp(decimals, 0, kDecimals);
  std::string digits = Digits();
  // 117.5 with 2 decimals: digits are "1175000", index 5 holds '0', so nothing rounds; the text is
  // cut to "11750" and printed as "117.50".
  const bool round_up = decimals < kDecimals && digits[digits.size() - kDecimals + decimals] >= '5';
  digits.resize(digits.size() - static_cast<std::size_t>(kDecimals - decimals));
  if (round_up) IncrementDigits(&digits);
  // -0.004 with 2 decimals is cut to "000", which shows as "0.00" with no minus sign.
  const bool shown_zero = digits.find_first_not_of('0') == std::string::npos;
  const std::size_t mark = digits.size() - static_cast<std::size_t>(decimals);
  std::string out = negative_ && !shown_zero ? "-" : "";
  out.append(digits, 0, mark);
  if (decimals > 0) out.append(".").append(digits, mark, std::string::npos);
  return out;
}

}  // namespace taxtally
