// Runs a program with posix_spawn (no shell, no PATH search) and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace idocbarge::testing {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `path` with `args` (without the program name) and the environment `env` ("NAME=value"
// strings, nothing else inherited) until it exits; its working directory is `dir`.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& dir);

}  // namespace idocbarge::testing
