/*
 * Runs a program through posix_spawn with its standard output and error on pipes. A reader thread
 * drains those pipes into out_ and err_, and an optional feeder thread writes the given input to
 * the program's standard input. Both threads block in poll together with stop_fds_[0], and the
 * destructor closes the write end of that pipe to wake them, even while another process holds the
 * program's pipes. Waiters sleep on changed_ under mutex_; the reader signals it on each chunk and
 * once the streams end. The program's end is seen through waitpid, with a pidfd where the kernel
 * gives one, and Wait puts stream end and exit under one deadline.
 */
#include "platform/win/tests/test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

extern char** environ;

namespace win_test {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into `strings`, which must outlive the result and not be resized; the
// trailing null ends the argv or envp list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Example: a program ended by SIGKILL (9) gives 137, and exit(3) gives 3.
int StatusOf(int wstatus) {
  return WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
}

// Clamped at 0 so that a passed deadline never gives poll a negative timeout, which would mean
// waiting for ever.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Each search starts one past the last hit, so overlapping hits count: "aa" in "aaa" gives 2. An
// empty text is found at every position up to the end, giving in.size() + 1.
int CountOf(const std::string& in, const std::string& text) {
  int count = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) {
    ++count;
  }
  return count;
}

TestProcess::TestProcess(const std::string& program, ProcessOptions options) {
  int out[2], err[2], in[2] = {-1, -1};
  // Every early return leaves pid_ at -1, so started() is false; the destructor closes the stop
  // pipe if it was made.
  if (::pipe2(stop_fds_, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0 || (options.input && ::pipe2(in, O_CLOEXEC) != 0)) {
    for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets the write ends as its fds 1 and 2; dup2 clears close-on-exec on the copies,
  // while the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (options.input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    // Without input the child reads end of file at once instead of sharing this process's standard
    // input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // A test that ignores SIGPIPE (to feed a pipe) must not hand that on.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // setsigdefault takes effect only with the POSIX_SPAWN_SETSIGDEF flag set.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp;
  if (options.env) envp = Pointers(*options.env);
  pid_t pid = -1;
  // The program path is used as given, with no PATH search. On failure pid_ stays -1, but the
  // reader still starts and sees end of file once the write ends close below.
  if (::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                    options.env ? envp.data() : environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  // The child still holds a write end, but with no reader its writes fail with EPIPE. The reader
  // then polls a negative fd, which poll skips.
  if (options.stdout_closed) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
  if (options.input) {
    ::close(in[0]);
    in_fd_ = in[1];
    ::fcntl(in_fd_, F_SETFL, O_NONBLOCK);  // the feeder waits in poll, where a stop reaches it
    // The input moves into the thread, so it lives for as long as the feed runs.
    feeder_ = std::thread([this, input = std::move(*options.input)] { Feed(input); });
  }
  // Started last, after every fd that it polls is settled.
  reader_ = std::thread([this] { ReadStreams(); });
}

TestProcess::~TestProcess() {
  // A stop signal first, so that a program that cleans up on one (a server's stop event) can.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    // -1 after 5 s, for instance when a program ignores SIGTERM or a process it left holds the
    // pipes, leads to SIGKILL and a further Wait.
    if (Wait(5000) < 0) (void)Kill();
  }
  // Closing the write end makes stop_fds_[0] readable for both threads, so the joins below cannot
  // hang on pipes that another process holds.
  if (stop_fds_[1] >= 0) ::close(stop_fds_[1]);
  if (feeder_.joinable()) feeder_.join();
  if (reader_.joinable()) reader_.join();
  // The feeder closes in_fd_ itself, so it is not closed here.
  for (const int fd : {out_fd_, err_fd_, stop_fds_[0]}) {
    if (fd >= 0) ::close(fd);
  }
}

void TestProcess::Feed(std::string input) {
  // A program that ends before it has read everything gives EPIPE, not a dead test.
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view rest = input;
  while (!rest.empty()) {
    // Polling the stop pipe too lets the destructor end a feed that the program neither reads nor
    // ends.
    pollfd fds[2] = {{in_fd_, POLLOUT, 0}, {stop_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    // in_fd_ is non-blocking, so a write takes what fits and returns its count; the rest waits for
    // the next round.
    const ssize_t n = ::write(in_fd_, rest.data(), rest.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EPIPE once the program has closed its input, or any other error, ends the feed. The close
    // below then gives the program end of file.
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in_fd_);
}

void TestProcess::ReadStreams() {
  // A negative fd, from a closed standard output, is skipped by poll and not counted in open.
  pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
  std::string* targets[2] = {&out_, &err_};
  int open = (out_fd_ >= 0) + (err_fd_ >= 0);
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop wins over any data still pending.
    if (fds[2].revents != 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // Retried on the next poll, with open unchanged.
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error retires that stream for good.
      if (n <= 0) {
        fds[i].fd = -1;  // poll ignores it from now on
        --open;
        continue;
      }
      // Appended and signalled under mutex_, so WaitFor's predicate only ever sees whole chunks.
      std::lock_guard lock(mutex_);
      targets[i]->append(buf, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }
  // Set also when the loop ends by a stop or a poll error, so WaitForStreamsClosed returns true
  // after a stop too.
  std::lock_guard lock(mutex_);
  streams_closed_ = true;
  changed_.notify_all();
}

// The predicate is checked before any sleep and after each wake, so text already there returns at
// once; a count of 0 or less is always met.
bool TestProcess::WaitFor(const std::string* stream, const std::string& text, int count,
                          int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return CountOf(*stream, text) >= count; });
}

bool TestProcess::WaitForOut(const std::string& text, int count, int timeout_ms) {
  return WaitFor(&out_, text, count, timeout_ms);
}

bool TestProcess::WaitForErr(const std::string& text, int count, int timeout_ms) {
  return WaitFor(&err_, text, count, timeout_ms);
}

// Returns a copy taken under the lock, since the reader may append at any moment.
std::string TestProcess::Out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string TestProcess::Err() {
  std::lock_guard lock(mutex_);
  return err_;
}

// With WNOHANG, waitpid gives 0 while the child runs and reaped_ stays false; it is retried only
// on EINTR. Once the child is reaped its pid may be reused, so every later call stops at the
// reaped_ check.
void TestProcess::Reap(int options) {
  if (reaped_) return;
  int wstatus = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid_, &wstatus, options)) < 0 && errno == EINTR) {
  }
  if (reaped != pid_) return;
  reaped_ = true;
  status_ = StatusOf(wstatus);
}

// False when the program never started.
bool TestProcess::IsRunning() {
  if (pid_ <= 0) return false;
  Reap(WNOHANG);
  return !reaped_;
}

int TestProcess::Wait(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The streams close when the program ends (unless it handed them on), so this waits
  // without polling; a program may close them and still run, so its end is waited for too.
  if (!WaitForStreamsClosed(timeout_ms)) return -1;
  // The exit wait gets only what the stream wait left of the one deadline.
  return WaitForExit(RemainingMs(deadline));
}

bool TestProcess::WaitForStreamsClosed(int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return streams_closed_; });
}

