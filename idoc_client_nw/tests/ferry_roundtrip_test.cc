// The round trip: idocferry sends a file to the simulator, the simulator stores the transaction
// as release-4 lines, and those lines pushed to a running idocharbor come out of it unchanged.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "idoc_client_nw/tests/ferry_test_support.h"
#include "platform/win/tests/test_process.h"
#include "tools/sapsim/idoc_tables.h"

namespace {

using ferry_test::FerryRun;
using ferry_test::RunResult;
using ferry_test::SimulatorRun;

constexpr char kProgramId[] = "FERRYROUNDTRIP";

TEST(FerryRoundTrip, StoredTransactionPushedToTheServerIsAppendedByteForByte) {
  win_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string store = scratch / "store";
  const std::string harbor_dir = scratch / "harbor";
  std::filesystem::create_directory(store);
  std::filesystem::create_directory(harbor_dir);
  SimulatorRun sim(store);

  // Three IDocs with a value outside ASCII and an empty SERIAL.
  const RunResult sent = FerryRun(
      {"-c", SimulatorRun::kClient, "-u", SimulatorRun::kUser, "-p", SimulatorRun::kPassword, "-h",
       "127.0.0.1", "-s", sim.port(), std::string("file=") + SAMPLES_DIR + "/orders_r4.idoc"},
      scratch.path());
  ASSERT_EQ(sent.status, 0) << sent.out;
  const std::string stored_path = store + "/" + ferry_test::SentTid(sent.out) + ".idoc";
  const std::string stored = win_test::ReadFile(stored_path);
  ASSERT_FALSE(stored.empty());

  win_test::TestProcess harbor(
      IDOCHARBOR_BIN,
      {.args = {"-a", kProgramId, "-g", "127.0.0.1", "-x", sim.port(), "-c", SimulatorRun::kClient,
                "-u", SimulatorRun::kUser, "-p", SimulatorRun::kPassword},
       .cwd = harbor_dir});
  ASSERT_TRUE(harbor.started());
  // The server listens once its check thread has registered and closed main's registration.
  ASSERT_TRUE(harbor.WaitForOut("\nEstablished the connection at ")) << harbor.Out();
  ASSERT_TRUE(harbor.WaitForOut("\n\nWait for next RFC call .....")) << harbor.Out();
  ASSERT_TRUE(sim.sim().WaitForRegistrations(kProgramId, 1, win_test::kWaitMs));

  sapsim::Delivery delivery;
  delivery.program_id = kProgramId;
  const rfc_wire::Status read =
      sapsim::ReadIdocFile(stored_path, sapsim::IdocInboundAsynchronous(), &delivery.tables);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::vector<sapsim::DeliveryResult> results = sim.sim().Push(delivery);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, sapsim::Outcome::kExecuted) << results[0].message;

  ::kill(harbor.pid(), SIGTERM);
  EXPECT_EQ(harbor.Wait(), 0) << harbor.Err();
  EXPECT_EQ(win_test::ReadFile(harbor_dir + "/ALEOUTBOUND.DAT"), stored);
}

}  // namespace
