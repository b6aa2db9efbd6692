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

#include "platform/nwrfc/nwrfc.h"
#include "platform/rfc_wire/socket_io.h"
#include "platform/win/tests/test_process.h"

extern char** environ;

namespace {

using win_test::ProgramRun;
using win_test::TestProcess;

// Starts the sapsim binary with `args`, running on until the test stops it.
std::unique_ptr<TestProcess> Spawn(const std::vector<std::string>& args) {
  auto server =
      std::make_unique<TestProcess>(SAPSIM_BINARY, win_test::ProcessOptions{.args = args});
  EXPECT_TRUE(server->started());
  return server;
}

// The first line the server printed, once it has printed it.
std::string FirstLine(TestProcess* server) {
  if (!server->WaitForOut("\n")) return std::string();
  const std::string out = server->Out();
  return out.substr(0, out.find('\n') + 1);
}

// Runs a command to its end: its output and exit status.
std::pair<std::string, int> RunSapsim(const std::vector<std::string>& args) {
  const ProgramRun run = win_test::RunProgram(SAPSIM_BINARY, {.args = args});
  return {run.out, run.status};
}

// Runs a command in an empty environment.
ProgramRun RunQuietly(const std::vector<std::string>& args) {
  return win_test::RunProgram(SAPSIM_BINARY, {.args = args,
                                              .cwd = std::filesystem::temp_directory_path(),
                                              .env = std::vector<std::string>{}});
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
  const std::unique_ptr<TestProcess> server =
      Spawn({"serve", "--port", "0", "--store", dir, "--user", "TESTER", "--password", "secret",
             "--client", "001"});
  const std::string first = FirstLine(server.get());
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
  ::kill(server->pid(), SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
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
  const std::unique_ptr<TestProcess> server = Spawn({"serve", "--port", "0"});
  const std::string first = FirstLine(server.get());
  ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
  const std::string port = first.substr(23, first.size() - 24);
  const rlimit limit{64, 64};
  ASSERT_EQ(::prlimit(server->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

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
  const long before = CpuTicks(server->pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(server->pid()) - before;
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 4) << "ticks of CPU in one second";

  clients.clear();
  const ProgramRun status = RunQuietly({"status", "--port", port});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "stored transactions: 0\n");
  ::kill(server->pid(), SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
}

TEST(SapsimCommand, StatusGivesUpOnASimulatorThatDoesNotAnswer) {
  rfc_wire::UniqueFd listener;  // takes connections into its backlog and never answers
  std::uint16_t port = 0;
  ASSERT_TRUE(rfc_wire::ListenLoopback(0, &listener, &port).ok());
  const ProgramRun status = RunQuietly({"status", "--port", std::to_string(port)});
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
