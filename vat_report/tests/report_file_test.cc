/*
 * Checks that the report-file half of a reader appends each report to one file in text mode. The
 * file is created even for an empty report. A failed append leaves its reason in failure(), and
 * the next success clears it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/tests/scratch.h"
#include "vat_report/vat_doc_print.h"

namespace taxtally {

namespace {

// The report-file half of a reader.
class Writer : public CVatDocPrint {
 public:
  // ProcessFile returns 1 without reading anything. The tests here call only WriteReport, which
  // turns AppendReportToFile's true or false into 1 or 0.
  int ProcessFile(const std::string&, std::string*, std::int64_t*) override { return 1; }
  int WriteReport(const std::string& report_file, const std::string& report) override {
    return AppendReportToFile(report_file, report) ? 1 : 0;
  }
};

TEST(AppendReportToFile, AppendsReportsInTextModeOneAfterAnother) {
  win_test::ScratchDir dir;
  const std::string path = dir / "report.txt";
  Writer writer;
  EXPECT_EQ(writer.WriteReport(path, ""), 1);  // created even for an empty report
  EXPECT_EQ(win_test::ReadFile(path), "");
  EXPECT_EQ(writer.WriteReport(path, "Subject:\r\n\r\nLine\r\n"), 1);
  EXPECT_EQ(writer.WriteReport(path, "\fSecond\r\n"), 1);
  // Text mode turns every line feed into CR LF, so a CR LF in the report becomes CR CR LF:
  // "Line\r\n" is stored as "Line\r\r\n". The form feed passes through unchanged.
  EXPECT_EQ(win_test::ReadFile(path), "Subject:\r\r\n\r\r\nLine\r\r\n\fSecond\r\r\n");
  EXPECT_EQ(writer.failure(), "");
}

TEST(AppendReportToFile, SaysWhyAReportCouldNotBeAppended) {
  win_test::ScratchDir dir;
  Writer writer;
  const std::string missing = dir / "no/such/dir.txt";
  EXPECT_EQ(writer.WriteReport(missing, "x\r\n"), 0);
  EXPECT_EQ(writer.failure(), "cannot append to " + missing + ": No such file or directory");
  // /dev/full opens but fails every write with ENOSPC, so this covers a failure at write time
  // rather than at open.
  EXPECT_EQ(writer.WriteReport("/dev/full", "x\r\n"), 0);
  EXPECT_EQ(writer.failure(), "cannot append to /dev/full: No space left on device");
  EXPECT_EQ(writer.WriteReport(dir / "report.txt", "x\r\n"), 1);  // a success clears it
  EXPECT_EQ(writer.failure(), "");
}

}  // namespace

}  // namespace taxtally
