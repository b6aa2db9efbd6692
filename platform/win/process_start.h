// Starting another program without waiting for it.
#pragma once

#include <string>
#include <vector>

namespace win {

// Starts the program at `path` with the argument vector {path, args...}: no shell and no PATH
// search, so nothing in `path` or `args` is interpreted. The child gets this process's
// environment and inheritable descriptors. The caller never waits for it: a detached thread
// reaps it when it ends, so it never lingers as a zombie, and one still running when this
// process exits carries on by itself.
// Returns 0 once the program runs, else the errno of the failed start (ENOENT, EACCES,
// ENOEXEC, ...).
int StartDetachedProcess(const std::string& path, const std::vector<std::string>& args);

}  // namespace win
