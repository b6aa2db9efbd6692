/*
 * Turns any bytes into one printable line and back. EscapeValue writes backslash escapes, with two
 * uppercase hex digits for the other control bytes. UnescapeValue walks the text once and reads
 * hex digits in either case.
 */
#include "tools/sapsim/record_text.h"

namespace sapsim {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Gives 0 to 15 for a hex digit and -1 for anything else, so callers test for >= 0 first.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // High nibble first: byte 0x1B gives '1' then 'B'.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that is the very last byte has nothing to escape and is copied as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
      out += next == '\\' ? '\\' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 &&
               HexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      // Only the backslash goes out here; the next character is copied on the following pass, so
      // "\q" stays "\q".
      out += '\\';
    }
  }
  return out;
}

}  // namespace sapsim
