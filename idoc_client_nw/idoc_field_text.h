// Finding a field's text in a record buffer. Reading every field of every record is the hot
// path of a sending run, so this is inline and works on 8-byte words rather than calling the
// library once per field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace idoc_text {

inline constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr std::size_t kWideField = 64;  // from this width on, the library is faster

inline std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The high bit of the first zero byte of `w` (in memory order, on a little-endian machine) is
// the lowest bit set; the bits above it may be set falsely.
inline std::uint64_t ZeroBytes(std::uint64_t w) {
  return (w - kLowBits) & ~w & kHighBits;
}

// The length of the text at `p` up to its first zero byte, at most `room` bytes. `readable`
// bytes from `p` on may be read, at least `room`.
[[gnu::always_inline]] inline std::size_t TextLength(const char* p, std::size_t room,
                                                     std::size_t readable) {
  if constexpr (std::endian::native != std::endian::little) {
    return ::strnlen(p, room);
  }
  if (room >= kWideField) return ::strnlen(p, room);
  if (room >= 8) {
    std::size_t i = 0;
    for (; i + 8 < room; i += 8) {
      if (std::uint64_t z = ZeroBytes(Word(p + i))) return i + std::countr_zero(z) / 8;
    }
    // The last word ends with the field; the bytes it shares with the one before hold no zero.
    i = room - 8;
    const std::uint64_t z = ZeroBytes(Word(p + i));
    return z ? i + std::countr_zero(z) / 8 : room;
  }
  if (readable >= 8) {
    const std::uint64_t z = ZeroBytes(Word(p)) & ((std::uint64_t{1} << (8 * room)) - 1);
    return z ? std::countr_zero(z) / 8 : room;
  }
  return ::strnlen(p, room);
}

// TextLength for a field that has at least kFieldSlack readable bytes behind it, as the fields
// of the record buffers have: whole 16-byte blocks are compared, the ones behind the field
// masked off, without a branch on the field's width for fields of up to 32 bytes.
inline constexpr std::size_t kFieldSlack = 32;

[[gnu::always_inline]] inline std::size_t PaddedTextLength(const char* p, std::size_t room) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0;; i += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    std::uint64_t zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero))) |
                          static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)))
                              << 16;
    const std::size_t left = room - i;
    if (left <= 32) {
      zeros &= (std::uint64_t{1} << left) - 1;
      return zeros != 0 ? i + static_cast<std::size_t>(std::countr_zero(zeros)) : room;
    }
    if (zeros != 0) return i + static_cast<std::size_t>(std::countr_zero(zeros));
    if (left >= kWideField + 32) return i + 32 + ::strnlen(p + i + 32, left - 32);
  }
#else
  return TextLength(p, room, room + kFieldSlack);
#endif
}

// The text of the field at `position` (at least 0) of `width` bytes in a record of `length`
// usable bytes, of which the byte behind the last can be read as well: the field's bytes up to
// the first zero byte, within the record only; empty when the field lies behind its end.
[[gnu::always_inline]] inline std::string_view FieldText(const char* record, std::size_t length,
                                                         int position, int width) {
  const auto at = static_cast<std::size_t>(position);
  if (at >= length) return {};
  std::size_t room = static_cast<std::size_t>(width);
  if (room > length - at) room = length - at;
  return {record + at, TextLength(record + at, room, length + 1 - at)};
}

}  // namespace idoc_text
