/*
 * Tests PrintText against FakeSpooler, a Spooler whose destination list and failures are set
 * through its fields and which records each submitted job. A ui::RecordingUi installed through
 * ui::ScopedUi collects the message boxes that PrintText shows, so the tests can compare them. The
 * cases cover a printed job, the box text for each failure, and a cancelled dialog that shows
 * nothing.
 */
#include "platform/print/print_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace {

// Stands in for the print server where the real one cannot be told to fail; the real server
// is exercised end to end by the VAT report printer's printing test.
class FakeSpooler : public print::Spooler {
 public:
  // One default destination, so the dialog without `ask` takes "pdf".
  std::vector<print::Destination> destinations = {{"pdf", true}};
  std::string list_error;
  std::string submit_error;
  struct Job {
    std::string destination, title, pdf;
  };
  std::vector<Job> jobs;

  bool ListDestinations(std::vector<print::Destination>* out, std::string* error) override {
    // An empty error string means success; a non-empty one makes the call fail with that text.
    if (!list_error.empty()) {
      *error = list_error;
      return false;
    }
    *out = destinations;
    return true;
  }
  bool SubmitPdf(const std::string& destination, const std::string& title, std::string_view pdf,
                 std::string* error) override {
    if (!submit_error.empty()) {
      *error = submit_error;
      return false;
    }
    jobs.push_back({destination, title, std::string(pdf)});
    return true;
  }
};

// `ask` stays false, so the dialog never reads stdin or writes to stderr.
print::PrintIo Quiet() {
  print::PrintIo io;
  io.caption = "TAXTALLY";
  return io;
}

TEST(PrintText, SendsOnePdfJobToTheDefaultDestination) {
  ui::RecordingUi boxes;
  ui::ScopedUi scoped(&boxes);
  FakeSpooler spooler;
  EXPECT_EQ(print::PrintText("Report\r\n", "in.edi", spooler, Quiet()),
            print::PrintOutcome::kPrinted);
  ASSERT_EQ(spooler.jobs.size(), 1u);
  EXPECT_EQ(spooler.jobs[0].destination, "pdf");
  EXPECT_EQ(spooler.jobs[0].title, "in.edi");
  // rfind with position 0 matches only at the start, so this checks that the bytes begin with the
  // PDF header.
  EXPECT_EQ(spooler.jobs[0].pdf.rfind("%PDF-", 0), 0u);
  EXPECT_TRUE(boxes.events.empty());
}

TEST(PrintText, ReportsWhatKeepsTheDocumentFromPrinting) {
  using O = print::PrintOutcome;
  const struct {
    const char* name;
    std::vector<print::Destination> destinations;
    const char* list_error;
    const char* submit_error;
    O outcome;
    const char* box;
  } kCases[] = {
      {"no printer",
       {},
       "",
       "",
       O::kNoDestination,
       "TAXTALLY: error: \"in.edi\" was not printed: no printer is set up"},
      {"no default",
       {{"pdf", false}},
       "",
       "",
       O::kNoDestination,
       "TAXTALLY: error: \"in.edi\" was not printed: no default printer is set"},
      {"server down",
       {{"pdf", true}},
       "cannot reach the print server /run/x.sock",
       "",
       O::kFailed,
       "TAXTALLY: error: \"in.edi\" was not printed: cannot reach the print server /run/x.sock"},
      {"job refused",
       {{"pdf", true}},
       "",
       "the print job was refused: Printer is stopped",
       O::kFailed,
       "TAXTALLY: error: \"in.edi\" was not printed: the print job was refused: Printer is "
       "stopped"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::RecordingUi boxes;
    ui::ScopedUi scoped(&boxes);
    FakeSpooler spooler;
    // "no printer" and "no default" reach kNoDestination without `ask`; the other two cases keep a
    // usable default.
    spooler.destinations = c.destinations;
    spooler.list_error = c.list_error;
    spooler.submit_error = c.submit_error;
    EXPECT_EQ(print::PrintText("Report\r\n", "in.edi", spooler, Quiet()), c.outcome);
    EXPECT_EQ(boxes.Boxes(), std::vector<std::string>{c.box});
    // Every case stops before a job is recorded: three fail before SubmitPdf, and "job refused"
    // fails inside it.
    EXPECT_TRUE(spooler.jobs.empty());
  }
}

TEST(PrintText, ACancelledDialogPrintsNothingAndSaysNothing) {
  ui::RecordingUi boxes;
  ui::ScopedUi scoped(&boxes);
  FakeSpooler spooler;
  std::string answers = "c\n";
  print::PrintIo io = Quiet();
  io.ask = true;
  io.in = ::fmemopen(answers.data(), answers.size(), "r");
  // The dialog's prompts go to a temporary file instead of stderr.
  io.out = std::tmpfile();
  EXPECT_EQ(print::PrintText("Report\r\n", "in.edi", spooler, io), print::PrintOutcome::kCancelled);
  std::fclose(io.in);
  std::fclose(io.out);
  EXPECT_TRUE(spooler.jobs.empty());
  EXPECT_TRUE(boxes.events.empty());
}

}  // namespace
