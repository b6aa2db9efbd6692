/*
 * Spawns the server with its standard output and error on pipes, and a reader thread appends both
 * streams to strings under one mutex, waking waiters through one condition variable. WaitForOut
 * and WaitForErr block until a text has appeared often enough; Wait blocks until both pipes reach
 * end of file and only then reaps the child. The destructor stops a child that still runs before
 * it joins the reader, since the reader ends only when the pipes close.
 */
#include "idoc_server/tests/harbor_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace harbor_test {

int CountOf(const std::string& in, const std::string& text) {
  int count = 0;
  // Overlapping matches count, because the search resumes one past each match: "aa" in "aaa"
  // counts 2.
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) {
    ++count;
  }
  return count;
}

HarborProcess::HarborProcess(const std::string& binary, const std::vector<std::string>& args,
                             const std::string& cwd, bool stdout_closed) {
  int out[2], err[2];
  // All ends are close-on-exec; the child keeps only the dup2 copies on 1 and 2. On a pipe failure
  // pid_ stays -1 and no reader starts.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> storage = {binary};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // On a spawn failure pid_ stays -1, yet the reader still runs and ends at once, since the parent
  // closes the write ends below.
  if (::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  // With the read end closed the child's stdout pipe has no reader, so its writes fail with EPIPE.
  if (stdout_closed) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
  reader_ = std::thread([this] { ReadStreams(); });
}

HarborProcess::~HarborProcess() {
  // A stop signal first, so that even a failed test leaves no stop event behind.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    // A child that ignores SIGTERM for 5 seconds is killed and reaped, so no process outlives the
    // test.
    if (Wait(5000) < 0) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
  }
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void HarborProcess::ReadStreams() {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* targets[2] = {&out_, &err_};
  // The loop ends once every open stream has reached end of file or an error.
  int open = (out_fd_ >= 0) + (err_fd_ >= 0);
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // End of file or a read error closes this stream for the reader; the other one is still
        // read.
        fds[i].fd = -1;  // poll ignores it from now on
        --open;
        continue;
      }
      std::lock_guard lock(mutex_);
      targets[i]->append(buf, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  streams_closed_ = true;
  changed_.notify_all();
}

bool HarborProcess::WaitFor(const std::string* stream, const std::string& text, int count,
                            int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return CountOf(*stream, text) >= count; });
}

bool HarborProcess::WaitForOut(const std::string& text, int count, int timeout_ms) {
  return WaitFor(&out_, text, count, timeout_ms);
}

bool HarborProcess::WaitForErr(const std::string& text, int count, int timeout_ms) {
  return WaitFor(&err_, text, count, timeout_ms);
}

std::string HarborProcess::Out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string HarborProcess::Err() {
  std::lock_guard lock(mutex_);
  return err_;
}

int HarborProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  // A reaped child answers from status_, since waitpid would fail on the second call.
  if (reaped_) return status_;
  {
    // The streams close when the process ends, so this waits without polling.
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return streams_closed_; })) {
      return -1;
    }
  }
  int status = 0;
  // Reaped only after end of file on both pipes, so Out and Err already hold everything the child
  // wrote.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  reaped_ = true;
  // Example: a child ended by SIGKILL (9) gives 137; exit(1) gives 1.
  status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return status_;
}

}  // namespace harbor_test
