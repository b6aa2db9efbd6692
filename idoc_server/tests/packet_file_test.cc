#include "idoc_server/packet_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win/clock.h"
#include "platform/win/tests/child_process.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/tests/working_directory.h"

namespace {

using win_test::ReadFile;

class PacketFileTest : public ::testing::Test {
 protected:
  ~PacketFileTest() override { idoc_open_timing = IdocOpenTiming{}; }

  win_test::ScratchDir dir_;
  win_test::ScopedWorkingDirectory cwd_{dir_.path()};
  platform::FakeClock clock_;
  platform::ScopedClock scoped_clock_{&clock_};
};

TEST_F(PacketFileTest, AppendsToTheIdocFile) {
  const std::string path = dir_ / "ALEOUTBOUND.DAT";
  ASSERT_TRUE(win_test::WriteFile(path, "before\r\n"));
  PacketFile file = OpenPacketFile(path.c_str());
  ASSERT_GE(file.fd, 0);
  EXPECT_EQ(file.name, path);
  EXPECT_FALSE(file.is_archive);
  EXPECT_EQ(AppendPacket(file.fd, "packet\r\n"), 0);
  ::close(file.fd);
  EXPECT_EQ(ReadFile(path), "before\r\npacket\r\n");
  EXPECT_EQ(clock_.sleeps(), 0);
}

TEST_F(PacketFileTest, ArchiveTakesThePacketWhenTheIdocFileStaysShutForTheBudget) {
  const std::string path = dir_ / "imports/ALEOUTBOUND.DAT";  // its directory is missing
  PacketFile file = OpenPacketFile(path.c_str());
  ASSERT_GE(file.fd, 0);
  EXPECT_TRUE(file.is_archive);
  EXPECT_EQ(file.name, "UNPROCESSEDALEOUTB.DAT");
  // Tried for more than 20 s, pausing 50 ms between attempts.
  EXPECT_EQ(clock_.sleeps(), 401);
  EXPECT_EQ(clock_.slept_ms(), 20050);
  ::close(file.fd);

  // The next packet tries the IDoc file first again.
  ASSERT_EQ(::mkdir((dir_ / "imports").c_str(), 0700), 0);
  file = OpenPacketFile(path.c_str());
  ASSERT_GE(file.fd, 0);
  EXPECT_FALSE(file.is_archive);
  EXPECT_EQ(file.name, path);
  ::close(file.fd);
}

TEST_F(PacketFileTest, NeitherFileOpensGivesTheLastError) {
  ASSERT_EQ(::mkdir(kArchiveFileName, 0700), 0);
  idoc_open_timing.budget_ms = 1000;
  const std::string path = dir_ / "imports/ALEOUTBOUND.DAT";
  const PacketFile file = OpenPacketFile(path.c_str());
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.name, path);
  EXPECT_EQ(file.error, EISDIR);  // of the archive file, tried last
}

// A write cut short (here by the file size limit) leaves nothing of the packet behind.
TEST_F(PacketFileTest, FailedWriteLeavesNothingOfThePacket) {
  const std::string path = dir_ / "ALEOUTBOUND.DAT";
  const std::string before = "earlier packet\r\n";
  constexpr struct {
    rlim_t room;  // bytes the limit leaves after the existing content
    int error;
  } kCases[] = {{100, EIO}, {0, EFBIG}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.room);
    ASSERT_TRUE(win_test::WriteFile(path, before));
    win_test::Child child([&](win_test::Child&) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{before.size() + c.room, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      PacketFile file = OpenPacketFile(path.c_str());
      if (file.fd < 0) return 101;
      return AppendPacket(file.fd, std::string(1000, 'x')) == c.error ? 0 : 102;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile(path), before);
  }
}

}  // namespace
