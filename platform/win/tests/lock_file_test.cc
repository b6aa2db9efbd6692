#include "platform/win/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/tests/child_process.h"
#include "platform/win/tests/scratch.h"

namespace {

using platform::LockFile;
using Attempt = LockFile::Attempt;
using win_test::Child;
using win_test::ScratchDir;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
  return win_test::ReadFile(path);
}

// Every behaviour holds for both ways of preparing the file.
class LockFileTest : public ::testing::TestWithParam<LockFile::Preparation> {
 protected:
  ScratchDir dir_;
  std::string path_ = dir_ / "idocharbor.lck";
};

INSTANTIATE_TEST_SUITE_P(Preparations, LockFileTest,
                         ::testing::Values(LockFile::Preparation::kAuto,
                                           LockFile::Preparation::kNamed),
                         [](const auto& info) {
                           return info.param == LockFile::Preparation::kAuto ? "Auto" : "Named";
                         });

TEST_P(LockFileTest, ExistsWithItsRecordExactlyWhileHeld) {
  LockFile first(GetParam());
  LockFile second(GetParam());
  ASSERT_EQ(first.TryAcquire(path_, std::string("rec\0\0", 5)), Attempt::kAcquired);
  EXPECT_TRUE(first.is_held());
  EXPECT_EQ(Contents(path_), std::string("rec\0\0", 5));
  EXPECT_EQ(second.TryAcquire(path_, "other"), Attempt::kBusy);
  EXPECT_FALSE(second.is_held());

  first.Release();
  EXPECT_FALSE(Exists(path_));
  ASSERT_EQ(second.TryAcquire(path_, "other"), Attempt::kAcquired);
  EXPECT_EQ(Contents(path_), "other");
  second.Release();
  // Nothing but the lock file ever appears in the directory, not even while preparing it.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_P(LockFileTest, LiveHolderInAnotherProcessKeepsItBusy) {
  const std::string path = path_;
  const auto preparation = GetParam();
  Child holder([&](Child& self) {
    LockFile lock(preparation);
    if (lock.TryAcquire(path, "held") != Attempt::kAcquired) return 1;
    self.SignalReady();
    self.WaitGo();
    lock.Release();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  LockFile mine(GetParam());
  EXPECT_EQ(mine.TryAcquire(path_, "mine"), Attempt::kBusy);
  EXPECT_EQ(Contents(path_), "held");

  holder.SignalGo();
  ASSERT_EQ(holder.Wait(), 0);
  EXPECT_EQ(mine.TryAcquire(path_, "mine"), Attempt::kAcquired);
}

TEST_P(LockFileTest, TakesOverLockOfDeadHolder) {
  const std::string path = path_;
  const auto preparation = GetParam();
  Child holder([&](Child& self) {
    LockFile lock(preparation);
    if (lock.TryAcquire(path, "a longer record of the dead holder") != Attempt::kAcquired) return 1;
    self.SignalReady();
    self.WaitGo();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  ASSERT_EQ(holder.KillAndWait(), 128 + SIGKILL);
  ASSERT_TRUE(Exists(path_));  // nothing removes it on Linux

  LockFile mine(GetParam());
  ASSERT_EQ(mine.TryAcquire(path_, "mine"), Attempt::kAcquired);
  EXPECT_EQ(Contents(path_), "mine");
  LockFile third(GetParam());
  EXPECT_EQ(third.TryAcquire(path_, "third"), Attempt::kBusy);
  mine.Release();
  EXPECT_FALSE(Exists(path_));
}

// A caller that asks for the dead holder's bytes gets them, and they stay in the file until the
// caller has acted on them: abandoned again, the next taker finds them unchanged; what the
// holder adds with WriteAt is kept alongside.
TEST_P(LockFileTest, TakeOverHandsOverTheDeadHoldersBytesUntouched) {
  const std::string path = path_;
  const auto preparation = GetParam();
  const std::string record("record\0\0intent", 14);
  Child holder([&](Child& self) {
    LockFile lock(preparation);
    if (lock.TryAcquire(path, "record") != Attempt::kAcquired) return 1;
    if (!lock.WriteAt(8, "intent")) return 2;
    self.SignalReady();
    self.WaitGo();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  ASSERT_EQ(holder.KillAndWait(), 128 + SIGKILL);

  LockFile mine(GetParam());
  LockFile::Takeover takeover;
  ASSERT_EQ(mine.TryAcquire(path_, "mine", &takeover), Attempt::kAcquired);
  EXPECT_TRUE(takeover.happened);
  EXPECT_EQ(takeover.content, record);
  EXPECT_EQ(Contents(path_), record);
  mine.Abandon();
  EXPECT_FALSE(mine.is_held());
  ASSERT_TRUE(Exists(path_));

  LockFile next(GetParam());
  ASSERT_EQ(next.TryAcquire(path_, "next", &takeover), Attempt::kAcquired);
  EXPECT_TRUE(takeover.happened);
  EXPECT_EQ(takeover.content, record);
  next.Release();
  EXPECT_FALSE(Exists(path_));
  ASSERT_EQ(next.TryAcquire(path_, "fresh", &takeover), Attempt::kAcquired);
  EXPECT_FALSE(takeover.happened);
  EXPECT_EQ(Contents(path_), "fresh");
}

// Only a regular file can be a lock file; a FIFO in its place is refused at once, never waited
// on.
TEST_P(LockFileTest, FifoInThePlaceOfTheFileFailsWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  LockFile lock(GetParam());
  LockFile::Takeover takeover;
  EXPECT_EQ(lock.TryAcquire(path_, "r", &takeover), Attempt::kFailed);
  EXPECT_EQ(lock.error(), EINVAL);
  EXPECT_FALSE(lock.is_held());
}

TEST_P(LockFileTest, TakesOverFileLeftWithoutAnyLock) {
  // As a crashed run of an older build, or a copy from elsewhere, would leave it.
  { std::ofstream(path_) << "stale"; }
  LockFile mine(GetParam());
  ASSERT_EQ(mine.TryAcquire(path_, "mine"), Attempt::kAcquired);
  EXPECT_EQ(Contents(path_), "mine");
}

TEST_P(LockFileTest, MissingDirectoryFailsWithItsError) {
  LockFile lock(GetParam());
  EXPECT_EQ(lock.TryAcquire(dir_ / "no/such/dir.lck", "r"), Attempt::kFailed);
  EXPECT_EQ(lock.error(), ENOENT);
  EXPECT_FALSE(lock.is_held());
}

// Read-modify-write of a counter under the lock from several processes at once; a second
// holder at any moment (a take-over of a live lock, a lost release) loses increments.
TEST_P(LockFileTest, ExcludesOtherProcessesUnderContention) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 150;
  const std::string counter = dir_ / "counter";
  { std::ofstream(counter) << 0; }
  const std::string path = path_;
  const auto preparation = GetParam();
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<Child>([&](Child& self) {
      self.WaitGo();
      for (int round = 0; round < kRounds; ++round) {
        LockFile lock(preparation);
        Attempt a;
        while ((a = lock.TryAcquire(path, "r")) == Attempt::kBusy) ::sched_yield();
        if (a != Attempt::kAcquired) return 1;
        int value = std::stoi(Contents(counter));
        std::ofstream(counter, std::ios::trunc) << value + 1;
        lock.Release();
      }
      return 0;
    }));
  }
  for (auto& c : children) c->SignalGo();
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
  EXPECT_EQ(Contents(counter), std::to_string(kProcesses * kRounds));
  EXPECT_FALSE(Exists(path_));
}

TEST(LockFile, ReleaseLeavesAFileThatIsNoLongerItsOwn) {
  ScratchDir dir;
  const std::string path = dir / "x.lck";
  LockFile lock;
  ASSERT_EQ(lock.TryAcquire(path, "mine"), Attempt::kAcquired);
  // Someone removes the file by hand and another process creates a new one.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  LockFile other;
  ASSERT_EQ(other.TryAcquire(path, "other"), Attempt::kAcquired);
  lock.Release();
  EXPECT_EQ(Contents(path), "other");
}

}  // namespace
