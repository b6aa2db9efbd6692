// The kitbinder binary, started as the installer starts it, over a scratch install directory
// and system directory holding real components.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"
#include "setup_register/registration_steps.h"

extern char** environ;

namespace {

using win_test::CopyFile;
using win_test::ReadFile;

using Clock = std::chrono::steady_clock;

constexpr char kEdition1Closing[] =
    "Setup: progress: 100%\n"
    "Setup: message: The TORVALE Standards Disc must be loaded in order to use Tessellink.\n"
    "Setup: message: In order to configure EMAIL notifications, you will have to configure the "
    "MAPI profile to use.  Please refer to your TORVALE documentation explaining the Server "
    "Settings User Interface and Configuring the Server to Generate EMAIL Notifications\n"
    "Setup: message: TORVALE:Server Setup is complete.\\n\\nThank you for choosing Pelborne "
    "Commerce, Inc.\n"
    "Setup: progress: closed\n";

// Long enough for a run with a library that holds out to the time limit, on a loaded machine.
constexpr int kRunTimeout_ms = 120000;

// Starts kitbinder in `cwd` with `args`, /dev/null as its input and `out_fd` and `err_fd` as
// its output and error; -1 if it could not be started.
pid_t StartKitbinder(const std::string& cwd, std::vector<std::string> args, int out_fd,
                     int err_fd) {
  args.insert(args.begin(), KITBINDER_BIN);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, KITBINDER_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status of `pid`; -1 when a signal ended it, or when it still ran after
// `timeout_ms` and was killed.
int WaitForExit(pid_t pid, int timeout_ms) {
  for (int waited_ms = 0;; waited_ms += 10) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (reaped < 0 && errno != EINTR) return -1;
    if (waited_ms >= timeout_ms) {
      ::kill(pid, SIGKILL);
      (void)::waitpid(pid, &status, 0);
      return -1;
    }
    ::poll(nullptr, 0, 10);
  }
}

// A scratch directory holding an empty install directory and an empty system directory.
struct ScratchInstall {
  ScratchInstall() {
    EXPECT_EQ(::mkdir(install.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(system.c_str(), 0755), 0);
  }
  win_test::ScratchDir scratch;
  std::string install = scratch / "install";
  std::string system = scratch / "system";
};

// What a server started with " -regserver" from `install` records: it ran there and holds
// nothing of kitbinder's but /dev/null on 0-2.
std::string StartedServerRecord(const std::string& install) {
  return "-regserver\ncwd: " + install + "\nfd 0: /dev/null\nfd 1: /dev/null\nfd 2: /dev/null\n";
}

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs kitbinder in `cwd` with `args`, its output sent to files in `scratch`.
RunResult RunKitbinder(const win_test::ScratchDir& scratch, const std::string& cwd,
                       const std::vector<std::string>& args) {
  const std::string out = scratch / "kitbinder.out";
  const std::string err = scratch / "kitbinder.err";
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  RunResult run;
  const pid_t pid = out_fd >= 0 && err_fd >= 0 ? StartKitbinder(cwd, args, out_fd, err_fd) : -1;
  ::close(out_fd);
  ::close(err_fd);
  if (pid < 0) return run;
  run.exit_status = WaitForExit(pid, kRunTimeout_ms);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

TEST(KitbinderRun, WithoutTheRequiredSwitchesEndsSilentlyHavingRegisteredNothing) {
  win_test::ScratchDir scratch;
  ASSERT_EQ(::mkdir((scratch / "install").c_str(), 0755), 0);
  ASSERT_TRUE(CopyFile(SELFREG_OK, scratch / "install/ECCORE.DLL"));
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {"-server", "-Path", "install", "-WinSysPath", "install"},
      {"-Z", "-C", "-Path", "install", "-WinSysPath", "install"},
      {"-Vantrope", "-WinSysPath", "install"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
    const RunResult run = RunKitbinder(scratch, scratch.path(), args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "install/selfreg.log"));
}

TEST(KitbinderRun, RegistersFromRelativeDirectoriesAndReportsEachFailure) {
  win_test::ScratchDir scratch;
  const std::string install = scratch / "my install";
  const std::string system = scratch / "system";
  ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(system.c_str(), 0755), 0);
  ASSERT_TRUE(CopyFile(SELFREG_OK, system + "/ATL.DLL"));
  ASSERT_TRUE(CopyFile(SELFREG_FAILURE, system + "/MFC42.DLL"));
  for (const char* name :
       {"ECCORE.DLL", "ECTRACE.DLL", "ECCONFIG.DLL", "ECSEGMNT.DLL", "ECSTORE.DLL", "ECQUEUPS.DLL",
        "ECPARTNR.DLL", "ECPARTPS.DLL", "ECRULEPS.DLL", "ECUTIL.DLL"})
    ASSERT_TRUE(CopyFile(SELFREG_OK, install + "/" + name));
  ASSERT_TRUE(CopyFile(SELFREG_NO_ENTRY, install + "/ECRULES.DLL"));
  ASSERT_TRUE(CopyFile(ARGS_RECORDER, install + "/ECQUEUE.EXE"));
  // ECCODEC.DLL is missing.

  const RunResult run = RunKitbinder(scratch, scratch.path(),
                                     {"-Path", "my install", "-Server", "-WinSysPath", "system"});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Setup: progress: open\n"
            "Setup: progress: 0%\n"
            "Setup: status: Setup is completing your TORVALE:Server Installation...\n"
            "Setup: progress: 3%\n"
            "Setup: message: Could not register " +
                system +
                "/MFC42.DLL\n"
                "Setup: progress: 6%\n"
                "Setup: progress: 12%\n"
                "Setup: progress: 15%\n"
                "Setup: progress: 18%\n"
                "Setup: progress: 21%\n"
                "Setup: message: Could not register " +
                install +
                "/ECCODEC.DLL\n"
                "Setup: progress: 24%\n"
                "Setup: progress: 27%\n"
                "Setup: progress: 27%\n"
                "Setup: progress: 27%\n"
                "Setup: progress: 27%\n"
                "Setup: progress: 27%\n"
                "Setup: message: Could not register " +
                install +
                "/ECRULES.DLL\n"
                "Setup: progress: 27%\n"
                "Setup: progress: 27%\n"
                "Setup: progress: 27%\n" +
                kEdition1Closing);

