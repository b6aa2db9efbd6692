#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tradacoms_fixture.h"

namespace taxtally {

namespace {

TEST(InsertImpliedDecimals, PutsTheMarkBeforeTheImpliedDecimals) {
  const struct {
    const char* text;
    int decimals;
    const char* want;
  } kCases[] = {
      {"12345", 2, "123.45"},
      {"5", 2, "0.05"},
      {"", 2, "0.00"},
      {"17500", 3, "17.500"},
      {"1", 3, "0.001"},
      {"12.3", 2, "12.3"},        // a mark already there: unchanged
      {"   12345", 2, "123.45"},  // leading blanks go first
      {"  .5", 2, ".5"},
      {"-5", 2, "-0.05"},  // the sign stays in front of the filled-in zeros
      {"-12345", 2, "-123.45"},
      {"-", 2, "-0.00"},
      {"123456789012345", 2, "1234567890123.45"},  // every digit kept
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(InsertImpliedDecimals(&text, c.decimals), 0);
    EXPECT_EQ(text, c.want);
  }
}

TEST(StripLeadingBlanks, RemovesBlanksOnly) {
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {{"  12 ", "12 "}, {" \t1", "\t1"}, {"   ", ""}, {"", ""}, {"x  ", "x  "}};
  for (const auto& c : kCases) {
    std::string text = c.text;
    StripLeadingBlanks(&text);
    EXPECT_EQ(text, c.want) << '"' << c.text << '"';
  }
}

// Lowers the soft file-size limit of this process for its lifetime, with SIGXFSZ ignored.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action_);
    struct rlimit lower = saved_limit_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
  }

 private:
  struct rlimit saved_limit_ {};
  struct sigaction saved_action_ {};
};

class ReaderTest : public TradacomsTest {
 protected:
  // Runs one reader over `segments` (the segment file's bytes) from `*offset`.
  int Process(const std::string& segments, std::string* report, std::int64_t* offset) {
    Write("segments", segments);
    CTradacomsTaxTally reader;
    return reader.ProcessFile("segments", report, offset);
  }

  // The report's line of dates, generation and version number, the one before the first rate
  // line.
  std::string ValueLine(const std::string& segments) {
    std::string report;
    std::int64_t offset = 0;
    EXPECT_EQ(Process(segments, &report, &offset), 1);
    const std::size_t headings = report.find("(Inc VAT)\r\n");
    if (headings == std::string::npos) return "no header";
    const std::size_t begin = headings + 11;
    return report.substr(begin, report.find("\r\n", begin) - begin);
  }
};

TEST_F(ReaderTest, ResultsAndWhereTheOffsetIsLeft) {
  const std::string interchange =
      "STX=ANA:1+A+B+240131:1200'\nMHD=1+INVFIL:9'\nIRF=1+240130'\nEND=1'\n";
  std::string report;

  std::int64_t offset = 5;
  CTradacomsTaxTally reader;
  EXPECT_EQ(reader.ProcessFile("missing", &report, &offset), -3);
  EXPECT_EQ(offset, 5);

  // From an interchange start in the middle of a line to the line after END.
  offset = 7;
  EXPECT_EQ(Process("XXXXXXX" + interchange + "STX=2'\n", &report, &offset), 1);
  EXPECT_EQ(offset, static_cast<std::int64_t>(7 + interchange.size()));

  // No END: to the end of the file, the last line without its line feed included.
  offset = 0;
  const std::string unended = "STX=ANA:1+A+B'\nMHD=1+INVFIL:9'\nIRF=1+240130'";
  EXPECT_EQ(Process(unended, &report, &offset), 1);
  EXPECT_EQ(offset, static_cast<std::int64_t>(unended.size()));

  EXPECT_EQ(report, "");                                       // no VRS, no TOT: nothing to report
  EXPECT_EQ(Listing(), std::vector<std::string>{"segments"});  // no work file left behind
}

