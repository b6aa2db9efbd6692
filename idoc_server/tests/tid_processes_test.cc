// TID management shared by several processes in one working directory.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "idoc_server/tests/tid_test_support.h"
#include "idoc_server/tid_management.h"
#include "platform/win/tests/child_process.h"

namespace idocharbor {

namespace {

using namespace tid_test;
using win_test::Child;

// The file name that every entry records; its length sets the expected line length checked below.
constexpr char kData[] = "ALEOUTBOUND.DAT";

std::string TidOf(int process, int n) {
  char tid[32];
  // 4 + 2 + 11 + 7 characters make the 24 of a TID; TidOf(3, 12) gives "PROC03TRANSACTION0000012",
  // which is distinct for each process and counter.
  std::snprintf(tid, sizeof tid, "PROC%02dTRANSACTION%07d", process, n);
  return tid;
}

using TidProcesses = TidFixture;

TEST_F(TidProcesses, DistinctTidsFromManyProcessesLeaveOneWellFormedLineEach) {
  constexpr int kProcesses = 6;
  constexpr int kTidsEach = 15;
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<Child>([p](Child& self) {
      // Contend for real: the system clock, with short pauses between attempts.
      platform::ScopedClock real(&platform::SystemClock());
      // A ten-minute budget with 1 ms pauses, so that under contention the lock is always obtained
      // in time and every create is expected to succeed.
      tid_lock_timing = TidLockTiming{.budget_ms = 600000, .first_pause_ms = 1, .max_pause_ms = 1};
      // Each child blocks until the parent signals go to all of them, so all six start contending
      // at once.
      self.WaitGo();
      for (int n = 0; n < kTidsEach; ++n) {
        if (CreateTIDEntry(TidOf(p, n).c_str(), kData) != 0) return 1;
      }
      return 0;
    }));
  }
  for (auto& c : children) c->SignalGo();
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);

  std::istringstream file(Tid());
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  EXPECT_EQ(line + "\n", kTidFileHeader);
  std::set<std::string> seen;
  while (std::getline(file, line)) {
    // Layout: 24 columns of time text, two blanks, the TID in columns 26-49, two blanks, the
    // 11-column state, then the file name from column 63.
    ASSERT_EQ(line.size(), 63u + std::string(kData).size()) << line;
    EXPECT_EQ(line.substr(24, 2), "  ");
    EXPECT_EQ(line.substr(50, 13), "  CREATED    ");
    EXPECT_EQ(line.substr(63), kData);
    // The TIDs are all distinct, so a repeat means one create left two lines.
    EXPECT_TRUE(seen.insert(line.substr(26, 24)).second) << "twice: " << line;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kTidsEach));
  // Every holder released the lock, so no lock file may remain.
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

TEST_F(TidProcesses, LockOfALiveProcessFailsTheCheckAfterSixtySeconds) {
  Child holder([](Child& self) {
    if (LockTIDManagement(kTid2) != 0) return 1;
    self.SignalReady();
    self.WaitGo();
    UnlockTIDManagement();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  const std::string record = ReadFile(kTidLockFileName);
  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 2);
  // A fake-clock wait: the budget is checked before each pause, so the total is at least the
  // budget and exceeds it by less than one longest pause.
  EXPECT_GE(clock_.slept_ms(), 60000);
  EXPECT_LT(clock_.slept_ms(), 60000 + tid_lock_timing.max_pause_ms);
  EXPECT_EQ(LastTidLockFailure(), "the lock file idocharbor.lck stayed busy for 60 seconds");
  // The waiter that gave up must leave the live holder's lock record untouched.
  EXPECT_EQ(ReadFile(kTidLockFileName), record);  // still the holder's
  holder.SignalGo();
  ASSERT_EQ(holder.Wait(), 0);
  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 0);
}

TEST_F(TidProcesses, LockFileOfAKilledProcessDoesNotBlock) {
  Child holder([](Child& self) {
    if (LockTIDManagement(kTid2) != 0) return 1;
    self.SignalReady();
    self.WaitGo();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  // The killed holder leaves its lock file behind, and the wrapper reports the exit as 128 plus
  // the signal number.
  ASSERT_EQ(holder.KillAndWait(), 128 + SIGKILL);
  ASSERT_TRUE(FileExists(kTidLockFileName));

  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 0);
  // The dead holder's lock is taken over and repaired, and the retry follows without any pause.
  EXPECT_EQ(clock_.sleeps(), 0);  // taken over at once
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

// This process keeps an index of the file; what another process appends or rewrites meanwhile,
// a length-changing update included, must be seen at the next step.
TEST_F(TidProcesses, StepsOfAnotherProcessAreSeen) {
  // Both entries are now in this process's index before the child changes the file.
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(CreateTIDEntry(kTid2, kData), 0);
  Child other([](Child&) {
    // The file name keeps its length, so this update rewrites the line in place.
    if (UpdateTIDEntry(kTid1, kTidRollback, kData) != 0) return 1;
    // The longer name changes the length, so an EXECUTED line is appended and the old line is
    // retired.
    if (UpdateTIDEntry(kTid2, kTidExecuted, "UNPROCESSEDALEOUTB.DAT") != 0) return 2;
    if (CreateTIDEntry(kTid3, kData) != 0) return 3;
    return 0;
  });
  ASSERT_EQ(other.Wait(), 0);

  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 0);  // rolled back over there
  // The appended EXECUTED line is the active entry, so the index has to pick up what the other
  // process appended.
  EXPECT_EQ(CreateTIDEntry(kTid2, kData), 1);  // moved to the end over there
  EXPECT_EQ(CreateTIDEntry(kTid3, kData), 0);  // appended over there, CREATED: taken again
  // With nullptr the entry keeps its file name, so the line keeps its length and is rewritten in
  // place from EXECUTED to CONFIRMED.
  ASSERT_EQ(UpdateTIDEntry(kTid2, kTidConfirmed, nullptr), 0);
  EXPECT_EQ(Tid(), kTidFileHeader + Entry(kStartText, kTid1, "ROLLBACK   ", kData) +
                       Entry(kStartText, kTid2, "ROLLBACK   ", kData) +
                       Entry(kStartText, kTid2, "CONFIRMED  ", "UNPROCESSEDALEOUTB.DAT") +
                       Entry(kStartText, kTid3, "CREATED    ", kData) +
                       Entry(kStartText, kTid1, "CREATED    ", kData));
}

}  // namespace

}  // namespace idocharbor
