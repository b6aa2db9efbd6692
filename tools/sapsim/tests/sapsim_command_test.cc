// The sapsim command from a shell's point of view: serve, push to a registered server, status.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idoc_client_classic/tests/run_program.h"
#include "platform/nwrfc/nwrfc.h"
#include "platform/rfc_wire/socket_io.h"

extern char** environ;

namespace {

using idocbarge::testing::ProgramRun;

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Starts the sapsim binary with `args`; its standard output comes back through a pipe.
Child Spawn(const std::vector<std::string>& args) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  std::string binary = SAPSIM_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = ::fdopen(fds[0], "r");
  return child;
}

std::string Line(FILE* in) {
  char buffer[512];
  if (std::fgets(buffer, sizeof buffer, in) == nullptr) return std::string();
  return buffer;
}

// Runs a command to its end: its output and exit status.
std::pair<std::string, int> RunSapsim(const std::vector<std::string>& args) {
  Child c = Spawn(args);
  std::string out;
  for (std::string line; !(line = Line(c.out)).empty();) out += line;
  std::fclose(c.out);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

int executed_calls = 0;
RFC_RC Count(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE, RFC_ERROR_INFO*) {
  ++executed_calls;
  return RFC_OK;
}
std::vector<std::u16string> checked;
RFC_RC Check(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  for (const auto& t : checked) {
    if (t == tid) return RFC_EXECUTED;
  }
  checked.emplace_back(tid);
  return RFC_OK;
}
RFC_RC Fine(RFC_CONNECTION_HANDLE, const SAP_UC*) {
  return RFC_OK;
}

TEST(SapsimCommand, ServePushAndStatusFromAShell) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("sapsim_cmd_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Child server = Spawn({"serve", "--port", "0", "--store", dir, "--user", "TESTER", "--password",
                        "secret", "--client", "001"});
  const std::string first = Line(server.out);
  ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
  const std::string port = first.substr(23, first.size() - 24);

  // A server program registered at it, as a receiving server would be.
  const std::u16string port16(port.begin(), port.end());
  const RFC_CONNECTION_PARAMETER logon[] = {{u"ashost", u"127.0.0.1"}, {u"sysnr", port16.c_str()},
                                            {u"client", u"001"},       {u"user", u"tester"},
                                            {u"passwd", u"secret"},    {u"lang", u"EN"}};
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE c = RfcOpenConnection(logon, 6, &e);
  ASSERT_NE(c, nullptr) << nwrfc::U16ToUtf8Lossy(e.message);
  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
  RfcCloseConnection(c, nullptr);
  ASSERT_EQ(RfcInstallServerFunction(nullptr, desc, Count, &e), RFC_OK);
  ASSERT_EQ(RfcInstallTransactionHandlers(nullptr, Check, Fine, Fine, Fine, &e), RFC_OK);
  const RFC_CONNECTION_PARAMETER registration[] = {
      {u"program_id", u"HARBOR"}, {u"gwhost", u"127.0.0.1"}, {u"gwserv", port16.c_str()}};
  RFC_CONNECTION_HANDLE h = RfcRegisterServer(registration, 3, &e);
  ASSERT_NE(h, nullptr);
  std::thread listener([h] {
    RFC_RC rc;
    while ((rc = RfcListenAndDispatch(h, 5, nullptr)) == RFC_OK || rc == RFC_RETRY) {
    }
  });

  const std::string file = dir + "/in.idoc";
  std::ofstream(file, std::ios::binary)
      << std::string("EDI_DC40  1000000000000000001") + std::string(495, ' ') + "\r\n";
  auto [pushed, push_status] =
      RunSapsim({"push", "--port", port, "--program-id", "HARBOR", "--file", file, "--tid",
                 "AAAABBBBCCCCDDDDEEEEFFFF", "--times", "2"});
  EXPECT_EQ(pushed,
            "executed AAAABBBBCCCCDDDDEEEEFFFF\nalready executed AAAABBBBCCCCDDDDEEEEFFFF\n");
  EXPECT_EQ(push_status, 0);
  EXPECT_EQ(executed_calls, 1);
  auto [status, status_rc] = RunSapsim({"status", "--port", port});
  EXPECT_EQ(status, "registered program ID HARBOR: 1\nstored transactions: 0\n");
  EXPECT_EQ(status_rc, 0);
  RfcCloseConnection(h, nullptr);
  listener.join();
  ::kill(server.pid, SIGTERM);
  int wait_status = 0;
  ::waitpid(server.pid, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  std::fclose(server.out);
  std::filesystem::remove_all(dir);
}

// CPU time the process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// With 64 descriptors and 100 clients that connect, stay silent and go, the simulator waits
// for sessions to end instead of spinning on a listener it cannot accept from, and takes new
// connections again once the clients have gone.
TEST(SapsimCommand, RunningOutOfDescriptorsPausesAcceptingAndPasses) {
  Child server = Spawn({"serve", "--port", "0"});
  const std::string first = Line(server.out);
  ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
  const std::string port = first.substr(23, first.size() - 24);
  const rlimit limit{64, 64};
  ASSERT_EQ(::prlimit(server.pid, RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<rfc_wire::UniqueFd> clients;
  for (int i = 0; i < 100; ++i) {
    rfc_wire::UniqueFd fd;
    ASSERT_TRUE(rfc_wire::ConnectWithTimeout(
                    "127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), 10000, &fd)
                    .ok())
        << i;
    clients.push_back(std::move(fd));
  }
  // The simulator now holds every descriptor it may and has clients waiting: measured over a
  // second, a loop that retries at once would use all of it.
  const long before = CpuTicks(server.pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(server.pid) - before;
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 4) << "ticks of CPU in one second";

  clients.clear();
  const ProgramRun status = idocbarge::testing::RunProgram(
      SAPSIM_BINARY, {"status", "--port", port}, {}, std::filesystem::temp_directory_path());
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "stored transactions: 0\n");
  ::kill(server.pid, SIGTERM);
  int wait_status = 0;
  ::waitpid(server.pid, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  std::fclose(server.out);
}

TEST(SapsimCommand, StatusGivesUpOnASimulatorThatDoesNotAnswer) {
  rfc_wire::UniqueFd listener;  // takes connections into its backlog and never answers
  std::uint16_t port = 0;
  ASSERT_TRUE(rfc_wire::ListenLoopback(0, &listener, &port).ok());
  const ProgramRun status =
      idocbarge::testing::RunProgram(SAPSIM_BINARY, {"status", "--port", std::to_string(port)}, {},
                                     std::filesystem::temp_directory_path());
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.out, "");
  EXPECT_EQ(status.err, "sapsim: no answer from the simulator on port " + std::to_string(port) +
                            ": no frame within 10000 ms\n");
}

TEST(SapsimCommand, BadCommandLinesGetTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{},
        {"serve"},
        {"serve", "--port", "x"},
        {"push", "--port", "1"},
        {"status", "--port"},
        {"fly"},
        {"serve", "--port", "0", "--user", "U"},
        {"serve", "--port", "0", "--fail", "nothing"},
        {"serve", "--port", "0", "--fail-code", "5"},
        {"serve", "--port", "0", "--fail", "tid", "--fail-code", "x"},
        {"serve", "--port", "0", "--fail", "drop", "--fail-code", "5"}}) {
    auto [out, rc] = RunSapsim(args);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
