// Test support: a program started as a user or an installer starts it (posix_spawn, no shell, no
// PATH search), its standard output and standard error read as they come, so that a test can
// wait for a text without sleeping, and its exit status. Every wait has a bound.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace win_test {

// Generous bounds for waits that normally end within milliseconds, and for whole runs.
inline constexpr int kWaitMs = 20000;
inline constexpr int kRunMs = 120000;

struct ProcessOptions {
  std::vector<std::string> args = {};  // after the program's name
  std::string cwd = {};                // the working directory; this process's when empty
  // Exactly this environment ("NAME=value" strings); this process's when none.
  std::optional<std::vector<std::string>> env = std::nullopt;
  // Fed to standard input, which is then closed; /dev/null when none.
  std::optional<std::string> input = std::nullopt;
  // Standard output is a pipe whose reading end is closed at once, so every write to it fails
  // with EPIPE (and would raise SIGPIPE).
  bool stdout_closed = false;
};

// The program gets SIGPIPE's default action whatever this process does with it. One thread
// uses the object; it reads the streams on a thread of its own.
class TestProcess {
 public:
  TestProcess(const std::string& program, ProcessOptions options);
  // Stops the program if it still runs: SIGTERM, then SIGKILL if it does not end. Then stops
  // reading and feeding its streams, which a process it left behind may hold for ever.
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until standard output (error) holds `text` at least `count` times; false after
  // `timeout_ms`.
  bool WaitForOut(const std::string& text, int count = 1, int timeout_ms = kWaitMs);
  bool WaitForErr(const std::string& text, int count = 1, int timeout_ms = kWaitMs);

  // Everything read so far.
  std::string Out();
  std::string Err();

  // True while the program has not ended; never waits.
  bool IsRunning();

  // Waits until the program has ended and both its streams have reached their end; its exit
  // status, 128 + the signal that ended it, or -1 after `timeout_ms` (the program then still
  // runs, or a process it started still holds a stream).
  int Wait(int timeout_ms = kWaitMs);

  // The two halves of Wait: the program's end alone (its status, or -1 after `timeout_ms`),
  // and the end of both streams alone (false after `timeout_ms`).
  int WaitForExit(int timeout_ms = kWaitMs);
  bool WaitForStreamsClosed(int timeout_ms = kWaitMs);

  // Ends the program with SIGKILL and reaps it; its status as Wait gives it.
  int Kill();

 private:
  void ReadStreams();
  void Feed(std::string input);
  bool WaitFor(const std::string* stream, const std::string& text, int count, int timeout_ms);
  void Reap(int options);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;
  int stop_fds_[2] = {-1, -1};  // readable once the reader and the feeder are to stop
  std::thread reader_;
  std::thread feeder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool streams_closed_ = false;
};

// How a program run to its end went: its exit status (128 + the signal that ended it, -1 when
// it could not be started or ran past its time limit and was killed), and what it wrote.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts `program` and waits for it to end, at most `timeout_ms`.
ProgramRun RunProgram(const std::string& program, ProcessOptions options, int timeout_ms = kRunMs);

// Occurrences of `text` in `in`.
int CountOf(const std::string& in, const std::string& text);

}  // namespace win_test
