// The idocharbor binary from start to stop: command line, registration, the check thread's
// passes, the stop event and the stop signals.
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "idoc_server/tests/harbor_fixture.h"
#include "platform/win/named_event.h"

namespace harbor_test {
namespace {

using HarborRun = HarborTest;

std::string StopEventName(pid_t pid) {
  // Each server's stop event name carries its pid, so servers started one after another in a test
  // never share one.
  return "StopHarborSvcEvent" + std::to_string(pid);
}

bool SemaphoreExists(pid_t pid) {
  struct stat st {};
  // The named event is looked for at the path where glibc keeps a named POSIX semaphore, under
  // /dev/shm with the "sem." prefix.
  return ::stat(("/dev/shm/sem." + StopEventName(pid)).c_str(), &st) == 0;
}

std::string ProcessArguments(pid_t pid) {
  // The arguments come back separated by NUL bytes, as /proc lists them.
  return win_test::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
}

TEST_F(HarborRun, WithoutArgumentsPrintsTheUsageOnceAndEndsWithOne) {
  // No arguments at all, not even the defaults from Args.
  auto harbor = Start({});
  EXPECT_EQ(harbor->Wait(), 1);
  // rfind with position 0 is a starts-with check: the usage must open standard output.
  EXPECT_EQ(harbor->Out().rfind("\nCommand line syntax( <required args> [optional args] ):\n", 0),
            0u);
  EXPECT_EQ(CountOf(harbor->Out(), "Command line syntax"), 1);
  EXPECT_EQ(harbor->Err(), "");
  // pid() is still known after Wait, so the check targets the ended server's own name.
  EXPECT_FALSE(SemaphoreExists(harbor->pid()));
  EXPECT_TRUE(sim_->Registrations().empty());
}

TEST_F(HarborRun, BadCommandLinesEndWithOneBeforeRegistering) {
  // One character over the 256 named in the expected message.
  const std::string name257(257, 'f');
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {Args({"-f", name257}), "File name " + name257 + " longer than max 256\n"},
      {Args({"-p", ""}), "Password must be specified\ntypically SAP User ID's password\n"},
      {{"-a", "ID", "-x", "3300"}, "SAP gateway service host name must be specified\n"},
      {Args({"-A"}), ""},
      {Args({"-v"}), ""},
  };
  // Each case starts its own server; the last two expect the usage with nothing on standard error.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    auto harbor = Start(c.args);
    EXPECT_EQ(harbor->Wait(), 1);
    EXPECT_EQ(harbor->Err(), c.err);
    EXPECT_EQ(CountOf(harbor->Out(), "Command line syntax"), 1);
    EXPECT_FALSE(SemaphoreExists(harbor->pid()));
  }
  EXPECT_TRUE(sim_->Registrations().empty());
}

TEST_F(HarborRun, FailedLogonOrRegistrationEndsWithOne) {
  const std::string advice =
      "\nPlease check that the sapnwrfc.ini file is in the current\nworking directory and the "
      "logon parameters are ok.\n";
  const struct {
    std::vector<std::string> extra;
    bool refuse_registration;
    std::string begin, end;
  } kCases[] = {
      {{"-p", "Wrong-99"}, false, "Error during logon: ", advice},
      {{},
       true,
       "",
       "\nUnable to register program id EDIHOST.IDOCHARBOR: RFC_COMMUNICATION_FAILURE: "
       "Registration of program ID EDIHOST.IDOCHARBOR refused by the gateway\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.end);
    sapsim::Switches switches;
    // Setting refuse_registration, even to an empty text, makes the simulator refuse; a fresh
    // Switches per case clears what the case before set.
    if (c.refuse_registration) switches.refuse_registration = "";
    sim_->SetSwitches(switches);
    auto harbor = Start(Args(c.extra));
    EXPECT_EQ(harbor->Wait(), 1);
    const std::string out = harbor->Out();
    // For the refused registration `begin` is empty, so only the ending of the output is checked.
    EXPECT_EQ(out.rfind(c.begin, 0), 0u) << out;
    ASSERT_GE(out.size(), c.end.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.end.size()), c.end) << out;
    // Neither the wrong password nor the right one may appear in anything printed.
    EXPECT_EQ(out.find("Wrong-99"), std::string::npos);
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    EXPECT_EQ(harbor->Err(), "");  // no start-up line
    EXPECT_FALSE(SemaphoreExists(harbor->pid()));
  }
  EXPECT_TRUE(sim_->Registrations().empty());
}

