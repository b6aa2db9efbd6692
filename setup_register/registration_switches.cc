/*
 * Parses the installer's command line. Each switch is found by an exact match anywhere after the
 * program name, so the order of the switches does not matter, and each directory switch takes the
 * argument after it as its value.
 */
#include "setup_register/registration_switches.h"

namespace kitbinder {

std::size_t FindSwitch(const std::vector<std::string>& args, std::string_view name) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == name) return i;
  }
  return 0;
}

std::string SwitchValue(const std::vector<std::string>& args, std::size_t index) {
  if (index + 1 >= args.size()) return {};
  // The next argument is taken whatever it is. With "-Path -C" the path is "-C", and -C still
  // counts as the client switch.
  const std::string& value = args[index + 1];
  // Only a leading quote is special. An unquoted value such as "my install" is taken whole, spaces
  // included.
  if (value.empty() || value.front() != '"') return value;
  const std::size_t close = value.find('"', 1);
  if (close == std::string::npos) return {};
  // Text after the closing quote is dropped; "\"a b\"c" gives "a b".
  return value.substr(1, close - 1);
}

std::string AbsoluteDirectory(const std::string& dir, const std::string& start_dir) {
  // An absolute or empty dir is kept as given; with no start directory, a relative dir stays
  // relative.
  if (dir.empty() || dir.front() == '/' || start_dir.empty()) return dir;
  // Avoids a doubled slash when starting from the root: "/" and "install" give "/install".
  if (start_dir.back() == '/') return start_dir + dir;
  return start_dir + "/" + dir;
}

std::optional<RegistrationSwitches> ReadSwitches(const std::vector<std::string>& args,
                                                 const std::string& start_dir) {
  RegistrationSwitches s;
  s.register_only = FindSwitch(args, "-Z") != 0;
  s.client = FindSwitch(args, "-C") != 0;
  s.server = FindSwitch(args, "-U") != 0;
  s.server_pair = FindSwitch(args, "-P") != 0;

  // -Server wins when both edition switches are given.
  if (FindSwitch(args, "-Server") != 0) {
    s.edition = 1;
  } else if (FindSwitch(args, "-Vantrope") != 0) {
    s.edition = 2;
  } else {
    return std::nullopt;
  }

  const std::size_t path = FindSwitch(args, "-Path");
  if (path == 0) return std::nullopt;
  s.install_path = AbsoluteDirectory(SwitchValue(args, path), start_dir);

  const std::size_t system_path = FindSwitch(args, "-WinSysPath");
  if (system_path == 0) return std::nullopt;
  s.system_path = AbsoluteDirectory(SwitchValue(args, system_path), start_dir);
  return s;
}

}  // namespace kitbinder
