/*
 * Converts text between UTF-8 and UTF-16 in two ways. The strict conversions fill caller buffers,
 * return RFC codes and fill the error record. The lossy ones build std::string values and replace
 * each bad byte or unit with U+FFFD. Both rest on the same per-character helpers: DecodeUtf8 from
 * the wire library and DecodeUtf16 read one code point and its length, and EncodeUtf8 and
 * EncodeUtf16 write it. printfU16 walks a UTF-16 format, hands each integer conversion to snprintf
 * as a rebuilt narrow format, runs %s and %c through the lossy conversion, and writes the UTF-8
 * result to stdout in one call.
 */
#include "platform/nwrfc/sap_uc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/nwrfc/error_info.h"
#include "platform/rfc_wire/message.h"

namespace {

// The lossy conversions write this for each undecodable byte or lone surrogate, then step forward
// by one byte or unit.
constexpr char32_t kReplacement = 0xFFFD;

// A high surrogate opens a pair and a low one closes it; together they carry one code point above
// U+FFFF.
bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

using rfc_wire::DecodeUtf8;

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it takes two bytes:
// 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9. The code point is taken as given, since callers pass
// decoder output, and `out` must have room for four bytes.
std::size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes one character from the front of a UTF-16 text. Returns its unit count, or 0 for a
// lone surrogate.
std::size_t DecodeUtf16(const SAP_UC* in, std::size_t avail, char32_t* cp) {
  // Reading in[0] assumes at least one unit, which holds because every caller loops only while
  // units remain.
  const char32_t u0 = in[0];
  if (IsLowSurrogate(u0)) return 0;
  if (!IsHighSurrogate(u0)) {
    *cp = u0;
    return 1;
  }
  // A high surrogate at the end of the text, or one followed by anything but a low surrogate, is
  // lone. For a valid pair, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (avail < 2 || !IsLowSurrogate(in[1])) return 0;
  *cp = 0x10000 + ((u0 - 0xD800) << 10) + (static_cast<char32_t>(in[1]) - 0xDC00);
  return 2;
}

// Reverses the pair arithmetic above. For 0x1F600, subtracting 0x10000 leaves 0xF600, whose top
// bits 0x3D and low bits 0x200 give D83D DE00. `out` needs room for two units.
std::size_t EncodeUtf16(char32_t cp, SAP_UC* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<SAP_UC>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<SAP_UC>(0xD800 + (cp >> 10));
  out[1] = static_cast<SAP_UC>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Only the bytes EncodeUtf8 filled are appended, so buf needs no terminator.
void AppendUtf8(std::string* out, char32_t cp) {
  char buf[4];
  out->append(buf, EncodeUtf8(cp, buf));
}

}  // namespace

RFC_RC RfcUTF8ToSAPUC(const RFC_BYTE* utf8, unsigned utf8Length, SAP_UC* sapuc, unsigned* sapucSize,
                      unsigned* resultLength, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  // A null target is accepted only with a capacity of zero. A caller can therefore pass no buffer
  // and read the size it needs back from *sapucSize.
  if (sapucSize == nullptr || (sapuc == nullptr && *sapucSize > 0) ||
      (utf8 == nullptr && utf8Length > 0)) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "RfcUTF8ToSAPUC: null argument");
  }
  const unsigned capacity = *sapucSize;
  std::size_t written = 0;  // units stored
  std::size_t needed = 0;   // units the whole text needs, without the terminator
  RFC_RC rc = RFC_OK;
  // The byte offset of the first malformed sequence, for the error text.
  std::size_t bad_offset = 0;
  // The loop stops at the first malformed sequence. A full target does not stop it, so `needed`
  // keeps growing to the size of the whole text.
  for (std::size_t i = 0; i < utf8Length;) {
    char32_t cp;
    const std::size_t len = DecodeUtf8(utf8 + i, utf8Length - i, &cp);
    if (len == 0) {
      rc = RFC_CONVERSION_FAILURE;
      bad_offset = i;
      break;
    }
    SAP_UC units[2];
    const std::size_t n = EncodeUtf16(cp, units);
    // A character is stored only whole, and only while one unit stays free for the terminator.
    // Once the target is full, later characters are not stored even if they would fit, so the
    // target always holds a prefix. With capacity 3, "ab" is stored (2+1 <= 3) but "c" is not.
    if (rc == RFC_OK && written + n + 1 <= capacity) {
      std::memcpy(sapuc + written, units, n * sizeof(SAP_UC));
      written += n;
    } else if (rc == RFC_OK) {
      rc = RFC_BUFFER_TOO_SMALL;  // keep counting what the whole text needs
    }
    needed += n;
    i += len;
  }
  // Whenever capacity > 0, written stays below capacity, so the terminator always fits. With
  // capacity 0 nothing is written, which is what lets sapuc be null.
  if (capacity > 0) sapuc[written] = 0;
  if (resultLength != nullptr) *resultLength = static_cast<unsigned>(written);
  *sapucSize = static_cast<unsigned>(needed + 1);
  // The loop's break overrides an earlier RFC_BUFFER_TOO_SMALL, so a malformed input is reported
  // first, and `needed` then covers only the part before the fault.
  if (rc == RFC_CONVERSION_FAILURE) {
    return nwrfc::SetError(errorInfo, rc, EXTERNAL_RUNTIME_FAILURE,
                           "Invalid UTF-8 sequence at byte " + std::to_string(bad_offset));
  }
  // For example, capacity 3 and "abc" store "ab", set *sapucSize to 4, and put 3 and 4 in the
  // message.
  if (rc == RFC_BUFFER_TOO_SMALL) {
    return nwrfc::SetError(errorInfo, rc, EXTERNAL_RUNTIME_FAILURE,
                           "Target buffer of " + std::to_string(capacity) +
                               " characters too small, " + std::to_string(needed + 1) + " needed");
  }
  return RFC_OK;
}

