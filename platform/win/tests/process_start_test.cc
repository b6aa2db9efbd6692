/*
 * Tests how win starts programs, using a recorder program and /bin/sh scripts. The recorder writes
 * its arguments, working directory and open descriptors to PROGRAM.args. StartDetachedProcess must
 * pass arguments verbatim and give only /dev/null on descriptors 0 to 2. RunProcessWithTimeLimit
 * also adds a result pipe on descriptor 3, reports exit, signal or timeout, and keeps at most its
 * byte limit. Both return start failures as an errno.
 */
#include "platform/win/process_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win/tests/scratch.h"

namespace {

using Outcome = win::ProcessRun::Outcome;

// The recorder's descriptor listing when the program holds only descriptors 0 to 2, each on
// /dev/null.
constexpr char kDevNullDescriptors[] = "fd 0: /dev/null\nfd 1: /dev/null\nfd 2: /dev/null\n";

// The process id a script wrote to `path`, or 0 when it wrote none.
pid_t ReadPid(const std::string& path) {
  // atoi gives 0 for an empty or unreadable file, which callers rule out with ASSERT_GT.
  return static_cast<pid_t>(std::atoi(win_test::ReadFile(path).c_str()));
}

// An inheritable pipe, the kind of descriptor a caller capturing our output hands us.
class OpenPipe {
 public:
  // Both ends stay open for the object's lifetime, so a program that inherited either one would
  // list an extra descriptor.
  OpenPipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~OpenPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  OpenPipe(const OpenPipe&) = delete;
  OpenPipe& operator=(const OpenPipe&) = delete;

 private:
  int fds_[2] = {-1, -1};
};

TEST(StartDetachedProcess, PassesArgumentsLiterallyAndNoDescriptorButDevNull) {
  win_test::ScratchDir dir;
  // A program path with a blank must not be split into words.
  const std::string program = dir / "with blank";
  ASSERT_TRUE(win_test::CopyFile(ARGS_RECORDER, program));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const OpenPipe inheritable;

  // Shell metacharacters and an empty argument must arrive unchanged, one per line in the record;
  // 0 means the start succeeded.
  ASSERT_EQ(win::StartDetachedProcess(program, {"-regserver", "$(touch x); *", ""}), 0);
  // The program runs detached, so the test polls for its record instead of waiting for it to exit.
  ASSERT_TRUE(win_test::WaitForFile(program + ".args"));
  EXPECT_EQ(win_test::ReadFile(program + ".args"),
            "-regserver\n$(touch x); *\n\ncwd: " + std::string(cwd) + "\n" + kDevNullDescriptors);
}

TEST(StartDetachedProcess, ReportsWhyAProgramCouldNotStart) {
  win_test::ScratchDir dir;
  ASSERT_TRUE(win_test::WriteFile(dir / "plain.EXE", "not a program\n"));
  ASSERT_TRUE(win_test::WriteFile(dir / "junk.EXE", "MZ\x90 not a program either\n"));
  ASSERT_EQ(::chmod((dir / "junk.EXE").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.EXE").c_str(), 0755), 0);
  const struct {
    std::string path;
    int error;
  } kCases[] = {
      {dir / "missing.EXE", ENOENT},
      {dir / "plain.EXE", EACCES},  // no execute right, even for root
      {dir / "junk.EXE", ENOEXEC},  // never handed to a shell as a script
      {dir.path(), EACCES},
      {dir / "fifo.EXE", EACCES},  // refused, never opened
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(win::StartDetachedProcess(c.path, {"-regserver"}), c.error);
    // Both entry points must give the same errno: the detached start as its return value, the
    // timed run in code.
    EXPECT_EQ(win::RunProcessWithTimeLimit(c.path, {}, 10000, 16).code, c.error);
  }
}

// The shell is the program here, so each case says what the child does in its own words.
TEST(RunProcessWithTimeLimit, TellsHowTheProgramEndedAndWhatItHandedBack) {
  const struct {
    const char* what;
    const char* script;
    Outcome outcome;
    int code;
    const char* result;
    // result_size_bytes counts every byte written to descriptor 3, while result keeps at most the
    // limit passed last: 19 bytes written, 16 kept.
    std::size_t result_size_bytes;
  } kCases[] = {
      {"result then exit", "printf 'hr=1' >&3; exit 0", Outcome::kExited, 0, "hr=1", 4},
      {"exit status kept", "exit 7", Outcome::kExited, 7, "", 0},
      {"killed by a signal", "kill -SEGV $$", Outcome::kSignalled, SIGSEGV, "", 0},
      {"more than asked for is dropped", "printf '0123456789abcdefXYZ' >&3", Outcome::kExited, 0,
       "0123456789abcdef", 19},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const win::ProcessRun run =
        win::RunProcessWithTimeLimit("/bin/sh", {"-c", c.script}, 20000, 16);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.result_size_bytes, c.result_size_bytes);
  }
}

TEST(RunProcessWithTimeLimit, GivesTheProgramNoDescriptorOfOursButItsResultPipe) {
  win_test::ScratchDir dir;
  const std::string program = dir / "recorder";
  ASSERT_TRUE(win_test::CopyFile(ARGS_RECORDER, program));
  const OpenPipe inheritable;

  const win::ProcessRun run = win::RunProcessWithTimeLimit(program, {"x"}, 20000, 16);
  EXPECT_EQ(run.outcome, Outcome::kExited);
  EXPECT_EQ(run.code, 0);
  const std::string record = win_test::ReadFile(program + ".args");
  const std::string head = "x\ncwd: ";
  ASSERT_EQ(record.compare(0, head.size(), head), 0) << record;
  // Skips the cwd line, whose text depends on where the test runs.
  const std::string descriptors = record.substr(record.find('\n', head.size()) + 1);
  EXPECT_EQ(descriptors.substr(0, sizeof kDevNullDescriptors - 1), kDevNullDescriptors);
  EXPECT_EQ(descriptors.substr(sizeof kDevNullDescriptors - 1, 12), "fd 3: pipe:[");
  // Four lines mean descriptors 0 to 3 only, so the OpenPipe held by the test did not reach the
  // program.
  EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), '\n'), 4) << descriptors;
}

