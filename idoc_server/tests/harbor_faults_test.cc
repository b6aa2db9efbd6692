// The idocharbor binary when its peers, its files and its signals misbehave: no signal ends it
// in the middle of a packet, a stop never waits for a gateway or a file, and every packet ends
// up in the IDoc file once, as sent.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "idoc_server/idoc_records.h"
#include "idoc_server/tests/harbor_fixture.h"
#include "platform/rfc_wire/socket_io.h"

namespace harbor_test {
namespace {

using HarborFaults = HarborTest;

// A stop is answered within this bound: the waits it must cut short last 20 s (the IDoc file's
// open) and 300 s (a gateway's answer).
constexpr int kStopBoundMs = 8000;

bool SemaphoreExists(pid_t pid) {
  struct stat st {};
  return ::stat(("/dev/shm/sem.StopHarborSvcEvent" + std::to_string(pid)).c_str(), &st) == 0;
}

// A closed standard output gives EPIPE, which must not end the server: before, its first line
// killed it with SIGPIPE.
TEST_F(HarborFaults, ClosedStandardOutputEndsNothing) {
  auto harbor = Start(Args(), "", /*stdout_closed=*/true);
  ASSERT_TRUE(harbor->WaitForErr("executing on PID")) << harbor->Err();
  ASSERT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));
  const std::string text = IdocText(Docnum(1), 2);
  // A delivery may meet the start-up registration in the moment before it closes; SAP resends.
  EXPECT_EQ(Push(text, "", sapsim::kIdocInboundAsynchronous, 5).outcome,
            sapsim::Outcome::kExecuted);
  EXPECT_EQ(DataFile(), text);
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(), 0);
}

// Signals that nothing in the server uses, real-time ones among them, end nothing: their default
// action would kill it in the middle of a packet.
TEST_F(HarborFaults, StraySignalsEndNothing) {
  auto harbor = StartRegistered();
  for (const int signal : {SIGUSR1, SIGALRM, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    ASSERT_EQ(::kill(harbor->pid(), signal), 0);
    const std::string text = IdocText(Docnum(10 + signal), 1);
    EXPECT_EQ(Push(text).outcome, sapsim::Outcome::kExecuted);
  }
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(), 0);
}

// An IDoc file exactly at the process's file size limit: the write fails with EFBIG (not a
// SIGXFSZ that kills the server), the packet is rolled back with nothing of it in the file, and
// its redelivery lands once when there is room again.
TEST_F(HarborFaults, FileAtItsSizeLimitFailsThePacketAndKeepsTheServer) {
  const std::string earlier(64 * 1024, 'e');
  ASSERT_TRUE(win_test::WriteFile(dir_ / "ALEOUTBOUND.DAT", earlier));
  auto harbor = StartRegistered();
  const rlimit at_size{earlier.size(), RLIM_INFINITY};
  ASSERT_EQ(::prlimit(harbor->pid(), RLIMIT_FSIZE, &at_size, nullptr), 0);

  const std::string text = IdocText(Docnum(2), 3);
  const std::string tid = sim_->NewTid();
  const sapsim::DeliveryResult failed = Push(text, tid);
  EXPECT_EQ(failed.outcome, sapsim::Outcome::kFailed);
  EXPECT_EQ(failed.message, "Failed to write to IDocFile ALEOUTBOUND.DAT, errno = 27\n");
  EXPECT_EQ(DataFile(), earlier);
  ASSERT_EQ(TidLines(TidFile(), tid).size(), 1u);
  EXPECT_EQ(TidLines(TidFile(), tid)[0].substr(50), "  ROLLBACK   ALEOUTBOUND.DAT");

  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(harbor->pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
  ASSERT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));  // it registered anew
  EXPECT_EQ(Push(text, tid, sapsim::kIdocInboundAsynchronous, 5).outcome,
            sapsim::Outcome::kExecuted);
  EXPECT_EQ(DataFile(), earlier + text);
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(), 0);
}

