#include "audit_loader/command_line.h"

#include <cstring>

namespace msgcatalog {

bool g_bSilent = false;
bool g_bHaveCredentials = false;

namespace {

// Only the space character counts as a blank.
std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The text from `offset` on; empty when `offset` lies past the end.
std::string_view From(std::string_view text, std::size_t offset) {
  return offset >= text.size() ? std::string_view() : text.substr(offset);
}

}  // namespace

bool ParseCommandLine(std::string_view line, CommandLineValues* values) {
  const char* const line_start = line.data();
  values->password_offset = std::string::npos;
  if (line.starts_with("-s")) {
    g_bSilent = true;
    line = From(line, 3);  // the switch and the character behind it
  }

  // Only these two spellings of the extension end the path; the upper-case one wins.
  std::size_t extension = line.find(".XML");
  if (extension == std::string_view::npos) extension = line.find(".xml");
  if (extension == std::string_view::npos) return false;
  const std::string_view path = TrimLeft(line.substr(0, extension + 4));
  if (path.size() > kMaxPathLength) return false;
  values->path = path;

  // The extension and one separating character lie before the rest.
  const std::string_view rest = From(line, extension + 5);
  const std::size_t user_marker = rest.find("-u");
  const std::string_view dsn = TrimLeft(TrimRight(rest.substr(0, user_marker)));
  if (dsn.size() > kMaxValueLength) return false;
  values->dsn = dsn;

  const std::size_t password_marker = rest.find("-p");
  if (user_marker == std::string_view::npos && password_marker == std::string_view::npos) {
    g_bHaveCredentials = false;
    values->user_id.clear();
    values->password.clear();
    return true;
  }
  // Both markers, in the order of the usage text.
  if (user_marker == std::string_view::npos || password_marker == std::string_view::npos ||
      password_marker < user_marker) {
    return false;
  }
  const std::string_view login = From(rest, user_marker + 3);
  const std::size_t password_start = login.find("-p");
  if (password_start == std::string_view::npos) return false;
  const std::string_view user_id = TrimLeft(TrimRight(login.substr(0, password_start)));
  const std::string_view password = TrimLeft(TrimRight(From(login, password_start + 3)));
  if (user_id.size() > kMaxValueLength || password.size() > kMaxValueLength) return false;
  values->user_id = user_id;
  values->password = password;
  values->password_offset =
      static_cast<std::size_t>(login.data() - line_start) + password_start + 2;
  g_bHaveCredentials = true;
  return true;
}

// volatile: the stores must happen although nothing reads the bytes again.
void WipeArgumentsFrom(int argc, char** argv, std::size_t offset) {
  std::size_t start = 0;  // where argv[i] begins in the line
  for (int i = 1; i < argc; ++i) {
    const std::size_t length = std::strlen(argv[i]);
    for (std::size_t k = offset > start ? offset - start : 0; k < length; ++k) {
      static_cast<volatile char*>(argv[i])[k] = '\0';
    }
    start += length + 1;  // and the blank that joins it to the next
  }
}

}  // namespace msgcatalog
