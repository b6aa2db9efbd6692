// IDoc packets delivered by the simulated SAP system to the real idocharbor binary: what lands in
// the IDoc file and the TID management file, failed calls, and two servers sharing a directory.
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "idoc_server/idoc_records.h"
#include "idoc_server/tests/harbor_fixture.h"

namespace harbor_test {
namespace {

using HarborDelivery = HarborTest;

TEST_F(HarborDelivery, PacketLandsOnceAndItsTidEndsConfirmed) {
  auto harbor = StartRegistered();
  const std::string text = IdocText(Docnum(1), 2) + IdocText(Docnum(2), 3);
  const std::string tid = sim_->NewTid();
  const sapsim::DeliveryResult first = Push(text, tid);
  ASSERT_EQ(first.outcome, sapsim::Outcome::kExecuted) << first.message;
  EXPECT_EQ(DataFile(), text);
  std::vector<std::string> lines = TidLines(TidFile(), tid);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(50), "  CONFIRMED  ALEOUTBOUND.DAT");

  // SAP resends the same TID: answered as already executed, nothing written twice.
  const sapsim::DeliveryResult again = Push(text, tid);
  EXPECT_EQ(again.outcome, sapsim::Outcome::kAlreadyExecuted) << again.message;
  EXPECT_EQ(DataFile(), text);
  EXPECT_EQ(TidLines(TidFile(), tid).size(), 1u);

  // The release-3 module's packet is written as release-4 lines all the same.
  const std::string more = IdocText(Docnum(3), 1);
  const sapsim::DeliveryResult r3 = Push(more, "", sapsim::kInboundIdocProcess);
  ASSERT_EQ(r3.outcome, sapsim::Outcome::kExecuted) << r3.message;
  EXPECT_EQ(DataFile(), text + more);

  // The dispatch loop waits again after each of the three calls and their three confirmations.
  EXPECT_TRUE(harbor->WaitForOut("\nDispatched request from SAP R/3 server at ", 1 + 6))
      << harbor->Out();
  ::kill(harbor->pid(), SIGTERM);
  EXPECT_EQ(harbor->Wait(), 0);
}

TEST_F(HarborDelivery, FailedCallIsReportedAndTheServerRegistersAgain) {
  sapsim::FunctionDescription unknown;
  unknown.name = "Z_NOT_OFFERED";
  sim_->AddFunction(unknown);
  // A data record whose IDoc has no control record in the packet fails the packet.
  const std::string orphan = IdocText(Docnum(8), 1).substr(kEdiDc40Width + 2);
  const struct {
    std::string function;
    std::string text;
    std::string printed;
  } kCases[] = {
      {"Z_NOT_OFFERED", "", "Wait for next RFC call .....Unknown function module: "},
      {sapsim::kIdocInboundAsynchronous, IdocText(Docnum(9), 1) + orphan,
       "SYSTEM_FAILURE has been sent to backend: "},
  };
  auto harbor = StartRegistered();
  int waits = 1;  // the server has listened once so far
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.printed);
    sapsim::Delivery delivery;
    delivery.program_id = kProgramId;
    delivery.function = c.function;
    if (!c.text.empty()) delivery.tables = TablesOf(c.text, c.function);
    const sapsim::DeliveryResult failed = sim_->Push(delivery).at(0);
    EXPECT_EQ(failed.outcome, sapsim::Outcome::kFailed);
    ASSERT_TRUE(harbor->WaitForOut(c.printed + failed.message + "\n")) << harbor->Out();
    // The server listens again only after it has registered anew; until the simulator has seen
    // the old connection close, it may still count that one, so wait for it to be the only one.
    ASSERT_TRUE(harbor->WaitForOut("Wait for next RFC call .....", ++waits)) << harbor->Out();
    EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));
    EXPECT_EQ(DataFile(), "");
  }
  const std::string text = IdocText(Docnum(10), 1);
  EXPECT_EQ(Push(text).outcome, sapsim::Outcome::kExecuted);
  EXPECT_EQ(DataFile(), text);
  ::kill(harbor->pid(), SIGTERM);
  EXPECT_EQ(harbor->Wait(), 0);
}

TEST_F(HarborDelivery, StopDuringADeliveryLeavesTheWholePacketOrNothing) {
  auto harbor = StartRegistered();
  const std::string text = IdocText(Docnum(5), 4000);  // about 4 MB
  const std::string tid = sim_->NewTid();
  CreationWatch watch(dir_.path());
  sapsim::DeliveryResult first;
  std::thread sender([&] { first = Push(text, tid); });
  ASSERT_TRUE(watch.Wait("idocharbor.tid"));  // the check has run; the packet is on its way
  ASSERT_EQ(::kill(harbor->pid(), SIGTERM), 0);
  EXPECT_EQ(harbor->Wait(), 0);
  sender.join();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idocharbor.lck"));
  const std::string written = DataFile();
  EXPECT_TRUE(written.empty() || written == text) << written.size() << " bytes";
  if (first.outcome == sapsim::Outcome::kExecuted) {
    EXPECT_EQ(written, text);
  }

  // SAP delivers the TID again to the next server, which takes it over exactly once.
  auto next = StartRegistered();
  const sapsim::DeliveryResult again = Push(text, tid);
  EXPECT_NE(again.outcome, sapsim::Outcome::kFailed) << again.message;
  EXPECT_EQ(DataFile(), text);
  ::kill(next->pid(), SIGTERM);
  EXPECT_EQ(next->Wait(), 0);
}

TEST_F(HarborDelivery, TwoServersInOneDirectoryWriteEveryPacketOnce) {
  auto first = StartRegistered();
  auto second = Start(Args());
  ASSERT_TRUE(sim_->WaitForRegistrations(kProgramId, 2, kWaitMs));
  ASSERT_TRUE(second->WaitForOut("\n\nWait for next RFC call ....."));

  constexpr int kSenders = 3;
  constexpr int kPacketsEach = 12;
  std::vector<std::vector<sapsim::DeliveryResult>> results(kSenders);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int p = 0; p < kPacketsEach; ++p) {
        results[s].push_back(Push(IdocText(Docnum(s * 100 + p), 2)));
      }
    });
  }
  for (auto& t : senders) t.join();

  const std::string file = DataFile();
  const std::string tids = TidFile();
  std::set<std::string> seen;
  for (int s = 0; s < kSenders; ++s) {
    for (int p = 0; p < kPacketsEach; ++p) {
      const sapsim::DeliveryResult& r = results[s][p];
      EXPECT_EQ(r.outcome, sapsim::Outcome::kExecuted) << r.message;
      EXPECT_EQ(CountOf(file, IdocText(Docnum(s * 100 + p), 2)), 1) << Docnum(s * 100 + p);
      const std::vector<std::string> lines = TidLines(tids, r.tid);
      ASSERT_EQ(lines.size(), 1u) << r.tid;
      EXPECT_EQ(lines[0].substr(50), "  CONFIRMED  ALEOUTBOUND.DAT");
      seen.insert(r.tid);
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kPacketsEach));
  EXPECT_EQ(file.size(), kSenders * kPacketsEach * IdocText(Docnum(0), 2).size());
  // Both servers took a share of the stream.
  for (auto* harbor : {first.get(), second.get()}) {
    ::kill(harbor->pid(), SIGTERM);
    EXPECT_EQ(harbor->Wait(), 0);
    EXPECT_GE(CountOf(harbor->Out(), "\nDispatched request from SAP R/3 server at "), 2);
  }
}

}  // namespace
}  // namespace harbor_test
