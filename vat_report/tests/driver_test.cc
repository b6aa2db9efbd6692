/*
 * Runs CTAXTALLYView::OnInitialUpdate end to end on files that the fixture writes. The
 * command-line globals are set as the start-up leaves them, and a test may replace the reader
 * factory. ScriptedReader lets a test choose the result code, move or keep the offset, and set a
 * failure text. This checks how the driver handles readers that fail, stall or are missing. Each
 * test then inspects the syntax letters requested, the recorded print jobs, the report file, the
 * diagnostics and the directory listing.
 */
#include <functional>

#include "taxtally_fixture.h"

namespace taxtally {

namespace {

// A reader whose behaviour a test scripts.
class ScriptedReader : public CVatDocPrint {
 public:
  using Process = std::function<int(const std::string&, std::string*, std::int64_t*)>;
  explicit ScriptedReader(Process process, std::string failure = "")
      : process_(std::move(process)), process_failure_(std::move(failure)) {}
  int ProcessFile(const std::string& segment_file, std::string* report,
                  std::int64_t* offset) override {
    // failure_ is set before the scripted step runs, so the driver sees the scripted reason
    // whatever result the step returns.
    failure_ = process_failure_;
    return process_(segment_file, report, offset);
  }
  int WriteReport(const std::string& report_file, const std::string& report) override {
    // Uses the same append helper as EchoReader: 1 when the append succeeds, otherwise 0.
    return AppendReportToFile(report_file, report) ? 1 : 0;
  }

 private:
  Process process_;
  std::string process_failure_;
};

class DriverTest : public TaxtallyTest {
 protected:
  // Runs the driver alone with the command-line fields set as the start-up leaves them.
  void Drive(const std::string& option, const std::string& first, const std::string& second) {
    g_szOption = option;
    g_szFirstPath = first;
    g_szSecondPath = second;
    TaxtallyEnvironment env = Environment();
    // An empty factory_ keeps the fixture's default reader factory.
    if (factory_) env.create_reader = factory_;
    CTAXTALLYView view(env);
    view.OnInitialUpdate();
  }
  std::function<std::unique_ptr<CVatDocPrint>(char)> factory_;
};

TEST_F(DriverTest, EachInterchangeGetsItsOwnReaderInInputOrder) {
  Write("in.edi", kTradacoms + "\r\n" + kEdifact + "\r\n");
  Drive("/P", "in.edi", "in.edi");
  // letters_ gains one syntax letter per reader requested, in input order: A for the first
  // interchange and E for the second.
  EXPECT_EQ(letters_, "AE");
  EXPECT_EQ(printer_.jobs, (std::vector<RecordingPrinter::Job>{{kTradacomsReport, "in.edi"},
                                                               {kEdifactReport, "in.edi"}}));
  Drive("/F", "report.txt", "in.edi");
  // Each CR LF report line reaches the file as CR CR LF. This is the same text-mode form that the
  // one-line/per-line test expects.
  EXPECT_EQ(Read("report.txt"),
            "MHD=1+INVFIL:9'\r\r\nTYP=0700'\r\r\n"
            "UNH+1+INVOIC:D:96A:UN'\r\r\nBGM+380+INV?'1'\r\r\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.edi", "report.txt"}));  // no segment file
}

TEST_F(DriverTest, AnInputWithoutInterchangesProducesNothing) {
  // Neither the UNH message nor the indented UNB counts as an interchange start, so no reader is
  // requested in either mode.
  Write("in.edi", "UNH+1+INVOIC'BGM+380'\n  UNB+1'\n");
  Drive("/P", "in.edi", "in.edi");
  Drive("/F", "report.txt", "in.edi");
  EXPECT_TRUE(printer_.jobs.empty());
  EXPECT_EQ(letters_, "");
  EXPECT_EQ(Listing(), std::vector<std::string>{"in.edi"});
}

TEST_F(DriverTest, EmptyReportsAreNotPrintedButOpenTheReportFile) {
  // The first interchange holds envelope segments only. Its echo report is therefore empty, and
  // print mode leaves it out.
  Write("in.edi", "UNB+1'UNZ+1'" + kEdifact);
  Drive("/P", "in.edi", "in.edi");
  EXPECT_EQ(printer_.jobs, (std::vector<RecordingPrinter::Job>{{kEdifactReport, "in.edi"}}));
  Write("envelope.edi", "UNB+1'UNZ+1'");
  Drive("/F", "report.txt", "envelope.edi");
  // In file mode an empty report still creates the report file.
  EXPECT_TRUE(Exists("report.txt"));
  EXPECT_EQ(Read("report.txt"), "");
}

TEST_F(DriverTest, OneLineAndOneSegmentPerLineGiveTheSameReports) {
  Write("one-line.edi", kTradacoms + kEdifact);
  std::string per_line = kTradacoms + kEdifact;
  // Inserts CR LF after each segment terminator that is not released by '?', so every segment
  // stands on its own line. at += 2 steps over the inserted pair.
  for (std::size_t at = 0; (at = per_line.find('\'', at)) != std::string::npos; ++at) {
    if (per_line[at - 1] == '?') continue;  // released
    per_line.insert(at + 1, "\r\n");
    at += 2;
  }
  Write("per-line.edi", per_line);
  Drive("/F", "a.txt", "one-line.edi");
  Drive("/F", "b.txt", "per-line.edi");
  // How the input is split into lines must not change the reports.
  EXPECT_EQ(Read("a.txt"), Read("b.txt"));
  EXPECT_EQ(Read("a.txt"), win::ToTextMode(kTradacomsReport + kEdifactReport));
}