  // Registration ran in the install directory: the components logged there, in order.
  std::string expected_log = system + "/ATL.DLL\n" + system + "/MFC42.DLL\n";
  for (const char* name :
       {"ECCORE.DLL", "ECTRACE.DLL", "ECCONFIG.DLL", "ECSEGMNT.DLL", "ECSTORE.DLL", "ECQUEUPS.DLL",
        "ECPARTNR.DLL", "ECPARTPS.DLL", "ECRULEPS.DLL", "ECUTIL.DLL"})
    expected_log += install + "/" + name + "\n";
  EXPECT_EQ(ReadFile(install + "/selfreg.log"), expected_log);
  // The started server may outlive kitbinder.
  ASSERT_TRUE(win_test::WaitForFile(install + "/ECQUEUE.EXE.args"));
  EXPECT_EQ(ReadFile(install + "/ECQUEUE.EXE.args"), StartedServerRecord(install));
}

// An installer that reads kitbinder's output through a pipe (as `kitbinder ... 2>&1 | sed`)
// must see its end when kitbinder ends, not when the last server it started does.
TEST(KitbinderRun, ItsOutputEndsWithItWhileAServerItStartedRunsOn) {
  const ScratchInstall dirs;
  const win_test::ScratchDir& scratch = dirs.scratch;
  const std::string& install = dirs.install;
  const std::string& system = dirs.system;
  ASSERT_TRUE(CopyFile(LINGERING_SERVER, install + "/ECQUEUE.EXE"));
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);

