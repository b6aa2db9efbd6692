#include <gtest/gtest.h>

#include <string>

#include "platform/win/tests/scratch.h"
#include "vat_report/vat_doc_print.h"

namespace {

TEST(AppendReportToFile, AppendsReportsInTextModeOneAfterAnother) {
  win_test::ScratchDir dir;
  const std::string path = dir / "report.txt";
  EXPECT_TRUE(AppendReportToFile(path, ""));  // created even for an empty report
  EXPECT_EQ(win_test::ReadFile(path), "");
  EXPECT_TRUE(AppendReportToFile(path, "Subject:\r\n\r\nLine\r\n"));
  EXPECT_TRUE(AppendReportToFile(path, "\fSecond\r\n"));
  EXPECT_EQ(win_test::ReadFile(path), "Subject:\r\r\n\r\r\nLine\r\r\n\fSecond\r\r\n");
  EXPECT_FALSE(AppendReportToFile(dir / "no/such/dir.txt", "x\r\n"));
}

}  // namespace
