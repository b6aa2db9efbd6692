#include "platform/files/durable_append.h"

#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/tests/faulty_file_system.h"
#include "platform/win/clock.h"
#include "platform/win/tests/scratch.h"

namespace platform {
namespace {

using testing::FaultyFileSystem;
using Call = FaultyFileSystem::Call;
using win_test::ReadFile;

constexpr char kEarlier[] = "an earlier record\r\n";

class DurableAppend : public ::testing::Test {
 protected:
  DurableAppend() { EXPECT_TRUE(win_test::WriteFile(path_, kEarlier)); }

  File OpenForAppending() {
    File file;
    EXPECT_TRUE(OpenFile(path_, O_WRONLY | O_APPEND, &file).ok());
    return file;
  }
  // As a writer that holds its own lock does: the size taken first, then the append.
  Status Append(const File& file, std::string bytes, const AppendOptions& options) {
    std::uint64_t size = 0;
    EXPECT_TRUE(FileSize(file, &size).ok());
    const iovec piece{bytes.data(), bytes.size()};
    return AppendDurably(file, std::span<const iovec>(&piece, 1), size, options);
  }

  win_test::ScratchDir dir_;
  std::string path_ = dir_ / "records.dat";
  FaultyFileSystem faulty_;
  ScopedFileSystem scoped_{&faulty_};
};

// Whatever step fails, the failure names its call and the file is as it was before; the next
// append, with nothing failing, lands right after the earlier record.
TEST_F(DurableAppend, AnyFailedStepLeavesTheFileAsItWas) {
  const struct {
    const char* what;
    std::function<void(FaultyFileSystem&)> fault;
    std::string message;
  } kCases[] = {
      {"short write", [&](auto& f) { f.ShortWriteAfter(5, ENOSPC, "records.dat"); },
       "write " + path_ + ": No space left on device"},
      {"failed fdatasync", [](auto& f) { f.FailNext(Call::kDataSync, EIO); },
       "fdatasync " + path_ + ": Input/output error"},
      {"failed directory sync", [](auto& f) { f.FailNext(Call::kSyncDirectory, EIO); },
       "fsync " + dir_.path() + ": Input/output error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const File file = OpenForAppending();
    c.fault(faulty_);
    const Status s = Append(file, "a new record\r\n", {.sync_directory = true});
    faulty_.Heal();
    EXPECT_EQ(s.message(), c.message);
    EXPECT_EQ(ReadFile(path_), kEarlier);
  }
  const File file = OpenForAppending();
  EXPECT_TRUE(Append(file, "a new record\r\n", {.sync_directory = true}).ok());
  EXPECT_EQ(ReadFile(path_), std::string(kEarlier) + "a new record\r\n");
}

// Bytes that another writer slipped in break the rule: the append is not reported as done.
TEST_F(DurableAppend, FileThatDoesNotEndWhereOurBytesEndIsAFailure) {
  const File file = OpenForAppending();
  std::uint64_t size = 0;
  ASSERT_TRUE(FileSize(file, &size).ok());
  ASSERT_TRUE(win_test::WriteFile(path_, std::string(kEarlier) + "foreign\r\n"));
  std::string ours = "ours\r\n";
  const iovec piece{ours.data(), ours.size()};
  EXPECT_EQ(AppendDurably(file, std::span<const iovec>(&piece, 1), size).error_number(), EIO);
}

TEST_F(DurableAppend, SyncsOnlyWhatItIsAskedToAndReportsEachStep) {
  static std::vector<AppendStep> steps;
  steps.clear();
  const File file = OpenForAppending();
  ASSERT_TRUE(
      Append(file, "x\r\n", {.sync = false, .after_step = [](AppendStep s) { steps.push_back(s); }})
          .ok());
  EXPECT_EQ(faulty_.Calls(Call::kDataSync), 0);
  EXPECT_EQ(faulty_.Calls(Call::kSyncDirectory), 0);
  EXPECT_EQ(steps, (std::vector<AppendStep>{AppendStep::kWritten, AppendStep::kSynced}));
  ASSERT_TRUE(Append(file, "y\r\n", {.sync_directory = true}).ok());
  EXPECT_EQ(faulty_.Calls(Call::kDataSync), 1);
  EXPECT_EQ(faulty_.Calls(Call::kSyncDirectory), 1);
}

// Appenders through AppendLocked take turns; one that cannot get its turn within the budget
// writes nothing and says so, after waiting the budget on the clock and no longer.
TEST_F(DurableAppend, LockedAppendWaitsItsTurnForAtMostTheBudget) {
  FakeClock clock;
  ScopedClock scoped_clock(&clock);
  const File holder = OpenForAppending();
  ASSERT_TRUE(Files().Lock(holder, LOCK_EX | LOCK_NB).ok());
  const File file = OpenForAppending();
  EXPECT_EQ(AppendLocked(file, "late\r\n").error_number(), EWOULDBLOCK);
  EXPECT_EQ(ReadFile(path_), kEarlier);
  EXPECT_GE(clock.slept_ms(), kAppendLockBudgetMs);
  EXPECT_LT(clock.slept_ms(), kAppendLockBudgetMs + 200);

  ASSERT_TRUE(Files().Lock(holder, LOCK_UN).ok());
  EXPECT_TRUE(AppendLocked(file, "now\r\n").ok());
  EXPECT_EQ(ReadFile(path_), std::string(kEarlier) + "now\r\n");
}

// A device has no size to go back to, and a pipe or a character device nothing to sync: the
// bytes go whole, or the device's error comes back.
TEST_F(DurableAppend, LockedAppendToADeviceWritesThrough) {
  const struct {
    const char* path;
    std::string message;
  } kCases[] = {{"/dev/null", ""}, {"/dev/full", "write /dev/full: No space left on device"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    File device;
    ASSERT_TRUE(OpenFile(c.path, O_WRONLY | O_APPEND, &device, Accept::kAny).ok());
    EXPECT_EQ(AppendLocked(device, "x").message(), c.message);
  }
}

}  // namespace
}  // namespace platform