  const pid_t pid = StartKitbinder(
      scratch.path(), {"-Server", "-Path", install, "-WinSysPath", system}, ends[1], ends[1]);
  ::close(ends[1]);
  ASSERT_GT(pid, 0);
  std::string output;
  bool is_at_end = false;
  int exit_status = -1;
  std::optional<Clock::time_point> exited_at;
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(kRunTimeout_ms);
  while (!is_at_end && Clock::now() < give_up &&
         !(exited_at && Clock::now() - *exited_at > std::chrono::seconds(2))) {
    pollfd readable{ends[0], POLLIN, 0};
    if (::poll(&readable, 1, 100) == 1) {
      char buf[4096];
      const ssize_t n = ::read(ends[0], buf, sizeof buf);
      if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      is_at_end = n == 0;
    }
    int status = 0;
    if (!exited_at && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited_at = Clock::now();
      exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  ::close(ends[0]);
  if (!exited_at) exit_status = WaitForExit(pid, kRunTimeout_ms);

  EXPECT_TRUE(is_at_end) << "the output was still open 2 s after kitbinder had ended";
  EXPECT_EQ(exit_status, 0);
  EXPECT_TRUE(output.ends_with("Setup: progress: closed\n")) << output;
  // The server was still running all the while.
  ASSERT_TRUE(win_test::WaitForFile(install + "/ECQUEUE.EXE.pid"));
  const pid_t server =
      static_cast<pid_t>(std::atoi(ReadFile(install + "/ECQUEUE.EXE.pid").c_str()));
  ASSERT_GT(server, 0);
  EXPECT_EQ(::kill(server, 0), 0);
  ::kill(server, SIGKILL);
  EXPECT_EQ(ReadFile(install + "/ECQUEUE.EXE.args"), StartedServerRecord(install));
}

// Edition 1 with the client set (steps 1 to 30 and 41), every component sound but a library
// that crashes, one that calls exit(0), one that aborts and one that never returns, and a
// FIFO where a library and where the type library belong. Each odd one gets its failure box
// and the sequence runs to its closing boxes.
TEST(KitbinderRun, ContainsLibrariesThatCrashExitAbortOrHangAndRefusesFifos) {
  const ScratchInstall dirs;
  const win_test::ScratchDir& scratch = dirs.scratch;
  const std::string& install = dirs.install;
  const std::string& system = dirs.system;
  const std::map<std::string, std::string> kOddLibraries = {
      {"ECCORE.DLL", SELFREG_CRASH},
      {"ECTRACE.DLL", SELFREG_EXIT},
      {"ECCONFIG.DLL", SELFREG_ABORT},
      {"ECSEGMNT.DLL", SELFREG_HANG},
  };
  const std::set<std::string> kFifos = {"MFC42.DLL", "ECSCRIPT.TLB"};

  std::string expected_err =
      "Setup: progress: open\n"
      "Setup: progress: 0%\n"
      "Setup: status: Setup is completing your TORVALE:Server Installation...\n";
  std::string expected_log;  // every library whose entry point was called, in order
  std::vector<std::string> servers;
  for (const kitbinder::RegistrationStep& step : kitbinder::RegistrationSteps()) {
    if (!kitbinder::StepRuns(step, true, false, false, 1)) continue;
    const std::string path =
        (step.base == kitbinder::StepBase::kSystem ? system : install) + "/" + step.file;
    const auto odd = kOddLibraries.find(step.file);
    bool is_failure = true;
    if (kFifos.count(step.file) != 0) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0755), 0);
    } else if (odd != kOddLibraries.end()) {
      ASSERT_TRUE(CopyFile(odd->second, path));
      expected_log += path + "\n";
    } else if (step.registrar == kitbinder::StepRegistrar::kInProcess) {
      ASSERT_TRUE(CopyFile(SELFREG_OK, path));
      expected_log += path + "\n";
      is_failure = false;
    } else {
      ASSERT_EQ(step.registrar, kitbinder::StepRegistrar::kOutOfProcess);
      ASSERT_TRUE(CopyFile(ARGS_RECORDER, path));
      servers.push_back(path);
      is_failure = false;
    }
    if (is_failure) expected_err += "Setup: message: Could not register " + path + "\n";
    expected_err += "Setup: progress: " + std::to_string(step.position) + "%\n";
  }
  expected_err += kEdition1Closing;

  const RunResult run = RunKitbinder(scratch, scratch.path(),
                                     {"-Server", "-C", "-Path", install, "-WinSysPath", system});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, expected_err);
  EXPECT_EQ(ReadFile(install + "/selfreg.log"), expected_log);
  for (const std::string& server : servers)
    EXPECT_TRUE(win_test::WaitForFile(server + ".args")) << server;
}

}  // namespace
