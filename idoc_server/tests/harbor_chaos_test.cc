// Several idocharbor servers share a working directory; senders push packets and resend every
// one that fails under its TID, as SAP does, while a random server is killed with SIGKILL every
// 50 to 250 ms and started again. After a last packet that takes over any lock file a dead
// server left, every IDoc must be in the IDoc file exactly once, the TID file well formed with
// one executed entry per packet, and no lock file left.
//
// The default run is short enough for CI (fixed seed, 160 packets). A longer one:
//   HARBOR_CHAOS_SENDERS=8 HARBOR_CHAOS_PACKETS=100 HARBOR_CHAOS_SEED=7
//     build/release/idoc_server/harbor_run_test --gtest_filter='HarborChaos.*'
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "idoc_server/tests/harbor_fixture.h"

namespace harbor_test {
namespace {

using HarborChaos = HarborTest;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The servers of the run; the killer replaces them while the senders push.
class Fleet {
 public:
  using Starter = std::function<std::unique_ptr<HarborProcess>()>;
  Fleet(Starter start, int size)
      : start_(std::move(start)), servers_(static_cast<std::size_t>(size)) {
    for (auto& server : servers_) server = start_();
  }

  // Kills server `index` at once and starts another in its place.
  void KillAndReplace(std::size_t index) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<HarborProcess>& server = servers_[index % servers_.size()];
    ::kill(server->pid(), SIGKILL);
    (void)server->Wait();
    // A killed server cannot remove its stop event.
    (void)::sem_unlink(("/StopHarborSvcEvent" + std::to_string(server->pid())).c_str());
    server = start_();
    ++kills_;
  }

  // Waits until every server has registered (so it also catches the stop signals); false after
  // the bound.
  bool WaitAllRegistered() {
    std::lock_guard lock(mutex_);
    for (auto& server : servers_) {
      if (!server->WaitForErr("executing on PID")) return false;
    }
    return true;
  }

  // Stops every server as a user would; the exit statuses.
  std::vector<int> StopAll() {
    std::lock_guard lock(mutex_);
    std::vector<int> statuses;
    for (auto& server : servers_) ::kill(server->pid(), SIGTERM);
    for (auto& server : servers_) statuses.push_back(server->Wait());
    return statuses;
  }

  int kills() const { return kills_; }

 private:
  Starter start_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<HarborProcess>> servers_;
  int kills_ = 0;
};

TEST_F(HarborChaos, KilledServersLoseAndDuplicateNoPacket) {
  const int servers = Setting("HARBOR_CHAOS_SERVERS", 3);
  const int senders = Setting("HARBOR_CHAOS_SENDERS", 4);
  const int packets_each = Setting("HARBOR_CHAOS_PACKETS", 40);
  const auto seed = static_cast<std::uint64_t>(Setting("HARBOR_CHAOS_SEED", 19));
  // Every packet is resent until it is taken; a run that cannot finish fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);

  Fleet fleet([this] { return Start(Args()); }, servers);
  ASSERT_TRUE(sim_->WaitForRegistrations(kProgramId, servers, kWaitMs));

  std::mutex stop_mutex;
  std::condition_variable stop_changed;
  bool stop_killing = false;
  std::thread killer([&] {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> pause_ms(50, 250);
    std::uniform_int_distribution<int> victim(0, servers - 1);
    std::unique_lock lock(stop_mutex);
    while (!stop_changed.wait_for(lock, std::chrono::milliseconds(pause_ms(random)),
                                  [&] { return stop_killing; })) {
      lock.unlock();
      fleet.KillAndReplace(static_cast<std::size_t>(victim(random)));
      lock.lock();
    }
  });

  struct Sent {
    std::string text;
    std::string tid;
    bool taken = false;
    int attempts = 0;
  };
  std::vector<std::vector<Sent>> sent(static_cast<std::size_t>(senders));
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([&, s] {
      for (int p = 0; p < packets_each; ++p) {
        // Every fifth packet is large (about 200 KB), so that kills also land in its append.
        const int segments = p % 5 == 4 ? 190 : 2;
        Sent packet{IdocText(Docnum(s * 10000 + p), segments), sim_->NewTid()};
        while (!packet.taken && std::chrono::steady_clock::now() < deadline) {
          ++packet.attempts;
          const sapsim::Outcome outcome = Push(packet.text, packet.tid).outcome;
          packet.taken = outcome != sapsim::Outcome::kFailed;
        }
        sent[static_cast<std::size_t>(s)].push_back(std::move(packet));
      }
    });
  }
  for (auto& t : threads) t.join();
  {
    std::lock_guard lock(stop_mutex);
    stop_killing = true;
  }
  stop_changed.notify_all();
  killer.join();

  // The drain: one more packet, after the last kill, takes over a lock file a dead server left.
  ASSERT_TRUE(fleet.WaitAllRegistered());
  const std::string drain = IdocText(Docnum(999999), 1);
  sapsim::DeliveryResult drained;
  for (int attempt = 0; attempt < 50 && drained.outcome == sapsim::Outcome::kFailed; ++attempt) {
    drained = Push(drain);
  }
  EXPECT_EQ(drained.outcome, sapsim::Outcome::kExecuted) << drained.message;
  for (const int status : fleet.StopAll()) EXPECT_EQ(status, 0);

  const std::string file = DataFile();
  const std::string tids = TidFile();
  std::size_t expected_size = drain.size();
  int attempts = 0;
  for (const auto& list : sent) {
    for (const Sent& packet : list) {
      SCOPED_TRACE(packet.tid);
      ASSERT_TRUE(packet.taken) << "never taken within the deadline";
      EXPECT_EQ(CountOf(file, packet.text), 1);
      expected_size += packet.text.size();
      attempts += packet.attempts;
      int active = 0;
      for (const std::string& line : TidLines(tids, packet.tid)) {
        const std::string state = line.substr(52, 11);
        if (state == "ROLLBACK   ") continue;
        ++active;
        EXPECT_TRUE(state == "EXECUTED   " || state == "CONFIRMED  ") << line;
      }
      EXPECT_EQ(active, 1);
    }
  }
  EXPECT_EQ(file.size(), expected_size);  // nothing torn, nothing twice
  std::istringstream lines(tids);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line + "\n", "***   TID-MANAGEMENT FOR TRANSACTIONAL RFC (Server Program)   ***\n");
  const std::string name = "ALEOUTBOUND.DAT";
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.size(), 63 + name.size()) << line;
    EXPECT_EQ(line.substr(24, 2) + line.substr(50, 2), "    ") << line;
    const std::string state = line.substr(52, 11);
    EXPECT_TRUE(state == "CREATED    " || state == "EXECUTED   " || state == "CONFIRMED  " ||
                state == "ROLLBACK   ")
        << line;
    EXPECT_EQ(line.substr(63), name) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idocharbor.lck"));
  EXPECT_GT(fleet.kills(), 0);
  std::printf("%d packets, %d deliveries, %d servers killed\n", senders * packets_each, attempts,
              fleet.kills());
}

}  // namespace
}  // namespace harbor_test