TEST_F(HarborRun, TraceFlagTakesNoValueSoVerboseTwoEchoesTheSettings) {
  // Had -t taken a value, it would have swallowed "-v" and no settings would be echoed.
  auto harbor = Start(Args({"-t", "-v", "2"}));
  ASSERT_TRUE(harbor->WaitForErr("executing on PID")) << harbor->Out();
  const std::string echo =
      "     Gateway Host = 127.0.0.1\n"
      "     Gateway Service = " +
      std::to_string(sim_->port()) +
      "\n"
      "     SAP Program ID = EDIHOST.IDOCHARBOR\n"
      "     Data File = ALEOUTBOUND.DAT\n"
      "     Client = 001\n"
      "     User = U\n"
      "     User Password = *****\n";
  // Standard error is read as it comes, so the full last line is awaited before the exact
  // comparison.
  EXPECT_TRUE(harbor->WaitForErr(
      "\nharborsvc.EXE executing on PID: " + std::to_string(harbor->pid()) + ".\n"));
  EXPECT_EQ(harbor->Err(),
            echo + "\nharborsvc.EXE executing on PID: " + std::to_string(harbor->pid()) + ".\n");
  EXPECT_EQ(harbor->Out().rfind("Successfully logged on to destination System-ID SIM)\n"
                                "System ID: SIM\n",
                                0),
            0u)
      << harbor->Out();
  EXPECT_EQ(CountOf(harbor->Out(), "\nUser : U\n"), 1);
  EXPECT_EQ(CountOf(harbor->Out(), "Successfully registered program id EDIHOST.IDOCHARBOR\n"), 1);
  ::kill(harbor->pid(), SIGTERM);
  EXPECT_EQ(harbor->Wait(), 0);
}

