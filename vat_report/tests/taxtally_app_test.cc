/*
 * Runs the whole driver on command lines in a fresh working directory and checks what it leaves:
 * the VAT.ERR log, report files, print jobs and the syntax letters readers were made for. A bad
 * command line or an input or output that cannot be opened each gets a line in VAT.ERR, stamped
 * from the fixture's fixed clock. When VAT.ERR itself cannot be opened, the line goes to standard
 * error instead. InitInstance returns false on every run here, whatever the outcome.
 */
#include <sys/stat.h>

#include "taxtally_fixture.h"
#include "vat_report/command_line.h"

namespace taxtally {

namespace {

// Even with no arguments, VAT.ERR is created, empty, and nothing goes to standard error.
TEST_F(TaxtallyTest, AnEmptyCommandLineLogsNothingButCreatesTheLog) {
  Run({});
  EXPECT_TRUE(Exists("VAT.ERR"));
  EXPECT_EQ(Read("VAT.ERR"), "");
  EXPECT_EQ(Diagnostics(), "");
}

TEST_F(TaxtallyTest, InvalidCommandLinesAreLoggedWhole) {
  Write("in.edi", kEdifact);
  // None of these runs anything: no print jobs, no readers created, and no file other than the log
  // and the input.
  const std::vector<std::vector<std::string>> kCases = {
      {"/P"},
      {"/P", "in.edi", "extra"},  // a second path with the print form
      {"/F", "report.txt"},       // no input file
      {"/F", "(null)", "in.edi"},
      {"/X", "in.edi"},
      {"-P", "in.edi"},  // right letter, wrong form: the driver would act on nothing
      {"/PX", "in.edi"},
      {"P"},
      {""},
  };
  std::string want;
  for (const auto& args : kCases) {
    Run(args);
    // Each log line is date and time, the message, " - " and the arguments as JoinArguments
    // renders them, ending in CR LF.
    want += "01/31/24 12:00:05 Invalid Command Line - " + JoinArguments(args) + "\r\n";
  }
  EXPECT_EQ(Read("VAT.ERR"), want);
  EXPECT_TRUE(printer_.jobs.empty());
  EXPECT_EQ(letters_, "");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"VAT.ERR", "in.edi"}));
}

// A directory opens for reading but is refused in both forms. In an output name, "*" becomes a
// blank plus the stamp "20240131 120005", as the third log line shows.
TEST_F(TaxtallyTest, FilesThatCannotBeOpenedAreLoggedByName) {
  Write("in.edi", kEdifact);
  ASSERT_EQ(::mkdir("folder.edi", 0755), 0);
  Run({"/P", "missing.edi"});
  Run({"/F", "out.txt", "missing.edi"});
  Run({"/F", "no/such/out*.txt", "in.edi"});
  Run({"/P", "folder.edi"});  // opens for reading, but is no document
  Run({"/F", "out.txt", "folder.edi"});
  EXPECT_EQ(Read("VAT.ERR"),
            "01/31/24 12:00:05 Invalid Input File - missing.edi\r\n"
            "01/31/24 12:00:05 Invalid Input File - missing.edi\r\n"
            "01/31/24 12:00:05 Invalid Output File - no/such/out 20240131 120005.txt\r\n"
            "01/31/24 12:00:05 Invalid Input File - folder.edi\r\n"
            "01/31/24 12:00:05 Invalid Input File - folder.edi\r\n");
  EXPECT_TRUE(printer_.jobs.empty());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"VAT.ERR", "folder.edi", "in.edi"}));
}

// Lowercase option letters act like uppercase. The input holds a TRADACOMS interchange, then an
// EDIFACT one, so each run makes an 'A' reader, then an 'E' reader. Printing gives two jobs titled
// with the input path, in input order, and four runs record "AEAEAEAE".
TEST_F(TaxtallyTest, OptionLettersWorkInEitherCase) {
  Write("in.edi", kTradacoms + kEdifact);
  Run({"/p", "in.edi"});
  Run({"/P", "in.edi"});
  const RecordingPrinter::Job t{kTradacomsReport, "in.edi"};
  const RecordingPrinter::Job e{kEdifactReport, "in.edi"};
  EXPECT_EQ(printer_.jobs, (std::vector<RecordingPrinter::Job>{t, e, t, e}));
  Run({"/f", "a.txt", "in.edi"});
  Run({"/F", "b.txt", "in.edi"});
  EXPECT_EQ(Read("a.txt"), Read("b.txt"));
  EXPECT_EQ(Read("VAT.ERR"), "");
  EXPECT_EQ(letters_, "AEAEAEAE");
}

