// The loader's command line: the definition file path, the data source name and an optional
// login, with "-s" at the very start for a silent run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace msgcatalog {

// Set by ParseCommandLine: the run shows no progress window and no success box.
extern bool g_bSilent;
// Set by ParseCommandLine: the line gave both a user ID and a password.
extern bool g_bHaveCredentials;

// What the values may hold at most, in bytes; a longer value makes the line invalid.
constexpr std::size_t kMaxPathLength = 259;
constexpr std::size_t kMaxValueLength = 31;  // data source name, user ID, password

struct CommandLineValues {
  std::string path;
  std::string dsn;
  std::string user_id;
  std::string password;
  // Where the text that holds the password begins in the line: right behind its "-p", so the
  // character the marker skips is included; it runs to the line's end. The caller wipes its
  // own copy of those bytes. npos when the line gives no login.
  std::size_t password_offset = std::string::npos;
};

// Parses `line` (the arguments joined by single blanks). True for a valid line, with `values`
// filled and both flags set; false for an invalid one (`values` is then partly filled and not
// to be used).
bool ParseCommandLine(std::string_view line, CommandLineValues* values);

// Overwrites with NULs every byte of argv[1..argc-1] that stands at or behind `offset` of the
// line those arguments make when joined by single blanks, so that the password no longer shows
// in /proc/PID/cmdline.
void WipeArgumentsFrom(int argc, char** argv, std::size_t offset);

}  // namespace msgcatalog
