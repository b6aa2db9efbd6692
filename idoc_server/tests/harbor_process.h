// Test support: the real idocharbor binary started in a directory of its own, with its standard
// output and standard error read as they come, so a test can wait for a text without sleeping.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harbor_test {

// Generous bounds for waits that normally end within milliseconds.
inline constexpr int kWaitMs = 20000;

class HarborProcess {
 public:
  // Starts `binary` with `args` (argv[0] is the binary) in the directory `cwd`, no shell. With
  // `stdout_closed` its standard output is a pipe whose reading end is closed at once, so every
  // write to it fails with EPIPE (and would raise SIGPIPE).
  HarborProcess(const std::string& binary, const std::vector<std::string>& args,
                const std::string& cwd, bool stdout_closed = false);
  // Stops the process if it still runs: SIGTERM, then SIGKILL if it does not end.
  ~HarborProcess();
  HarborProcess(const HarborProcess&) = delete;
  HarborProcess& operator=(const HarborProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until standard output holds `text` at least `count` times; false after `timeout_ms`.
  bool WaitForOut(const std::string& text, int count = 1, int timeout_ms = kWaitMs);
  bool WaitForErr(const std::string& text, int count = 1, int timeout_ms = kWaitMs);

  // Everything read so far.
  std::string Out();
  std::string Err();

  // Waits until the process has ended and closed both streams; its exit status, 128 + the
  // signal that ended it, or -1 after `timeout_ms` (the process then still runs).
  int Wait(int timeout_ms = kWaitMs);

 private:
  void ReadStreams();
  bool WaitFor(const std::string* stream, const std::string& text, int count, int timeout_ms);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool streams_closed_ = false;
};

// Occurrences of `text` in `in`.
int CountOf(const std::string& in, const std::string& text);

}  // namespace harbor_test