RFC_RC RfcSAPUCToUTF8(const SAP_UC* sapuc, unsigned sapucLength, RFC_BYTE* utf8, unsigned* utf8Size,
                      unsigned* resultLength, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (utf8Size == nullptr || (utf8 == nullptr && *utf8Size > 0) ||
      (sapuc == nullptr && sapucLength > 0)) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "RfcSAPUCToUTF8: null argument");
  }
  const unsigned capacity = *utf8Size;
  std::size_t written = 0;
  std::size_t needed = 0;
  RFC_RC rc = RFC_OK;
  std::size_t bad_offset = 0;
  for (std::size_t i = 0; i < sapucLength;) {
    char32_t cp;
    // A surrogate pair advances i by two, so i and bad_offset count UTF-16 units, not characters.
    const std::size_t len = DecodeUtf16(sapuc + i, sapucLength - i, &cp);
    if (len == 0) {
      rc = RFC_CONVERSION_FAILURE;
      bad_offset = i;
      break;
    }
    char bytes[4];
    const std::size_t n = EncodeUtf8(cp, bytes);
    // Multi-byte characters are stored whole. With capacity 3 and two U+00E9, only the first two
    // bytes are stored, because the second character would need 2+2+1 = 5.
    if (rc == RFC_OK && written + n + 1 <= capacity) {
      std::memcpy(utf8 + written, bytes, n);
      written += n;
    } else if (rc == RFC_OK) {
      rc = RFC_BUFFER_TOO_SMALL;
    }
    needed += n;
    i += len;
  }
  if (capacity > 0) utf8[written] = 0;
  if (resultLength != nullptr) *resultLength = static_cast<unsigned>(written);
  *utf8Size = static_cast<unsigned>(needed + 1);
  if (rc == RFC_CONVERSION_FAILURE) {
    return nwrfc::SetError(errorInfo, rc, EXTERNAL_RUNTIME_FAILURE,
                           "Lone UTF-16 surrogate at character " + std::to_string(bad_offset));
  }
  if (rc == RFC_BUFFER_TOO_SMALL) {
    return nwrfc::SetError(errorInfo, rc, EXTERNAL_RUNTIME_FAILURE,
                           "Target buffer of " + std::to_string(capacity) + " bytes too small, " +
                               std::to_string(needed + 1) + " needed");
  }
  return RFC_OK;
}

