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

// Writes `value` big-endian into 4 bytes at `at`.
void StoreU32(char* at, std::uint32_t value);
std::uint32_t LoadU32(const char* at);

bool GetU16(std::string_view* in, std::uint16_t* value);
bool GetU32(std::string_view* in, std::uint32_t* value);
// Takes a u32 count and that many bytes; `value` views into the input.
bool GetString(std::string_view* in, std::string_view* value);

}  // namespace rfc_wire
