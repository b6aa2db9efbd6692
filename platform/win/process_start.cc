#include "platform/win/process_start.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/files/unique_fd.h"

extern char** environ;

namespace win {

namespace {

// Starts `path` with /dev/null on 0-2 and, when `result_fd` is not -1, that descriptor as
// kResultDescriptor; every other descriptor of ours is closed in the child. Returns 0 or the
// errno of the failed start.
// Precondition: result_fd, when given, is above kResultDescriptor, so placing it cannot
// overwrite a descriptor that a later action still needs.
int Spawn(const std::string& path, const std::vector<std::string>& args, int result_fd,
          pid_t* pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  int rc = ::posix_spawn_file_actions_init(&actions);
  if (rc != 0) return rc;
  int first_closed = 3;
  if (result_fd >= 0) {
    rc = ::posix_spawn_file_actions_adddup2(&actions, result_fd, kResultDescriptor);
    first_closed = kResultDescriptor + 1;
  }
  for (int fd = 0; rc == 0 && fd <= 2; ++fd)
    rc = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
  // posix_spawn, not posix_spawnp: the path is taken as given. glibc reports a failed exec
  // (missing file, no execute right, not a program) as the result, so "could not start" is
  // known here and not only in the child.
  if (rc == 0) rc = ::posix_spawn(pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

void ReapBlocking(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Reads what is there without blocking, keeping up to `max_bytes` in run->result. False once
// the pipe has reached its end or failed, so it is not polled again.
bool ReadAvailable(int fd, std::size_t max_bytes, ProcessRun* run) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      const std::size_t room = max_bytes - std::min(max_bytes, run->result.size());
      run->result.append(buf, std::min(room, got));
      run->result_size_bytes += got;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// A descriptor that becomes readable when `pid` ends, or -1 where the kernel has none; the
// wait then falls back to short polls.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

int StartDetachedProcess(const std::string& path, const std::vector<std::string>& args) {
  pid_t pid = 0;
  const int rc = Spawn(path, args, -1, &pid);
  if (rc != 0) return rc;

  try {
    std::thread([pid] {
      int status = 0;
      ReapBlocking(pid, &status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs and is reaped by init once this process ends.
  }
  return 0;
}

ProcessRun RunProcessWithTimeLimit(const std::string& path, const std::vector<std::string>& args,
                                   int time_limit_ms, std::size_t max_result_bytes) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
  ProcessRun run;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    run.code = errno;
    return run;
  }
  platform::UniqueFd read_end(ends[0]);
  platform::UniqueFd write_end(ends[1]);
  // Above the descriptors the child's set-up places, whatever this process had open; the copy
  // takes the place (and closes) the end it was made from.
  write_end.Reset(::fcntl(ends[1], F_DUPFD_CLOEXEC, kResultDescriptor + 1));
  if (write_end.get() < 0 || ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0) {
    run.code = errno;
    return run;
  }

  pid_t pid = 0;
  const int rc = Spawn(path, args, write_end.get(), &pid);
  write_end.Reset();  // the child's copy is the only one: its end is the pipe's end
  if (rc != 0) {
    run.code = rc;
    return run;
  }

  const platform::UniqueFd process(OpenProcessDescriptor(pid));
  constexpr int kFallbackSlice_ms = 20;
  bool is_pipe_open = true;
  int status = 0;
  for (;;) {
    // The pipe is not enough to tell the end: a process the program left behind may hold it.
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) break;
    if (reaped < 0 && errno == ECHILD) {
      // Reaped behind our back (SIGCHLD ignored): it has ended, how is unknown, so it counts
      // as an abnormal end, by no particular signal.
      if (is_pipe_open) (void)ReadAvailable(read_end.get(), max_result_bytes, &run);
      run.outcome = ProcessRun::Outcome::kSignalled;
      return run;
    }

    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      ::kill(pid, SIGKILL);  // not reaped yet, so the id is still this child's
      ReapBlocking(pid, &status);
      run.outcome = ProcessRun::Outcome::kTimedOut;
      return run;
    }
    pollfd waits[2];
    nfds_t count = 0;
    if (is_pipe_open) waits[count++] = {read_end.get(), POLLIN, 0};
    if (process.get() >= 0) waits[count++] = {process.get(), POLLIN, 0};
    const auto wait_ms = static_cast<int>(
        process.get() >= 0 ? remaining.count()
                           : std::min<std::int64_t>(remaining.count(), kFallbackSlice_ms));
    (void)::poll(waits, count, wait_ms);  // an interruption only means looking again
    if (is_pipe_open) is_pipe_open = ReadAvailable(read_end.get(), max_result_bytes, &run);
  }
  // All it wrote before it ended is in the pipe now.
  if (is_pipe_open) (void)ReadAvailable(read_end.get(), max_result_bytes, &run);
  if (WIFEXITED(status)) {
    run.outcome = ProcessRun::Outcome::kExited;
    run.code = WEXITSTATUS(status);
  } else {
    run.outcome = ProcessRun::Outcome::kSignalled;
    run.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return run;
}

}  // namespace win