TEST_F(ReaderTest, AWorkFileItCannotCreateStopsItBeforeReadingAndIsSaid) {
  Write("segments", "STX=ANA:1+A+B'\nEND=1'\n");
  std::string report;
  std::int64_t offset = 0;
  CTradacomsTaxTally reader("missing");
  EXPECT_EQ(reader.ProcessFile("segments", &report, &offset), -4);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(reader.failure(), "cannot create the work file: No such file or directory");

  // The driver says so, does not find the same interchange again and again, and goes on after
  // it.
  Write("in.edi", "STX=ANA:1+A+B'MHD=1+INVFIL:9'VRS=1+S+17500'END=1'UNB+1'UNZ+1'");
  const auto factory = [this](char letter) -> std::unique_ptr<CVatDocPrint> {
    letters_ += letter;
    if (letter == 'A') return std::make_unique<CTradacomsTaxTally>("missing");
    return std::make_unique<CEdifactTaxTally>();
  };
  RunTaxtally({"/P", "in.edi"}, factory);
  EXPECT_EQ(letters_, "AE");
  EXPECT_TRUE(printer_.jobs.empty());
  RunTaxtally({"/F", "report.txt", "in.edi"}, factory);
  EXPECT_EQ(Read("report.txt"), "");
  const std::string said =
      "taxtally: interchange 1 of in.edi is skipped: cannot create the work file: No such file or "
      "directory\n";
  EXPECT_EQ(Diagnostics(), said + said);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"VAT.ERR", "in.edi", "report.txt", "segments"}));
}

TEST_F(ReaderTest, AWorkFileThatFailsLaterLeavesAnIncompleteReportThatIsSaid) {
  // A work file that cannot grow: a file-size limit below what the second invoice needs.
  // SIGXFSZ ignored, so the write fails with EFBIG as it would on a full disk.
  std::string invoices;
  for (int i = 0; i < 200; ++i) invoices += "IRF=INV" + std::to_string(i) + "+240101'\n";
  Write("segments", "STX=ANA:1+A+B'\nMHD=1+INVFIL:9'\nVRS=1+S+17500'\n" + invoices + "TOT=1'\n");
  std::string report;
  std::int64_t offset = 0;
  {
    ScopedFileSizeLimit limit(4096);
    CTradacomsTaxTally reader;
    EXPECT_EQ(reader.ProcessFile("segments", &report, &offset), -4);
    EXPECT_EQ(reader.failure(), "cannot write the work file: File too large");
  }
  EXPECT_GT(offset, 0);
  EXPECT_NE(report.find("Invoice Data Exchange"), std::string::npos);  // the header stays
}

TEST_F(ReaderTest, TheLatestDatesCompareAsText) {
  const std::string start = "STX=ANA:1+A+B'\nMHD=1+INVFIL:9'\nFIL=7+1+240131'\n";
  const std::string end = "VRS=1+S+17500'\nEND=1'\n";
  const struct {
    const char* segments;
    const char* want;
  } kCases[] = {
      {"IRF=1+240105'\nODD=1+::240101+:240102'\nIRF=2+240103'\nODD=1+::240102+:240104'\n",
       "05/01/24  04/01/24      7      1"},
      {"IRF=1+991231'\nIRF=2+000101'\nODD=1++:000101'\nODD=1++:991231'\n",
       "31/12/99  31/12/99      7      1"},
      {"IRF=1+20240131'\nODD=1++:000000'\n", "31/01/24                7      1"},
      {"", "00/00/00                7      1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.segments);
    EXPECT_EQ(ValueLine(start + c.segments + end), c.want);
  }
}

TEST_F(ReaderTest, InvoicesOfAGroupOfUnknownTypeStayInTheWorkFile) {
  // The order group is not reported; its invoice waits and is listed and counted with the
  // next invoice group's.
  std::string report;
  std::int64_t offset = 0;
  ASSERT_EQ(Process("STX=ANA:1+A+B'\nMHD=1+ORDHDR:9'\nIRF=ORD1+240101'\nTLR=1++++++++100+0++100'\n"
                    "VRS=1+S+0'\nTOT=1+100+0++100'\n"
                    "MHD=2+INVFIL:9'\nIRF=INV1+240102'\nTLR=1++++++++200+0++200'\n"
                    "VRS=1+S+0'\nTOT=1+200+0++200'\nEND=1'\n",
                    &report, &offset),
            1);
  EXPECT_NE(report.find("FILE TOTALS :     2 Invoices       5 Messages"), std::string::npos);
  EXPECT_NE(report.find("\tORD1               01/01/24         1.00         0.00         1.00\r\n"
                        "\tINV1               02/01/24         2.00         0.00         2.00\r\n"),
            std::string::npos)
      << report;
}

}  // namespace

}  // namespace taxtally