int TestProcess::WaitForExit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (reaped_) return status_;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Called through syscall; it gives -1 where the kernel lacks it, and the loop then falls back to
  // naps of at most 10 ms.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Reaps before the first poll, so a program that has already ended returns without waiting.
  for (Reap(WNOHANG); !reaped_; Reap(WNOHANG)) {
    const int left_ms = RemainingMs(deadline);
    if (left_ms == 0) break;
    // The pidfd becomes readable when the process ends; poll then returns and the next Reap
    // collects it.
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd < 0) {
      ::poll(nullptr, 0, std::min(left_ms, 10));  // no process descriptors: short looks
    } else {
      ::poll(&ended, 1, left_ms);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return reaped_ ? status_ : -1;
}

// No SIGKILL once the program is reaped, since its pid may belong to another process by then;
// Wait() then waits with the default bound.
int TestProcess::Kill() {
  if (pid_ <= 0) return -1;
  if (!reaped_) ::kill(pid_, SIGKILL);
  return Wait();
}

// The options move into the process, whose destructor stops the program and both threads on
// return.
ProgramRun RunProgram(const std::string& program, ProcessOptions options, int timeout_ms) {
  TestProcess process(program, std::move(options));
  ProgramRun run;
  // Not started: status stays -1, with empty output.
  if (!process.started()) return run;
  run.status = process.Wait(timeout_ms);
  // A timeout stays -1 as the status, although Kill then reaps the program.
  if (run.status < 0) (void)process.Kill();
  // Read after the kill, so output written up to the program's end is kept.
  run.out = process.Out();
  run.err = process.Err();
  return run;
}

}  // namespace win_test