// Counts units up to the first zero, so s must be non-null and terminated.
std::size_t strlenU16(const SAP_UC* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

namespace nwrfc {

// One unit per byte is an upper bound, since no character needs more UTF-16 units than UTF-8
// bytes. A bad sequence skips a single byte, so decoding resumes right after it.
std::u16string Utf8ToU16Lossy(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const RFC_BYTE*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8(bytes + i, utf8.size() - i, &cp);
    if (len == 0) {
      cp = kReplacement;
      len = 1;
    }
    SAP_UC units[2];
    out.append(units, EncodeUtf16(cp, units));
    i += len;
  }
  return out;
}

// The reservation is only a start, since one unit can take up to three bytes. A lone surrogate
// becomes U+FFFD.
std::string U16ToUtf8Lossy(std::u16string_view u16) {
  std::string out;
  out.reserve(u16.size());
  for (std::size_t i = 0; i < u16.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf16(u16.data() + i, u16.size() - i, &cp);
    if (len == 0) {
      cp = kReplacement;
      len = 1;
    }
    AppendUtf8(&out, cp);
    i += len;
  }
  return out;
}

}  // namespace nwrfc

namespace {

// Formats one %s argument: precision cuts and width pads in UTF-16 units.
void FormatU16String(std::string* out, const SAP_UC* arg, bool left, int width, int precision) {
  // A null argument prints as "(null)".
  std::u16string_view text =
      arg == nullptr ? std::u16string_view(u"(null)") : std::u16string_view(arg, strlenU16(arg));
  // The cut moves back one unit rather than split a pair. Precision 1 on a text that starts with a
  // pair therefore gives an empty text.
  if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) {
    std::size_t n = static_cast<std::size_t>(precision);
    if (n > 0 && IsHighSurrogate(text[n - 1])) --n;
    text = text.substr(0, n);
  }
  // Padding counts UTF-16 units after the cut. Spaces go before the text unless the '-' flag, or a
  // negative '*' width, set left.
  const std::size_t pad =
      width > 0 && static_cast<std::size_t>(width) > text.size() ? width - text.size() : 0;
  if (!left) out->append(pad, ' ');
  out->append(nwrfc::U16ToUtf8Lossy(text));
  if (left) out->append(pad, ' ');
}

}  // namespace

