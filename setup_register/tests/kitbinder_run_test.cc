// The kitbinder binary, started as the installer starts it, over a scratch install directory
// and system directory holding real components.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"

extern char** environ;

namespace {

using win_test::CopyFile;
using win_test::ReadFile;

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Starts kitbinder in `cwd` with `args`, its output sent to files in `scratch`, and waits.
RunResult RunKitbinder(const win_test::ScratchDir& scratch, const std::string& cwd,
                       std::vector<std::string> args) {
  args.insert(args.begin(), KITBINDER_BIN);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string out = scratch / "kitbinder.out";
  const std::string err = scratch / "kitbinder.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  RunResult run;
  const int rc = ::posix_spawn(&pid, KITBINDER_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
                "Setup: progress: 27%\n"
                "Setup: progress: 100%\n"
                "Setup: message: The TORVALE Standards Disc must be loaded in order to use "
                "Tessellink.\n"
                "Setup: message: In order to configure EMAIL notifications, you will have to "
                "configure the MAPI profile to use.  Please refer to your TORVALE documentation "
                "explaining the Server Settings User Interface and Configuring the Server to "
                "Generate EMAIL Notifications\n"
                "Setup: message: TORVALE:Server Setup is complete.\\n\\nThank you for choosing "
                "Pelborne Commerce, Inc.\n"
                "Setup: progress: closed\n");

  // Registration ran in the install directory: the components logged there, in order.
  std::string expected_log = system + "/ATL.DLL\n" + system + "/MFC42.DLL\n";
  for (const char* name :
       {"ECCORE.DLL", "ECTRACE.DLL", "ECCONFIG.DLL", "ECSEGMNT.DLL", "ECSTORE.DLL", "ECQUEUPS.DLL",
        "ECPARTNR.DLL", "ECPARTPS.DLL", "ECRULEPS.DLL", "ECUTIL.DLL"})
    expected_log += install + "/" + name + "\n";
  EXPECT_EQ(ReadFile(install + "/selfreg.log"), expected_log);
  // The started server may outlive kitbinder.
  ASSERT_TRUE(win_test::WaitForFile(install + "/ECQUEUE.EXE.args"));
  EXPECT_EQ(
      ReadFile(install + "/ECQUEUE.EXE.args"),
      "-regserver\ncwd: " + install + "\nfd 0: /dev/null\nfd 1: /dev/null\nfd 2: /dev/null\n");
}

}  // namespace
