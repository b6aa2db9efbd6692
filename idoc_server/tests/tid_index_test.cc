#include "idoc_server/tid_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idoc_server/tests/tid_test_support.h"

namespace idocharbor {

namespace {

using namespace tid_test;

std::string TidNumber(int n) {
  char tid[32];
  std::snprintf(tid, sizeof tid, "INDEXTEST%015d", n);
  return tid;
}

class TidIndexTest : public ::testing::Test {
 protected:
  void Append(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::app) << bytes;
  }
  int Open() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  }

  win_test::ScratchDir dir_;
  std::string path_ = dir_ / "idocharbor.tid";
};

TEST_F(TidIndexTest, FindsEveryCompleteLineAtItsOffsetAcrossReadChunks) {
  // Over 1 MiB, with lines of varying length, so lines straddle the read chunks.
  std::string bytes = kTidFileHeader;
  std::vector<std::uint64_t> offsets;
  constexpr int kLines = 16000;
  for (int n = 0; n < kLines; ++n) {
    offsets.push_back(bytes.size());
    bytes += Entry(kStartText, TidNumber(n), "CREATED    ", std::string(n % 37, 'F'));
  }
  Append(bytes);
  const int fd = Open();
  TidIndex index;
  ASSERT_TRUE(index.Refresh(fd));
  ASSERT_GT(index.indexed_size(), 1u << 20);
  for (int n = 0; n < kLines; ++n) {
    ASSERT_EQ(index.Candidates(TidNumber(n)), std::vector<std::uint64_t>{offsets[n]}) << n;
  }
  EXPECT_TRUE(index.Candidates(TidNumber(kLines)).empty());

  // What is appended later is read on the next refresh; a torn last line is not an entry.
  const std::string added = Entry(kStartText, TidNumber(kLines), "CREATED    ", "X");
  const std::string torn = Entry(kStartText, TidNumber(kLines + 1), "CREATED    ", "X");
  Append(added + torn.substr(0, torn.size() - 1));
  ASSERT_TRUE(index.Refresh(fd));
  EXPECT_EQ(index.Candidates(TidNumber(kLines)), std::vector<std::uint64_t>{bytes.size()});
  EXPECT_TRUE(index.Candidates(TidNumber(kLines + 1)).empty());
  EXPECT_EQ(index.indexed_size(), bytes.size() + added.size());
  EXPECT_EQ(index.file_size(), index.indexed_size() + torn.size() - 1);
  std::string line;
  ASSERT_TRUE(index.ReadLine(fd, offsets[kLines - 1], &line));
  EXPECT_EQ(line, Entry(kStartText, TidNumber(kLines - 1), "CREATED    ", std::string(15, 'F')));
  ::close(fd);
}

// The same file (same inode) rewritten with other lines: the line the index read last is no
// longer where it was, so it reads the file afresh.
TEST_F(TidIndexTest, FileRewrittenInPlaceIsReadAfresh) {
  const std::string t1 = Entry(kStartText, kTid1, "CREATED    ", "A.DAT");
  const std::string t2 = Entry(kStartText, kTid2, "CREATED    ", "A.DAT");
  const std::string t3 = Entry(kStartText, kTid3, "CREATED    ", "A.DAT");
  Append(kTidFileHeader + t1 + t2);
  const int fd = Open();
  TidIndex index;
  ASSERT_TRUE(index.Refresh(fd));
  {
    std::ofstream(path_, std::ios::binary | std::ios::in | std::ios::out)
        << kTidFileHeader + t3 + t1 + t2;
  }
  ASSERT_TRUE(index.Refresh(fd));
  const std::uint64_t header = std::string(kTidFileHeader).size();
  EXPECT_EQ(index.Candidates(kTid3), std::vector<std::uint64_t>{header});
  EXPECT_EQ(index.Candidates(kTid2), std::vector<std::uint64_t>{header + 2 * t1.size()});
  ::close(fd);
}

}  // namespace

}  // namespace idocharbor
