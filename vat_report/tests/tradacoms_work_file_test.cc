#include "vat_report/tradacoms_work_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"
#include "taxtally_fixture.h"

namespace taxtally {

namespace {

using Record = TradacomsWorkFile::Record;

std::vector<std::string> Fields(const Record& r) {
  return {r.number, r.date, r.values[0], r.values[1], r.values[2]};
}

// The bytes of the work file as written.
std::string Bytes(const TradacomsWorkFile& work) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  for (off_t at = 0; (n = ::pread(work.fd(), buffer, sizeof buffer, at)) > 0; at += n) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

class WorkFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "WORK.INV"; }
  std::vector<std::string> Listing() const { return DirectoryNames(dir_.path()); }
  win_test::ScratchDir dir_;
};

TEST_F(WorkFileTest, RecordsHaveTheFixedLayoutAndReadBackByPosition) {
  TradacomsWorkFile work(dir_.path());
  ASSERT_EQ(work.Create(), 0);
  ASSERT_EQ(work.AppendNumberAndDate("INV0001", "05/01/24"), 0);
  ASSERT_EQ(work.AppendValues("10000", "1750", "11750"), 0);
  ASSERT_EQ(work.AppendNumberAndDate("A-NUMBER-LONGER-THAN-17", "2024/01/05"), 0);
  ASSERT_EQ(work.AppendValues("", "0", "-1234567890"), 0);
  // Written through a text stream: the record's CR LF arrives as CR CR LF.
  EXPECT_EQ(Bytes(work),
            "INV0001          05/01/24     10000      1750     11750\r\r\n"
            "A-NUMBER-LONGER-T2024/01/                     0-1234567890\r\r\n");
  std::vector<Record> records;
  ASSERT_EQ(work.ReadRecords(&records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Fields(records[0]),
            (std::vector<std::string>{"INV0001          ", "05/01/24", "     10000", "      1750",
                                      "     11750"}));
  EXPECT_EQ(Fields(records[1]),
            (std::vector<std::string>{"A-NUMBER-LONGER-T", "2024/01/", "           ", "          0",
                                      "-1234567890"}));

  // Appending goes on after a read; Restart empties the file.
  ASSERT_EQ(work.AppendNumberAndDate("INV0002", "06/01/24"), 0);
  ASSERT_EQ(work.ReadRecords(&records), 0);
  EXPECT_EQ(records.size(), 3u);
  ASSERT_EQ(work.Restart(), 0);
  ASSERT_EQ(work.ReadRecords(&records), 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(Bytes(work), "");
}

TEST_F(WorkFileTest, ValuesLongerThanTenKeepEveryDigit) {
  TradacomsWorkFile work(dir_.path());
  ASSERT_EQ(work.Create(), 0);
  ASSERT_EQ(work.AppendNumberAndDate("INV1", "05/01/24"), 0);
  ASSERT_EQ(work.AppendValues("123456789012", "5", "-98765432101"), 0);
  std::vector<Record> records;
  ASSERT_EQ(work.ReadRecords(&records), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].values[0], "123456789012");
  EXPECT_EQ(records[0].values[1], "           5");
  EXPECT_EQ(records[0].values[2], "-98765432101");
}

TEST_F(WorkFileTest, FieldsPastTheEndOfARecordReadEmpty) {
  const struct {
    const char* record;
    std::vector<std::string> fields;
  } kCases[] = {
      // A TLR without its IRF: the trailer values stand where number and date belong.
      {"     10000      1750     11750", {"     10000      1", "750     ", "11750", "", ""}},
      // An IRF whose TLR never came.
      {"INV0001          05/01/24", {"INV0001          ", "05/01/24", "", "", ""}},
      // Two IRFs before one TLR: the second one's number is read as values.
      {"INV1             05/01/24INV2             06/01/24     10000      1750     11750",
       {"INV1             ", "05/01/24", "INV2      ", "       06/", "01/24     "}},
      {"", {"", "", "", "", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(Fields(TradacomsWorkFile::ParseRecord(c.record)), c.fields);
  }
}

TEST_F(WorkFileTest, IsPrivateToItsHolderAndTouchesNoFileOfAnyName) {
  // Files of the user's under the names a work file might have had: a plain file, a hard link
  // to another, a symbolic link and a FIFO.
  const std::string target = dir_ / "target";
  ASSERT_TRUE(win_test::WriteFile(target, "keep me"));
  ASSERT_TRUE(win_test::WriteFile(Path(), "the user's own WORK.INV"));
  ASSERT_EQ(::link(target.c_str(), (dir_ / "WORK.INV.hard").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (dir_ / "WORK.INV.link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "WORK.INV.fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = Listing();
  {
    TradacomsWorkFile first(dir_.path());
    TradacomsWorkFile second(dir_.path());
    ASSERT_EQ(first.Create(), 0);
    ASSERT_EQ(second.Create(), 0);
    ASSERT_EQ(first.AppendNumberAndDate("FIRST", "05/01/24"), 0);
    ASSERT_EQ(second.AppendNumberAndDate("SECOND", "06/01/24"), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(first.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);  // no name: nothing to remove, nothing to leave behind
    EXPECT_EQ(Listing(), before);
    std::vector<Record> records;
    ASSERT_EQ(second.ReadRecords(&records), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, "SECOND           ");
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(win_test::ReadFile(target), "keep me");
  EXPECT_EQ(win_test::ReadFile(Path()), "the user's own WORK.INV");

  TradacomsWorkFile nowhere(dir_ / "missing");
  EXPECT_EQ(nowhere.Create(), ENOENT);
}

}  // namespace

}  // namespace taxtally
