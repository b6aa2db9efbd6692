// Connect strings of any content: the parser either accepts them or names what is wrong with a
// message made of its own words and key names, never of the input's other bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classic_rfc/connect_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  classic_rfc::ConnectParams params;
  std::string error;
  if (classic_rfc::ParseConnectString(text, &params, &error)) return 0;
  // Every message is ASCII letters, digits, blanks and a few punctuation marks of our own.
  for (char c : error) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == ' ' || c == ':' || c == '\'' || c == '=' ||
                         c == ',';
    if (!allowed) __builtin_trap();
  }
  return 0;
}
