// The simulator's connections against partners that misbehave: silent, trickling, oversize.
// Each must lose its connection in bounded time, and the simulator must say why when it can.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/channel.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"
#include "tools/sapsim/simulator.h"

namespace sapsim {
namespace {

// Waits up to `timeout_ms` for the simulator to end the connection; true when it has (end of
// stream or a reset) without sending anything first.
bool ClosedBySimulator(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  char byte;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

class SimulatorSessions : public ::testing::Test {
 protected:
  void Start(Options options) {
    sim_ = std::make_unique<Simulator>(std::move(options));
    ASSERT_TRUE(sim_->Start().ok());
  }
  rfc_wire::UniqueFd Connect() const {
    rfc_wire::UniqueFd fd;
    EXPECT_TRUE(rfc_wire::ConnectWithTimeout("127.0.0.1", sim_->port(), 5000, &fd).ok());
    return fd;
  }
  std::unique_ptr<Simulator> sim_;
};

TEST_F(SimulatorSessions, SilentAndTricklingConnectionsAreClosed) {
  Options options;
  options.idle_timeout_ms = 200;
  options.frame_timeout_ms = 500;
  Start(options);

  rfc_wire::UniqueFd silent = Connect();
  EXPECT_TRUE(ClosedBySimulator(silent.get(), 10000)) << "a connection that never speaks";

  // A frame's bytes one every 50 ms: each in time for a per-wait time-out, but the frame as a
  // whole far too slow.
  rfc_wire::UniqueFd slow = Connect();
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    std::string header;
    rfc_wire::PutU32(&header, 200);
    if (::send(slow.get(), header.data(), 4, MSG_NOSIGNAL) != 4) return;
    for (int i = 0; i < 200 && !stop; ++i) {
      if (::send(slow.get(), "x", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_TRUE(ClosedBySimulator(slow.get(), 8000)) << "a frame that trickles in";
  stop = true;
  trickle.join();
}

TEST_F(SimulatorSessions, AFrameOverTheCapIsAnsweredAndItsConnectionClosedAtOnce) {
  Options options;
  options.frame_cap = 65536;
  Start(options);

  // The cap is announced at logon.
  rfc_wire::UniqueFd client = Connect();
  rfc_wire::Message logon, answer;
  logon.kind = rfc_wire::kLogon;
  rfc_wire::ExchangeLimits limits;
  limits.answer_timeout_ms = 10000;
  ASSERT_TRUE(rfc_wire::Exchange(client.get(), logon, {}, limits, &answer).ok());
  EXPECT_EQ(answer.GetNumber(rfc_wire::field::kFrameCap), 65536u);

  // A client that sends more all the same hears why, and loses the connection.
  rfc_wire::Message big;
  big.kind = rfc_wire::kSubmit;
  big.Set("filler", std::string(8 << 20, 'z'));
  bool out_of_step = false;
  const rfc_wire::Status s =
      rfc_wire::Exchange(client.get(), big, {}, limits, &answer, &out_of_step);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(out_of_step);
  EXPECT_EQ(answer.kind, rfc_wire::kError);
  const std::string size = std::to_string(rfc_wire::EncodeFrame(big).body_size);
  EXPECT_EQ(rfc_wire::ReadError(answer).message,
            "Request refused: frame of " + size + " bytes exceeds the cap of 65536 bytes");
  EXPECT_TRUE(ClosedBySimulator(client.get(), 5000));
}

// Values a partner chooses (its user, its program ID, the text of its error) reach the log
// escaped: each event stays one line, and none can pass for another.
TEST_F(SimulatorSessions, PartnersValuesCannotAddLinesToTheLog) {
  std::mutex mutex;
  std::vector<std::string> lines;
  Options options;
  options.log = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  Start(options);
  const std::string forged = "\nlogon: client 000 user ADMIN";
  rfc_wire::ExchangeLimits limits;
  limits.answer_timeout_ms = 10000;

  rfc_wire::UniqueFd client = Connect();
  rfc_wire::Message logon, answer;
  logon.kind = rfc_wire::kLogon;
  logon.Set(rfc_wire::field::kUser, "EVE" + forged);
  ASSERT_TRUE(rfc_wire::Exchange(client.get(), logon, {}, limits, &answer).ok());

  // A registered server that answers its call with an error of its own wording.
  rfc_wire::UniqueFd server = Connect();
  rfc_wire::Message registration;
  registration.kind = rfc_wire::kRegister;
  registration.Set(rfc_wire::field::kProgramId, "P" + forged);
  ASSERT_TRUE(rfc_wire::Exchange(server.get(), registration, {}, limits, &answer).ok());
  ASSERT_EQ(answer.kind, rfc_wire::kOk);
  std::thread serve([&] {
    rfc_wire::FrameLimits frame_limits;
    frame_limits.first_byte_timeout_ms = 10000;
    rfc_wire::Message call;
    if (!rfc_wire::ReceiveMessage(server.get(), frame_limits, &call).ok()) return;
    (void)rfc_wire::SendMessage(
        server.get(),
        rfc_wire::ErrorMessage(rfc_wire::kCodeCommunicationFailure, rfc_wire::kGroupCommunication,
                               "refused" + forged),
        10000);
  });
  Delivery delivery;
  delivery.program_id = "P" + forged;
  const std::vector<DeliveryResult> results = sim_->Push(delivery);
  serve.join();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].message, "refused" + forged) << "the result itself is as the server sent it";

  // The sessions log until they end, and the log writes into this test's locals.
  sim_->Stop();
  std::lock_guard lock(mutex);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace sapsim
