// Big-endian integers and length-prefixed strings: the primitives every frame is built from.
// Parsers take the remaining input and consume from its front; on failure they consume nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rfc_wire {

void PutU16(std::string* out, std::uint16_t value);
void PutU32(std::string* out, std::uint32_t value);
// A u32 byte count, then the bytes. The caller keeps `value` under 4 GiB.
void PutString(std::string* out, std::string_view value);

// Writes `value` big-endian into 4 bytes at `at`. Inline: rows are walked cell by cell.
inline void StoreU32(char* at, std::uint32_t value) {
  at[0] = static_cast<char>(value >> 24);
  at[1] = static_cast<char>((value >> 16) & 0xFF);
  at[2] = static_cast<char>((value >> 8) & 0xFF);
  at[3] = static_cast<char>(value & 0xFF);
}

inline std::uint32_t LoadU32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

bool GetU16(std::string_view* in, std::uint16_t* value);
bool GetU32(std::string_view* in, std::uint32_t* value);
// Takes a u32 count and that many bytes; `value` views into the input.
bool GetString(std::string_view* in, std::string_view* value);

}  // namespace rfc_wire
