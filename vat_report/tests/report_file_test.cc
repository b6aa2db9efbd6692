#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vat_report/vat_doc_print.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(AppendReportToFile, AppendsReportsInTextModeOneAfterAnother) {
  std::string tmpl = ::testing::TempDir() + "reportXXXXXX";
  const std::string dir = ::mkdtemp(tmpl.data());
  const std::string path = dir + "/report.txt";
  EXPECT_TRUE(AppendReportToFile(path, ""));  // created even for an empty report
  EXPECT_EQ(Read(path), "");
  EXPECT_TRUE(AppendReportToFile(path, "Subject:\r\n\r\nLine\r\n"));
  EXPECT_TRUE(AppendReportToFile(path, "\fSecond\r\n"));
  EXPECT_EQ(Read(path), "Subject:\r\r\n\r\r\nLine\r\r\n\fSecond\r\r\n");
  EXPECT_FALSE(AppendReportToFile(dir + "/no/such/dir.txt", "x\r\n"));
}

}  // namespace