TEST_F(DriverTest, ReadersThatFailOrStallNeitherOutputNorLoop) {
  Write("in.edi", "UNB+1'UNZ+1'STX=2'END=2'" + kEdifact);
  int calls = 0;
  // The factory counts calls. The first reader fails after moving on, the second stalls, and later
  // ones echo, except that syntax A gets no reader at all.
  factory_ = [&](char letter) -> std::unique_ptr<CVatDocPrint> {
    letters_ += letter;
    ++calls;
    if (calls == 1) {  // cannot read, but moves on past its interchange
      return std::make_unique<ScriptedReader>(
          [](const std::string&, std::string* report, std::int64_t* offset) {
            *report += "never shown\r\n";
            *offset += 14;
            // Result 0 drops this report, as the expected jobs show. The moved offset still lets
            // the search continue past this interchange.
            return 0;
          });
    }
    if (calls == 2) {  // writes a report but stays where it began
      return std::make_unique<ScriptedReader>(
          [](const std::string&, std::string* report, std::int64_t*) {
            *report += "stalled\r\n";
            // Returns 1 with the offset unchanged. The report is printed, and the driver then
            // skips this start instead of calling a reader on it again.
            return 1;
          });
    }
    if (letter == 'A') return nullptr;  // no reader for this syntax
    return std::make_unique<EchoReader>();
  };
  Drive("/P", "in.edi", "in.edi");
  // UNB+1 read by the failing reader; STX=2 stalled, then skipped; the rest of the stalled
  // interchange holds no start; the EDIFACT interchange reads normally.
  EXPECT_EQ(letters_, "EAE");
  EXPECT_EQ(printer_.jobs, (std::vector<RecordingPrinter::Job>{{"stalled\r\n", "in.edi"},
                                                               {kEdifactReport, "in.edi"}}));

  letters_.clear();
  // With calls at 2, every later call falls through to the last branches, so each TRADACOMS start
  // gets no reader.
  calls = 2;
  Write("tradacoms.edi", kTradacoms + kTradacoms);
  Drive("/P", "tradacoms.edi", "tradacoms.edi");  // no reader: each start is skipped once
  EXPECT_EQ(letters_, "AA");
  // The segment file is removed even when no reader ran.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.edi", "tradacoms.edi"}));
}

TEST_F(DriverTest, ReportsSkippedCutShortOrLostAreSaidWithTheirReason) {
  Write("in.edi", kEdifact + kEdifact + kEdifact);
  int calls = 0;
  // Calls 1 and 2 both return -4 with a failure text. The driver's message depends on whether the
  // offset moved. An unmoved offset means the interchange is skipped. A moved offset means its
  // report is incomplete, and the partial report is still printed.
  factory_ = [&](char) -> std::unique_ptr<CVatDocPrint> {
    switch (++calls) {
      case 1:  // stays at its start
        return std::make_unique<ScriptedReader>(
            [](const std::string&, std::string*, std::int64_t*) { return -4; },
            "cannot create the work file: Permission denied");
      case 2:  // reads on, but its report ends early
        return std::make_unique<ScriptedReader>(
            [](const std::string&, std::string* report, std::int64_t* offset) {
              *report += "half\r\n";
              *offset += 20;
              return -4;
            },
            "cannot write the work file: No space left on device");
      default:
        return std::make_unique<EchoReader>();
    }
  };
  Drive("/P", "in.edi", "in.edi");
  EXPECT_EQ(Diagnostics(),
            "taxtally: interchange 1 of in.edi is skipped: cannot create the work file: "
            "Permission denied\n"
            "taxtally: the report of interchange 2 of in.edi is incomplete: cannot write the work "
            "file: No space left on device\n");
  EXPECT_EQ(printer_.jobs, (std::vector<RecordingPrinter::Job>{{"half\r\n", "in.edi"},
                                                               {kEdifactReport, "in.edi"}}));

  // A report file that takes nothing: each report is lost, and said to be.
  factory_ = nullptr;
  // Empties the diagnostics file, so the next check sees only the file-mode messages.
  std::rewind(diagnostics_);
  ASSERT_EQ(::ftruncate(::fileno(diagnostics_), 0), 0);
  // /dev/full fails every write with "No space left on device", so each append fails and each
  // report is said to be lost.
  Drive("/F", "/dev/full", "in.edi");
  const std::string lost = ": cannot append to /dev/full: No space left on device\n";
  EXPECT_EQ(Diagnostics(), "taxtally: the report of interchange 1 of in.edi is lost" + lost +
                               "taxtally: the report of interchange 2 of in.edi is lost" + lost +
                               "taxtally: the report of interchange 3 of in.edi is lost" + lost);
}

TEST_F(DriverTest, AnUnreadableInputOrWorkingDirectoryIsSaidOnce) {
  // The input cannot be copied. One message is written, no reader is requested, and no segment
  // file remains.
  Drive("/P", "missing.edi", "missing.edi");
  EXPECT_EQ(Diagnostics(),
            "taxtally: cannot copy missing.edi into the segment file: No such file or directory\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{});
}

}  // namespace

}  // namespace taxtally
