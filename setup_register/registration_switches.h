// The switches the installer starts kitbinder with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kitbinder {

struct RegistrationSwitches {
  bool register_only = false;  // -Z
  bool client = false;         // -C
  bool server = false;         // -U
  bool server_pair = false;    // -P
  int edition = 0;             // 1 for -Server, 2 for -Vantrope
  std::string install_path;    // -Path
  std::string system_path;     // -WinSysPath
};

// Index in `args` of the first argument after the program's own (args[0]) that is exactly
// `name`, case and all; 0 when there is none. "-Path" does not give "-P".
std::size_t FindSwitch(const std::vector<std::string>& args, std::string_view name);

// The value of the switch at `index`: the next argument, or empty when the switch is the last.
// A value that opens with a double quote is the text up to the closing quote, empty when
// there is none.
std::string SwitchValue(const std::vector<std::string>& args, std::size_t index);

// `dir` made absolute against `start_dir`. An empty directory stays empty: its files are then
// looked for in the root.
std::string AbsoluteDirectory(const std::string& dir, const std::string& start_dir);

// Reads the switches from `args` (args[0] is the program). Nothing when an edition switch,
// -Path or -WinSysPath is missing. Relative directories are made absolute against
// `start_dir`, the working directory at start-up, because registration changes it.
std::optional<RegistrationSwitches> ReadSwitches(const std::vector<std::string>& args,
                                                 const std::string& start_dir);

}  // namespace kitbinder