TEST_F(HarborRun, FirstPassLeavesOnlyTheCheckThreadsRegistration) {
  auto harbor = StartRegistered();
  // The start-up registration is closed, so only the check thread's own one remains.
  EXPECT_EQ(sim_->RegistrationCount(kProgramId), 1);
  const std::string out = harbor->Out();
  const std::size_t registered =
      out.find("Successfully registered program id EDIHOST.IDOCHARBOR\n");
  const std::size_t established = out.find("\nEstablished the connection at ");
  const std::size_t dispatched = out.find("\nDispatched request from SAP R/3 server at ");
  // A missing line gives npos, the largest value, so these order checks fail as well.
  EXPECT_LT(registered, established);
  EXPECT_LT(established, dispatched);
  EXPECT_EQ(CountOf(out, "\nEstablished the connection at "), 1);
  // The local time in the C locale's "%c" form.
  EXPECT_TRUE(std::regex_search(out, std::regex("\nEstablished the connection at "
                                                "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                                                "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\\.\n")))
      << out;
  // The password no longer shows in the process list.
  const std::string shown = ProcessArguments(harbor->pid());
  // The length 8 is needed because the text holds NUL bytes, which a plain literal conversion
  // would stop at.
  EXPECT_NE(shown.find(std::string("-u\0U\0-p\0", 8)), std::string::npos) << shown;
  EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
  ::kill(harbor->pid(), SIGTERM);
  EXPECT_EQ(harbor->Wait(), 0);
}

TEST_F(HarborRun, StopEventOrStopSignalEndsTheServerCleanly) {
  enum class Stop { kEvent, kTerm, kInt, kHup };
  // Each way of stopping gets a fresh server, since the one before has ended.
  for (Stop stop : {Stop::kEvent, Stop::kTerm, Stop::kInt, Stop::kHup}) {
    SCOPED_TRACE(static_cast<int>(stop));
    auto harbor = StartRegistered();
    ASSERT_TRUE(SemaphoreExists(harbor->pid()));
    if (stop == Stop::kEvent) {
      int error = 0;
      // Setting the event opened by the server's name must end the server just as a signal does.
      auto event = win::NamedEvent::Open(StopEventName(harbor->pid()), &error);
      ASSERT_NE(event, nullptr) << "errno " << error;
      ASSERT_TRUE(event->Set());
    } else {
      // The three stop signals: SIGTERM, SIGINT and SIGHUP.
      const int signal = stop == Stop::kTerm ? SIGTERM : stop == Stop::kInt ? SIGINT : SIGHUP;
      ASSERT_EQ(::kill(harbor->pid(), signal), 0);
    }
    EXPECT_EQ(harbor->Wait(), 0);
    EXPECT_FALSE(SemaphoreExists(harbor->pid()));
    // A clean stop also removes the lock file and closes the registration at the simulator.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "idocharbor.lck"));
    EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 0, kWaitMs));
  }
}

TEST_F(HarborRun, CheckIntervalFindsTheGatewayGoneAndBack) {
  // With -i 1 the check thread passes again soon, so the test sees a second pass.
  auto harbor = StartRegistered({"-i", "1"});
  // The next pass only tests the gateway: its registration is closed at once.
  ASSERT_TRUE(harbor->WaitForOut("\nEstablished the connection at ", 2));
  EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));

  sapsim::Switches refuse;
  refuse.refuse_registration = "";
  sim_->SetSwitches(refuse);
  // While registrations are refused, the next pass reports the connection lost and none is left
  // open.
  ASSERT_TRUE(harbor->WaitForOut("\nLost the connection at ")) << harbor->Out();
  EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 0, kWaitMs));

  // Counted before the refusal is lifted, so the wait below needs a line that comes after it.
  const int established = CountOf(harbor->Out(), "\nEstablished the connection at ");
  sim_->SetSwitches({});
  ASSERT_TRUE(harbor->WaitForOut("\nEstablished the connection at ", established + 1));
  EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));
  const std::string text = IdocText("0000000000000042", 2);
  // A delivery may meet a test registration in the moment before it closes; SAP then resends.
  EXPECT_EQ(Push(text, "", sapsim::kIdocInboundAsynchronous, 5).outcome,
            sapsim::Outcome::kExecuted);
  // The IDoc file holds the text once despite any retries, because they share one TID.
  EXPECT_EQ(DataFile(), text);
  ::kill(harbor->pid(), SIGTERM);
  EXPECT_EQ(harbor->Wait(), 0);
}

TEST_F(HarborRun, DispatchThreadThatCannotReconnectIsReplaced) {
  auto harbor = StartRegistered();
  sapsim::Switches refuse;
  refuse.refuse_registration = "";
  sim_->SetSwitches(refuse);
  // Refusal is switched on before the drop, so the dispatch thread's reconnect fails.
  sim_->DropRegistrations(kProgramId);
  ASSERT_TRUE(harbor->WaitForOut("Stopping to listen at SIM")) << harbor->Out();
  const std::string out = harbor->Out();
  // The failed wait and the failed reconnect are each printed exactly once.
  EXPECT_EQ(CountOf(out, "Wait for next RFC call .....Communication Failure: "), 1) << out;
  EXPECT_EQ(CountOf(out, "Unable to reconnect to SIM: RFC_COMMUNICATION_FAILURE: "), 1) << out;

  // With the default interval the check thread still tries again, after a short pause.
  ASSERT_TRUE(harbor->WaitForOut("\nLost the connection at ")) << harbor->Out();
  sim_->SetSwitches({});
  // Two lines in all: the start-up one and the one after the refusal is lifted.
  ASSERT_TRUE(harbor->WaitForOut("\nEstablished the connection at ", 2)) << harbor->Out();
  EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));
  const std::string text = IdocText("0000000000000007", 1);
  // Delivery works again through the registration the check thread made.
  EXPECT_EQ(Push(text).outcome, sapsim::Outcome::kExecuted);
  EXPECT_EQ(DataFile(), text);
  ::kill(harbor->pid(), SIGTERM);
  EXPECT_EQ(harbor->Wait(), 0);
}

}  // namespace
}  // namespace harbor_test