TEST(RunProcessWithTimeLimit, EndsWithTheProgramWhileAProcessItLeftStillHoldsThePipe) {
  win_test::ScratchDir dir;
  const std::string pid_file = dir / "holder.pid";
  // The background sleep inherits descriptor 3 and keeps the pipe open after the shell exits. The
  // run must still end when the shell does.
  const win::ProcessRun run = win::RunProcessWithTimeLimit(
      "/bin/sh", {"-c", "sleep 600 & echo $! > '" + pid_file + "'; printf hr >&3; exit 0"}, 20000,
      16);
  EXPECT_EQ(run.outcome, Outcome::kExited);
  EXPECT_EQ(run.result, "hr");
  const pid_t holder = ReadPid(pid_file);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(::kill(holder, 0), 0);  // it was still there, holding the pipe
  ::kill(holder, SIGKILL);
}

TEST(RunProcessWithTimeLimit, KillsAProgramStillRunningAtTheLimit) {
  win_test::ScratchDir dir;
  const std::string pid_file = dir / "pid";
  // exec keeps the shell's pid for sleep, so the pid written is the process that the 2000 ms limit
  // must kill.
  const win::ProcessRun run = win::RunProcessWithTimeLimit(
      "/bin/sh", {"-c", "echo $$ > '" + pid_file + "'; printf partial >&3; exec sleep 600"}, 2000,
      64);
  EXPECT_EQ(run.outcome, Outcome::kTimedOut);
  // Killed and reaped: the id names no process of ours any more.
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  // Signal 0 only probes. ESRCH means no such process, not even a zombie, so the process was also
  // reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