TEST_F(TaxtallyTest, ReportFileNameGetsTheStampAndAnInputPathKeepsItsBlanks) {
  Write("my in.edi", kEdifact);
  // The arguments after the output name are joined with one blank, so "my" and "in.edi" name the
  // file "my in.edi". The report is written in text mode, hence CR CR LF.
  Run({"/F", "out*.txt", "my", "in.edi"});
  EXPECT_EQ(Read("out 20240131 120005.txt"), "UNH+1+INVOIC:D:96A:UN'\r\r\nBGM+380+INV?'1'\r\r\n");
  Write(" in.edi", kEdifact);  // two blanks between the paths: the input's name begins with one
  Run({"/F", "two.txt", " in.edi"});
  EXPECT_TRUE(Exists("two.txt"));
  EXPECT_EQ(Read("VAT.ERR"), "");
}

// An existing but empty report file is removed when the run starts, and with no interchange found
// nothing recreates it. A nonempty one is kept for appending, here with nothing added.
TEST_F(TaxtallyTest, AnEmptyReportFileIsRemovedAtStartAndAFullOneAppendedTo) {
  Write("nothing.edi", "no interchange in here'\n");
  Write("empty.txt", "");
  Run({"/F", "empty.txt", "nothing.edi"});
  EXPECT_FALSE(Exists("empty.txt"));

  Write("full.txt", "earlier\r\r\n");
  Run({"/F", "full.txt", "nothing.edi"});
  EXPECT_EQ(Read("full.txt"), "earlier\r\r\n");

  // A link to an empty file stays a link; the reports go to its target.
  Write("target.txt", "");
  ASSERT_EQ(::symlink("target.txt", "link.txt"), 0);
  Write("one.edi", kEdifact);
  Run({"/F", "link.txt", "one.edi"});
  char target[64] = {};
  // readlink returns 10, the length of "target.txt", without a terminator; the zeroed buffer, read
  // into one byte short, supplies it.
  ASSERT_EQ(::readlink("link.txt", target, sizeof target - 1), 10);
  EXPECT_STREQ(target, "target.txt");
  EXPECT_EQ(Read("target.txt"), win::ToTextMode(kEdifactReport));
  EXPECT_EQ(Read("VAT.ERR"), "");
}

TEST_F(TaxtallyTest, AFifoInPlaceOfAFileIsRefusedWithoutWaiting) {
  // Nobody writes to or reads from either FIFO: opening one the usual way would wait forever.
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  ASSERT_EQ(::mkfifo("pipe.edi", 0600), 0);
  Write("in.edi", kEdifact);
  // An output FIFO is logged as an invalid output file; an input FIFO is logged as an invalid
  // input file in both forms. Both FIFOs stay in place.
  Run({"/F", "pipe.txt", "in.edi"});
  Run({"/P", "pipe.edi"});
  Run({"/F", "out.txt", "pipe.edi"});
  EXPECT_EQ(Read("VAT.ERR"),
            "01/31/24 12:00:05 Invalid Output File - pipe.txt\r\n"
            "01/31/24 12:00:05 Invalid Input File - pipe.edi\r\n"
            "01/31/24 12:00:05 Invalid Input File - pipe.edi\r\n");
  EXPECT_TRUE(printer_.jobs.empty());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"VAT.ERR", "in.edi", "pipe.edi", "pipe.txt"}));
}

TEST_F(TaxtallyTest, ALineTheLogCannotTakeGoesToStandardError) {
  ASSERT_EQ(::mkdir("VAT.ERR", 0755), 0);  // cannot be opened as the log, not even by root
  Run({"/X"});
  Run({"/P", "missing.edi"});
  // Each run tries the log afresh and says why it cannot open it. It then writes the line it meant
  // to log, ending in a plain LF rather than CR LF.
  EXPECT_EQ(Diagnostics(),
            "taxtally: cannot open VAT.ERR: Is a directory\n"
            "01/31/24 12:00:05 Invalid Command Line - /X\n"
            "taxtally: cannot open VAT.ERR: Is a directory\n"
            "01/31/24 12:00:05 Invalid Input File - missing.edi\n");
}

}  // namespace

}  // namespace taxtally
