/*
 * Tests RenderTextPdf by reading its PDF back as text with pdftotext, whose path the PDFTOTEXT
 * macro gives. It also tests LayoutForColumns directly. TextOfPdf writes the PDF into a scratch
 * directory, runs pdftotext -layout to a text file and shrinks its spacing, so the checks compare
 * words, line ends and form feeds only.
 */
#include "platform/print/report_pdf.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"

// Passed to posix_spawn so that pdftotext inherits the test's environment.
extern char** environ;

namespace {

// The text pdftotext reads back from `pdf`, pages separated by form feeds, each run of blanks
// shrunk to one and line ends trimmed, so that only the words and their order count.
std::string TextOfPdf(const std::string& pdf) {
  win_test::ScratchDir dir;
  const std::string pdf_path = dir / "report.pdf";
  const std::string txt_path = dir / "report.txt";
  EXPECT_TRUE(win_test::WriteFile(pdf_path, pdf));
  const char* argv[] = {PDFTOTEXT, "-layout", pdf_path.c_str(), txt_path.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawn does not search PATH, so PDFTOTEXT must be a path to the program.
  EXPECT_EQ(::posix_spawn(&pid, PDFTOTEXT, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string out;
  bool blank = false;
  for (const char c : win_test::ReadFile(txt_path)) {
    if (c == ' ') {
      blank = true;
      continue;
    }
    // A run of blanks becomes one space only between two words; blanks at a line's start or before
    // its end are dropped, so "a   b  \n" gives "a b\n".
    if (blank && c != '\n' && !out.empty() && out.back() != '\n' && out.back() != '\f') {
      out += ' ';
    }
    blank = false;
    out += c;
  }
  return out;
}

std::string Render(const std::string& text) {
  std::string pdf;
  std::string error;
  // The error text is shown only when rendering fails.
  EXPECT_TRUE(print::RenderTextPdf(text, "in.edi", &pdf, &error)) << error;
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  return pdf;
}

TEST(RenderTextPdf, GivesTheReportLinesBackPageByPage) {
  const std::string report =
      "Subject:\r\n"
      "\r\n"
      "Location Identity   : SENDER                                    RECEIVER\r\n"
      "\fReport No ANA001   page two\r\n"
      "\tInvoice Number     Date\r\n";
  // pdftotext ends every page with a form feed and drops blank lines at a page's top.
  EXPECT_EQ(TextOfPdf(Render(report)),
            "Subject:\n"
            "\n"
            "Location Identity : SENDER RECEIVER\n"
            "\f"
            "Report No ANA001 page two\n"
            "Invoice Number Date\n"
            "\f");
}

TEST(RenderTextPdf, ContinuesALongPageOnFurtherSheets) {
  std::string report;
  // The 130 lines contain no form feed, so they form one logical page that must spread over
  // several sheets.
  for (int i = 1; i <= 130; ++i) report += "line " + std::to_string(i) + "\r\n";
  const std::string text = TextOfPdf(Render(report));
  const print::PageLayout layout = print::LayoutForColumns(8, 6.0);
  const int sheets = (130 + layout.lines_per_page - 1) / layout.lines_per_page;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), sheets);
  EXPECT_NE(text.find("line 1\n"), std::string::npos);
  EXPECT_NE(text.find("line 130\n"), std::string::npos);
}

TEST(RenderTextPdf, ReadsEightBitTextAsWindows1252) {
  // "\xA3" alone is not valid UTF-8, so the line is read as Windows-1252: A3 becomes U+00A3 (C2
  // A3), and 80 becomes U+20AC (E2 82 AC).
  EXPECT_EQ(TextOfPdf(Render("Total \xA3 12 \x80 5\r\n")), "Total \xC2\xA3 12 \xE2\x82\xAC 5\n\f");
  // Valid UTF-8 comes back unchanged.
  EXPECT_EQ(TextOfPdf(Render("Total \xC2\xA3 12\r\n")), "Total \xC2\xA3 12\n\f");
}

TEST(LayoutForColumns, PicksTheSmallestPageTheWidestLineFits) {
  constexpr struct {
    int columns;
    double width;
    double height;
  } kCases[] = {
      {80, 595.276, 841.890},   // portrait A4
      {101, 841.890, 595.276},  // landscape A4
      {200, 200 * 6.0 + 72, 595.276},
  };
  // With an advance of 6, widths of 552, 678 and 1272 points select portrait, landscape and a
  // custom width.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.columns);
    const print::PageLayout layout = print::LayoutForColumns(c.columns, 6.0);
    EXPECT_NEAR(layout.width, c.width, 0.01);
    EXPECT_NEAR(layout.height, c.height, 0.01);
    EXPECT_LE(c.columns * 6.0, layout.width - 2 * layout.margin);
    // Landscape A4 gives 43 lines, the fewest of the three.
    EXPECT_GT(layout.lines_per_page, 40);
  }
}

}  // namespace
