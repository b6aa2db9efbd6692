#include "platform/win/process_start.h"

#include <errno.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

extern char** environ;

namespace win {

int StartDetachedProcess(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // posix_spawn, not posix_spawnp: the path is taken as given. glibc reports a failed exec
  // (missing file, no execute right, not a program) as the result, so "could not start" is
  // known here and not only in the child.
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return rc;

  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs and is reaped by init once this process ends.
  }
  return 0;
}

}  // namespace win
