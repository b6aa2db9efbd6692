// Starting other programs: without a shell, without a PATH search, and without handing them
// any descriptor of ours but /dev/null on 0-2, so a child never holds a pipe of our caller's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace win {

// Starts the program at `path` with the argument vector {path, args...}: nothing in `path` or
// `args` is interpreted. The child gets this process's environment and working directory,
// /dev/null on descriptors 0, 1 and 2 and no other descriptor. The caller never waits for
// it: a detached thread reaps it when it ends, so it never lingers as a zombie, and one still
// running when this process exits carries on by itself.
// Returns 0 once the program runs, else the errno of the failed start (ENOENT, EACCES,
// ENOEXEC, ...).
int StartDetachedProcess(const std::string& path, const std::vector<std::string>& args);

// How a program run by RunProcessWithTimeLimit ended.
struct ProcessRun {
  enum class Outcome {
    kNotStarted,  // `code` is the errno of the failed start
    kExited,      // `code` is the exit status, 0 to 255
    kSignalled,   // `code` is the signal that ended it
    kTimedOut,    // still running at the time limit; it was killed with SIGKILL and reaped
  };
  Outcome outcome = Outcome::kNotStarted;
  int code = 0;
  // What the program wrote to its result descriptor, cut to the first max_result_bytes;
  // result_size_bytes counts all it wrote.
  std::string result;
  std::size_t result_size_bytes = 0;
};

// The descriptor on which a program run by RunProcessWithTimeLimit hands back its result.
constexpr int kResultDescriptor = 3;

// Runs the program at `path` as StartDetachedProcess starts it, plus the write end of a pipe
// on kResultDescriptor, and waits for it to end, at most `time_limit_ms` from the start: a
// program still running then is killed and reaped. Keeps the first `max_result_bytes` that it
// writes to the pipe; the rest is read and dropped, so a program that writes more is never
// held up by a full pipe. The wait ends when the program ends, also when a process it left
// behind still holds the pipe. Blocks the calling thread; any thread may call it.
ProcessRun RunProcessWithTimeLimit(const std::string& path, const std::vector<std::string>& args,
                                   int time_limit_ms, std::size_t max_result_bytes);

}  // namespace win
