// Test support: a forked child process running a function, with two one-byte handshakes so a
// test can stop the child at a chosen point ("ready"), act on it from outside (kill it, or
// compete with it), and let it go on ("go"). The child never returns into the test framework.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace win_test {

class Child {
 public:
  // Forks; the child runs `body(child)` and _exits with its result (an int from 0 to 255), or
  // with 125 when it throws.
  explicit Child(const std::function<int(Child&)>& body) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(go_[1]);
      int status = 125;  // an exception must not unwind into the test framework's copy
      try {
        status = body(*this);
      } catch (...) {
      }
      ::_exit(status);
    }
    ::close(ready_[1]);
    ::close(go_[0]);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
    ::close(ready_[0]);
    ::close(go_[1]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // In the child.
  void SignalReady() { (void)!::write(ready_[1], "r", 1); }
  void WaitGo() {
    char c;
    (void)!::read(go_[0], &c, 1);  // returns also when the parent closes its end
  }

  // In the parent. WaitReady is false when the child ended without signalling.
  bool WaitReady() {
    char c;
    return ::read(ready_[0], &c, 1) == 1;
  }
  void SignalGo() { (void)!::write(go_[1], "g", 1); }
  // Kills the child at once and reaps it; 128 + SIGKILL unless it had ended before.
  int KillAndWait() {
    ::kill(pid_, SIGKILL);
    return Wait();
  }
  // The child's exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    reaped_ = true;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

}  // namespace win_test
