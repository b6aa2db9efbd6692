/*
 * Appends big-endian integers and length-prefixed strings to a string, and reads them back off the
 * front of a view. Each Get advances the view only on success; GetString reads into a copy that is
 * stored back only at the end.
 */
#include "platform/rfc_wire/byte_codec.h"

namespace rfc_wire {

void PutU16(std::string* out, std::uint16_t value) {
  // High byte first: 0x1234 becomes 0x12, 0x34.
  out->push_back(static_cast<char>(value >> 8));
  out->push_back(static_cast<char>(value & 0xFF));
}

void PutU32(std::string* out, std::uint32_t value) {
  char bytes[4];
  StoreU32(bytes, value);
  out->append(bytes, 4);
}

void PutString(std::string* out, std::string_view value) {
  PutU32(out, static_cast<std::uint32_t>(value.size()));
  out->append(value);
}

bool GetU16(std::string_view* in, std::uint16_t* value) {
  if (in->size() < 2) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(in->data());
  *value = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  in->remove_prefix(2);
  return true;
}

bool GetU32(std::string_view* in, std::uint32_t* value) {
  if (in->size() < 4) return false;
  *value = LoadU32(in->data());
  in->remove_prefix(4);
  return true;
}

bool GetString(std::string_view* in, std::string_view* value) {
  std::string_view rest = *in;
  std::uint32_t size = 0;
  // A count of 5 with 3 bytes left fails here, leaving *in untouched.
  if (!GetU32(&rest, &size) || rest.size() < size) return false;
  *value = rest.substr(0, size);
  rest.remove_prefix(size);
  *in = rest;
  return true;
}

}  // namespace rfc_wire
