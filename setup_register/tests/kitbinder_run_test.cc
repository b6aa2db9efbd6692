// The kitbinder binary, started as the installer starts it, over a scratch install directory
// and system directory holding real components.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"
#include "platform/win/tests/test_process.h"
#include "setup_register/registration_steps.h"

namespace {

using win_test::CopyFile;
using win_test::ProgramRun;
using win_test::ReadFile;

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

// Runs kitbinder in `cwd` with `args`.
ProgramRun RunKitbinder(const std::string& cwd, const std::vector<std::string>& args) {
  return win_test::RunProgram(KITBINDER_BIN, {.args = args, .cwd = cwd}, kRunTimeout_ms);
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
    const ProgramRun run = RunKitbinder(scratch.path(), args);
    EXPECT_EQ(run.status, 0);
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

  const ProgramRun run =
      RunKitbinder(scratch.path(), {"-Path", "my install", "-Server", "-WinSysPath", "system"});

  EXPECT_EQ(run.status, 0);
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
  win_test::TestProcess kitbinder(
      KITBINDER_BIN,
      {.args = {"-Server", "-Path", install, "-WinSysPath", system}, .cwd = scratch.path()});
  ASSERT_TRUE(kitbinder.started());
  EXPECT_EQ(kitbinder.WaitForExit(kRunTimeout_ms), 0);
  EXPECT_TRUE(kitbinder.WaitForStreamsClosed(2000))
      << "the output was still open 2 s after kitbinder had ended";
  EXPECT_TRUE(kitbinder.Err().ends_with("Setup: progress: closed\n")) << kitbinder.Err();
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

  const ProgramRun run =
      RunKitbinder(scratch.path(), {"-Server", "-C", "-Path", install, "-WinSysPath", system});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, expected_err);
  EXPECT_EQ(ReadFile(install + "/selfreg.log"), expected_log);
  for (const std::string& server : servers)
    EXPECT_TRUE(win_test::WaitForFile(server + ".args")) << server;
}

}  // namespace