int printfU16(const SAP_UC* format, ...) {
  // A null format returns at once, before va_start.
  if (format == nullptr) return -1;
  std::string out;
  va_list args;
  va_start(args, format);
  const std::size_t flen = strlenU16(format);
  std::size_t i = 0;
  while (i < flen) {
    if (format[i] != u'%') {
      // Copies each run of plain text up to the next '%' with a single conversion.
      std::size_t j = i;
      while (j < flen && format[j] != u'%') ++j;
      out += nwrfc::U16ToUtf8Lossy(std::u16string_view(format + i, j - i));
      i = j;
      continue;
    }
    // A conversion: %[flags][width][.precision][length]conv, rebuilt as a narrow printf format.
    std::string narrow = "%";
    std::size_t j = i + 1;
    bool left = false;
    // Flags are the ASCII characters "-+ #0". The check below 0x80 stops a wide unit from being
    // narrowed to a byte that matches one of them. The check against 0 keeps strchr from matching
    // the string's own terminator.
    while (j < flen && format[j] < 0x80 && format[j] != 0 &&
           std::strchr("-+ #0", static_cast<char>(format[j])) != nullptr) {
      if (format[j] == u'-') left = true;
      narrow += static_cast<char>(format[j++]);
    }
    int width = -1;
    // A '*' width comes from the arguments. As in printf, a negative width means left-justified
    // with its absolute value, and the narrow format receives the absolute value.
    if (j < flen && format[j] == u'*') {
      width = va_arg(args, int);
      if (width < 0) left = true, width = -width;
      narrow += std::to_string(width);
      ++j;
    } else {
      // width stays -1 when no digit follows, which FormatU16String treats as no padding.
      while (j < flen && format[j] >= u'0' && format[j] <= u'9') {
        width = (width < 0 ? 0 : width) * 10 + (format[j] - u'0');
        narrow += static_cast<char>(format[j++]);
      }
    }
    int precision = -1;
    // A '.' with no digits gives precision 0. A negative '*' precision stays negative here, so %s
    // cuts nothing.
    if (j < flen && format[j] == u'.') {
      narrow += '.';
      ++j;
      precision = 0;
      if (j < flen && format[j] == u'*') {
        precision = va_arg(args, int);
        narrow += std::to_string(precision < 0 ? 0 : precision);
        ++j;
      } else {
        while (j < flen && format[j] >= u'0' && format[j] <= u'9') {
          precision = precision * 10 + (format[j] - u'0');
          narrow += static_cast<char>(format[j++]);
        }
      }
    }
    std::string length;
    // Length modifiers are collected as typed; only the integer conversions use them.
    while (j < flen && (format[j] == u'l' || format[j] == u'h' || format[j] == u'z' ||
                        format[j] == u'j' || format[j] == u't')) {
      length += static_cast<char>(format[j++]);
    }
    if (j >= flen) {  // a lone '%' at the end is written as it stands
      out += nwrfc::U16ToUtf8Lossy(std::u16string_view(format + i, j - i));
      break;
    }
    const char16_t conv = format[j++];
    char buf[128];
    switch (conv) {
      case u'%':
        out += '%';
        break;
      // %s goes through FormatU16String rather than snprintf, because the narrow format cannot
      // read UTF-16.
      case u's':
        FormatU16String(&out, va_arg(args, const SAP_UC*), left, width, precision);
        break;
      // %c reads an int, since variadic calls promote it, and prints it as a one-unit text. Width
      // applies, but no precision.
      case u'c': {
        const auto c = static_cast<char32_t>(va_arg(args, int));
        const char16_t units[2] = {static_cast<char16_t>(c), 0};
        FormatU16String(&out, units, left, width, -1);
        break;
      }
      // The rebuilt narrow format goes to snprintf, and the length modifier chooses the type
      // va_arg reads, so it must match what the caller passed. For example, %5lx becomes "%5lx"
      // and reads an unsigned long.
      case u'd':
      case u'i':
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        narrow += length;
        narrow += static_cast<char>(conv);
        const bool is_signed = conv == u'd' || conv == u'i';
        int n;
        // "ll" and "j" read long long, while "l", "z" and "t" read long. "h", "hh" or no modifier
        // read int, which is what short arguments are promoted to.
        if (length == "ll" || length == "j") {
          n = is_signed ? std::snprintf(buf, sizeof buf, narrow.c_str(), va_arg(args, long long))
                        : std::snprintf(buf, sizeof buf, narrow.c_str(),
                                        va_arg(args, unsigned long long));
        } else if (length == "l" || length == "z" || length == "t") {
          n = is_signed
                  ? std::snprintf(buf, sizeof buf, narrow.c_str(), va_arg(args, long))
                  : std::snprintf(buf, sizeof buf, narrow.c_str(), va_arg(args, unsigned long));
        } else {
          n = is_signed ? std::snprintf(buf, sizeof buf, narrow.c_str(), va_arg(args, int))
                        : std::snprintf(buf, sizeof buf, narrow.c_str(), va_arg(args, unsigned));
        }
        // snprintf returns the length it wanted, so only what fit in buf (at most 127 bytes) is
        // appended.
        if (n > 0)
          out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
        break;
      }
      default:  // not a conversion we know: written as it stands, no argument taken
        out += nwrfc::U16ToUtf8Lossy(std::u16string_view(format + i, j - i));
        break;
    }
    i = j;
  }
  va_end(args);
  // The whole result goes to stdout in one write, and a short write returns -1.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return -1;
  // The count is in UTF-8 bytes, not UTF-16 units.
  return static_cast<int>(out.size());
}
