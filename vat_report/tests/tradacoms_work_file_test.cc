#include "vat_report/tradacoms_work_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"

namespace {

using Record = TradacomsWorkFile::Record;

std::vector<std::string> Fields(const Record& r) {
  return {r.number, r.date, r.values[0], r.values[1], r.values[2]};
}

class WorkFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "WORK.INV"; }
  win_test::ScratchDir dir_;
};

TEST_F(WorkFileTest, RecordsHaveTheFixedLayoutAndReadBackByPosition) {
  TradacomsWorkFile work(Path());
  ASSERT_EQ(work.Create(), 0);
  ASSERT_EQ(work.AppendNumberAndDate("INV0001", "05/01/24"), 0);
  ASSERT_EQ(work.AppendValues("10000", "1750", "11750"), 0);
  ASSERT_EQ(work.AppendNumberAndDate("A-NUMBER-LONGER-THAN-17", "2024/01/05"), 0);
  ASSERT_EQ(work.AppendValues("", "0", "-1234567890"), 0);
  // Written through a text stream: the record's CR LF arrives as CR CR LF.
  EXPECT_EQ(win_test::ReadFile(Path()),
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
  EXPECT_EQ(win_test::ReadFile(Path()), "");
}

TEST_F(WorkFileTest, ValuesLongerThanTenKeepEveryDigit) {
  TradacomsWorkFile work(Path());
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

TEST_F(WorkFileTest, IsCreatedPrivateAndEmptyAndRemovedOnlyWhileItIsOurs) {
  ASSERT_TRUE(win_test::WriteFile(Path(), "left over from an earlier run\r\r\n"));
  ASSERT_EQ(::chmod(Path().c_str(), 0644), 0);
  {
    TradacomsWorkFile work(Path());
    ASSERT_EQ(work.Create(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_NE(::access(Path().c_str(), F_OK), 0);  // removed with its holder

  // A file put in its place while it was held is not ours to delete.
  TradacomsWorkFile work(Path());
  ASSERT_EQ(work.Create(), 0);
  ASSERT_EQ(::unlink(Path().c_str()), 0);
  ASSERT_TRUE(win_test::WriteFile(Path(), "someone else's"));
  work.Remove();
  EXPECT_EQ(win_test::ReadFile(Path()), "someone else's");
}

TEST_F(WorkFileTest, RefusesLinksAndAnythingButARegularFile) {
  const std::string target = dir_ / "target";
  ASSERT_TRUE(win_test::WriteFile(target, "keep me"));
  ASSERT_EQ(::symlink(target.c_str(), Path().c_str()), 0);
  {
    TradacomsWorkFile work(Path());
    EXPECT_EQ(work.Create(), ELOOP);
  }
  EXPECT_EQ(win_test::ReadFile(target), "keep me");
  ASSERT_EQ(::unlink(Path().c_str()), 0);

  ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);  // opening it must not wait for a reader
  {
    TradacomsWorkFile work(Path());
    EXPECT_EQ(work.Create(), EINVAL);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
