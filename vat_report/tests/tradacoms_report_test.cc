// Whole TRADACOMS reports, through the driver in both forms, against reports written by hand:
// tests/tradacoms/NAME.edi is the input, NAME.report the bytes the file form appends (report
// lines end CR CR LF there).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/text_file.h"
#include "tradacoms_fixture.h"

namespace taxtally {

namespace {

std::string CaseFile(const std::string& name) {
  return win_test::ReadFile(std::string(TRADACOMS_CASES_DIR) + "/" + name);
}

// The same input with every line break taken out: all segments on one line.
std::string OnOneLine(std::string text) {
  std::erase(text, '\n');
  return text;
}

TEST_F(TradacomsTest, ReportsMatchTheHandWrittenOnes) {
  const struct {
    const char* name;
    std::size_t print_jobs;
  } kCases[] = {
      {"two_invoices", 1},  // dates: the latest invoice and delivery dates, not the last ones
      {"credit_notes", 1},  // the note layouts, named "Credit"
      {"no_odd", 1},        // an empty delivery date
      {"no_irf", 1},        // invoice date 00/00/00, an empty list
      {"unknown_type", 0},  // no MHD of a known type: nothing printed, nothing appended
      {"two_groups", 1},    // an invoice group, then a debit-note group after a form feed
      {"endx", 1},          // "ENDX" ends the interchange: the totals after it are not read
      {"odd_values", 1},    // numbers keep every digit and their sign, texts are cut, an empty
                            // rate code shows as a blank, a TLR without IRF shifts the columns
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string input = CaseFile(std::string(c.name) + ".edi");
    const std::string want = CaseFile(std::string(c.name) + ".report");
    for (const std::string& form : {input, OnOneLine(input)}) {
      std::remove("report.txt");
      printer_.jobs.clear();
      Write("in.edi", form);
      RunTaxtally({"/P", "in.edi"});
      std::string printed;
      for (const auto& job : printer_.jobs) printed += win::ToTextMode(job.report);
      EXPECT_EQ(printer_.jobs.size(), c.print_jobs);
      EXPECT_EQ(printed, want);

      RunTaxtally({"/F", "report.txt", "in.edi"});
      EXPECT_EQ(Read("report.txt"), want);  // created even when nothing is appended
      EXPECT_EQ(Listing(), (std::vector<std::string>{"VAT.ERR", "in.edi", "report.txt"}));
      EXPECT_EQ(Read("VAT.ERR"), "");
    }
  }
}

TEST_F(TradacomsTest, ATradacomsInterchangeThenAnEdifactOneGiveTwoReportsInInputOrder) {
  const std::string edifact = std::string(TRADACOMS_CASES_DIR) + "/../edifact/invoices_then_taxcon";
  Write("in.edi", CaseFile("two_invoices.edi") + win_test::ReadFile(edifact + ".edi"));
  const std::string want = CaseFile("two_invoices.report");
  const std::string want_edifact = win_test::ReadFile(edifact + ".report");
  ASSERT_NE(want_edifact, "");

  RunTaxtally({"/P", "in.edi"});
  ASSERT_EQ(printer_.jobs.size(), 2u);
  EXPECT_EQ(win::ToTextMode(printer_.jobs[0].report), want);
  EXPECT_EQ(win::ToTextMode(printer_.jobs[1].report), want_edifact);
  RunTaxtally({"/F", "report.txt", "in.edi"});
  EXPECT_EQ(Read("report.txt"), want + want_edifact);  // the second right after the first
  EXPECT_EQ(letters_, "AEAE");
}

}  // namespace

}  // namespace taxtally
