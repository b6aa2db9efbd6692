#include "idoc_server/packet_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "idoc_server/stop_event.h"
#include "platform/files/file_io.h"
#include "platform/win/clock.h"
#include "platform/win/named_event.h"
#include "platform/win/tests/child_process.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/tests/working_directory.h"

namespace idocharbor {

namespace {

using win_test::ReadFile;

std::vector<iovec> PiecesOf(std::vector<std::string>& parts) {
  std::vector<iovec> pieces;
  for (std::string& p : parts) pieces.push_back({p.data(), p.size()});
  return pieces;
}

class PacketFileTest : public ::testing::Test {
 protected:
  ~PacketFileTest() override { idoc_open_timing = IdocOpenTiming{}; }

  win_test::ScratchDir dir_;
  win_test::ScopedWorkingDirectory cwd_{dir_.path()};
  platform::FakeClock clock_;
  platform::ScopedClock scoped_clock_{&clock_};
};

TEST_F(PacketFileTest, AppendsEveryPieceInOrder) {
  const std::string path = dir_ / "ALEOUTBOUND.DAT";
  ASSERT_TRUE(win_test::WriteFile(path, "before\r\n"));
  PacketFile file = OpenPacketFile(path.c_str());
  ASSERT_TRUE(file.file.is_open());
  EXPECT_EQ(file.name, path);
  EXPECT_FALSE(file.is_archive);
  EXPECT_FALSE(file.created);
  // More pieces than one writev takes, empty ones among them.
  std::vector<std::string> parts;
  std::string expected = "before\r\n";
  for (int i = 0; i < 3000; ++i) {
    parts.push_back(i % 7 == 0 ? "" : std::to_string(i) + "\r\n");
    expected += parts.back();
  }
  EXPECT_TRUE(platform::WritePieces(file.file, PiecesOf(parts)).ok());
  (void)file.file.Close();
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(clock_.sleeps(), 0);
}

TEST_F(PacketFileTest, TellsWhenTheOpenCreatedTheFile) {
  const std::string path = dir_ / "NEW.DAT";
  PacketFile file = OpenPacketFile(path.c_str());
  ASSERT_TRUE(file.file.is_open());
  EXPECT_TRUE(file.created);
  EXPECT_TRUE(platform::SyncDirectoryOf(path).ok());
  file = OpenPacketFile(path.c_str());
  EXPECT_FALSE(file.created);
}

TEST_F(PacketFileTest, ArchiveTakesThePacketWhenTheIdocFileStaysShutForTheBudget) {
  const std::string path = dir_ / "imports/ALEOUTBOUND.DAT";  // its directory is missing
  PacketFile file = OpenPacketFile(path.c_str());
  ASSERT_TRUE(file.file.is_open());
  EXPECT_TRUE(file.is_archive);
  EXPECT_TRUE(file.created);
  EXPECT_EQ(file.name, "UNPROCESSEDALEOUTB.DAT");
  // Tried for more than 20 s, pausing 50 ms between attempts.
  EXPECT_EQ(clock_.sleeps(), 401);
  EXPECT_EQ(clock_.slept_ms(), 20050);

  // The next packet tries the IDoc file first again.
  ASSERT_EQ(::mkdir((dir_ / "imports").c_str(), 0700), 0);
  file = OpenPacketFile(path.c_str());
  ASSERT_TRUE(file.file.is_open());
  EXPECT_FALSE(file.is_archive);
  EXPECT_EQ(file.name, path);
}

// The error reported is that of the IDoc file, not of the archive file tried last.
TEST_F(PacketFileTest, NeitherFileOpensGivesTheIdocFilesError) {
  ASSERT_EQ(::mkdir(kArchiveFileName, 0700), 0);
  idoc_open_timing.budget_ms = 1000;
  const std::string path = dir_ / "imports/ALEOUTBOUND.DAT";
  const PacketFile file = OpenPacketFile(path.c_str());
  EXPECT_FALSE(file.file.is_open());
  EXPECT_EQ(file.name, path);
  EXPECT_EQ(file.error, ENOENT);
}

// Only a regular file is opened: a FIFO (with or without a reader), a device or a directory
// counts as a file that does not open, never as one to wait on, and the archive takes the packet.
TEST_F(PacketFileTest, AnythingButARegularFileCountsAsAFailedOpen) {
  const std::string fifo = dir_ / "fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::mkdir((dir_ / "dir.dat").c_str(), 0700), 0);
  const struct {
    std::string path;
    int error;
  } kCases[] = {{fifo, EINVAL}, {"/dev/null", EINVAL}, {dir_ / "dir.dat", EISDIR}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    PacketFile file = OpenPacketFile(c.path.c_str());
    ASSERT_TRUE(file.file.is_open());
    EXPECT_TRUE(file.is_archive);
    EXPECT_EQ(file.error, c.error);
  }
  ::close(reader);
  idoc_open_timing.budget_ms = 0;
  std::remove(kArchiveFileName);
  ASSERT_EQ(::mkfifo(kArchiveFileName, 0600), 0);  // the archive file is held to the same rule
  const PacketFile file = OpenPacketFile(fifo.c_str());
  EXPECT_FALSE(file.file.is_open());
}

// A stop of the server ends the attempts at once, without the archive file.
TEST_F(PacketFileTest, StopEndsTheAttemptsAtOnce) {
  const std::string name = "HarborPacketFileTest" + std::to_string(::getpid());
  std::unique_ptr<win::NamedEvent> event = win::NamedEvent::Create(name, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(event->Set());
  StopEvent = event.get();
  const std::string path = dir_ / "imports/ALEOUTBOUND.DAT";
  const PacketFile file = OpenPacketFile(path.c_str());
  StopEvent = nullptr;
  EXPECT_FALSE(file.file.is_open());
  EXPECT_EQ(file.error, ENOENT);
  EXPECT_EQ(clock_.sleeps(), 0);
  struct stat st {};
  EXPECT_NE(::stat(kArchiveFileName, &st), 0);
}

// A write cut short (here by the file size limit) reports the real cause, and cutting back
// leaves nothing of the packet behind.
TEST_F(PacketFileTest, FailedWriteGivesItsCauseAndIsCutBack) {
  const std::string path = dir_ / "ALEOUTBOUND.DAT";
  const std::string before = "earlier packet\r\n";
  constexpr rlim_t kRooms[] = {100, 0};  // bytes the limit leaves after the existing content
  for (const rlim_t room : kRooms) {
    SCOPED_TRACE(room);
    ASSERT_TRUE(win_test::WriteFile(path, before));
    win_test::Child child([&](win_test::Child&) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{before.size() + room, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      PacketFile file = OpenPacketFile(path.c_str());
      if (!file.file.is_open()) return 101;
      std::vector<std::string> parts = {std::string(600, 'x'), std::string(400, 'y')};
      if (platform::WritePieces(file.file, PiecesOf(parts)).error_number() != EFBIG) return 102;
      return platform::CutBack(file.file, before.size()).ok() ? 0 : 103;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile(path), before);
  }
}

}  // namespace

}  // namespace idocharbor