// A gateway that takes the connection and never answers held the start-up's logon, and so a
// stop, for about 300 seconds.
TEST_F(HarborFaults, SilentGatewayDoesNotHoldUpAStop) {
  rfc_wire::UniqueFd silent;
  std::uint16_t port = 0;
  ASSERT_TRUE(rfc_wire::ListenLoopback(0, &silent, &port).ok());
  std::vector<std::string> args = Args();
  args[5] = std::to_string(port);  // -x
  auto harbor = Start(args);
  pollfd pending{silent.get(), POLLIN, 0};  // the server's connection waits to be accepted
  ASSERT_EQ(::poll(&pending, 1, kWaitMs), 1);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(kStopBoundMs), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kStopBoundMs));
  EXPECT_EQ(harbor->Out(), "");  // a stop is no logon failure
  EXPECT_FALSE(SemaphoreExists(harbor->pid()));
}

// The writer tries a file that does not open for 20 seconds; a stop ends that at once, the
// packet is rolled back, and its redelivery to the next server lands once.
TEST_F(HarborFaults, StopWhileTheWriterWaitsForItsFileEndsAtOnce) {
  auto harbor = StartRegistered({"-f", "imports/ALEOUTBOUND.DAT"});  // no such directory yet
  const std::string text = IdocText(Docnum(3), 2);
  const std::string tid = sim_->NewTid();
  CreationWatch watch(dir_.path());
  sapsim::DeliveryResult first;
  std::thread sender([&] { first = Push(text, tid); });
  ASSERT_TRUE(watch.Wait("idocharbor.tid"));  // checked: the writer is on its way to the file

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(kStopBoundMs), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kStopBoundMs));
  sender.join();
  EXPECT_EQ(first.outcome, sapsim::Outcome::kFailed);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idocharbor.lck"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "UNPROCESSEDALEOUTB.DAT"));

  ASSERT_EQ(::mkdir((dir_ / "imports").c_str(), 0700), 0);
  auto next = StartRegistered({"-f", "imports/ALEOUTBOUND.DAT"});
  EXPECT_EQ(Push(text, tid).outcome, sapsim::Outcome::kExecuted);
  EXPECT_EQ(win_test::ReadFile(dir_ / "imports/ALEOUTBOUND.DAT"), text);
  ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
  EXPECT_EQ(next->Wait(), 0);
}

// A NUL inside a value is a character of it: written as a blank, the rest kept.
TEST_F(HarborFaults, NulInsideAFieldIsWrittenAsABlank) {
  std::string sent = IdocText(Docnum(4), 1);
  const std::size_t sdata = kEdiDc40Width + 2 + 63;  // SDATA of the data line
  ASSERT_EQ(sent.substr(sdata, 7), "segment");
  sent[sdata + 3] = '\0';
  std::string expected = sent;
  expected[sdata + 3] = ' ';
  auto harbor = StartRegistered();
  EXPECT_EQ(Push(sent).outcome, sapsim::Outcome::kExecuted);
  EXPECT_EQ(DataFile(), expected);
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(), 0);
}

// 3,000 IDocs of 10 segments in one packet: each data row is read once, so the writer's time
// and its console output grow with the packet, not with its square (this took minutes before).
TEST_F(HarborFaults, PacketOfThreeThousandIdocsIsWrittenWhole) {
  std::string text;
  for (int n = 1; n <= 3000; ++n) text += IdocText(Docnum(n), 10);
  auto harbor = StartRegistered();
  const sapsim::DeliveryResult result = Push(text);
  ASSERT_EQ(result.outcome, sapsim::Outcome::kExecuted) << result.message;
  EXPECT_TRUE(DataFile() == text) << DataFile().size() << " bytes of " << text.size();
  ASSERT_TRUE(harbor->WaitForOut("   Closed output file ALEOUTBOUND.DAT\n"));
  // Every row's DOCNUM is read twice, once to group the rows and once as a field of its line;
  // no row is looked at again for another control row.
  EXPECT_EQ(CountOf(harbor->Out(), "\nDOCNUM:length=16"), 2 * (3000 + 30000));
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(), 0);
}

}  // namespace
}  // namespace harbor_test
