/*
 * Tests ChooseDestination by feeding answers through an in-memory stream and capturing everything
 * it writes. Choose runs one dialog for the document "in.edi" and returns the result, the chosen
 * name and the text shown. The table test checks how each kind of answer is read. The other tests
 * check the exact listing and prompt, and the behaviour without `ask`.
 */
#include "platform/print/print_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct DialogRun {
  print::DialogResult result;
  std::string chosen;
  std::string shown;
};

DialogRun Choose(const std::vector<print::Destination>& destinations, bool ask,
                 std::string answers) {
  // fmemopen reads straight from the buffer of `answers`, which is a by-value parameter that
  // outlives the stream.
  std::FILE* in = ::fmemopen(answers.data(), answers.size(), "r");
  // The empty temporary file gives end of input on the first read.
  if (answers.empty()) in = std::tmpfile();  // fmemopen refuses a zero-size buffer
  char* shown = nullptr;
  std::size_t shown_size = 0;
  // The buffer and size are valid only after the stream is flushed or closed, so `out` is closed
  // before they are read.
  std::FILE* out = ::open_memstream(&shown, &shown_size);
  DialogRun run;
  run.result = print::ChooseDestination(destinations, "in.edi", ask, in, out, &run.chosen);
  std::fclose(out);
  std::fclose(in);
  run.shown.assign(shown, shown_size);
  // The buffer that open_memstream allocates belongs to the caller and is released with free.
  std::free(shown);
  return run;
}

// "pdf" is the default, so it is preselected and marked with a star.
const std::vector<print::Destination> kTwo = {{"pdf", true}, {"office", false}};
const std::vector<print::Destination> kNoDefault = {{"pdf", false}, {"office", false}};

TEST(ChooseDestination, AnswersOnTheTerminal) {
  using R = print::DialogResult;
  const struct {
    const char* name;
    const std::vector<print::Destination>* destinations;
    const char* answers;
    R result;
    const char* chosen;
  } kCases[] = {
      {"empty answer prints on the default", &kTwo, "\n", R::kPrint, "pdf"},
      {"a name chooses", &kTwo, "office\n", R::kPrint, "office"},
      {"blanks around a name", &kTwo, "  office \r\n", R::kPrint, "office"},
      {"c cancels", &kTwo, "c\n", R::kCancelled, ""},
      {"end of input cancels", &kTwo, "", R::kCancelled, ""},
      {"unknown name asks again", &kTwo, "nope\noffice\n", R::kPrint, "office"},
      {"last answer without line end", &kTwo, "office", R::kPrint, "office"},
      {"no default: empty answer asks again", &kNoDefault, "\npdf\n", R::kPrint, "pdf"},
  };
  // Each case runs with `ask` set; `chosen` stays empty unless the result is kPrint.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DialogRun run = Choose(*c.destinations, true, c.answers);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.chosen, c.chosen);
  }
}

TEST(ChooseDestination, ListsTheDestinationsWithTheDefaultPreselected) {
  // "nope" gets a message and a second prompt; the empty answer then takes "pdf", after which
  // nothing more is written.
  EXPECT_EQ(Choose(kTwo, true, "nope\n\n").shown,
            "Print \"in.edi\" on:\n"
            "  * pdf\n"
            "    office\n"
            "Printer [pdf], or c to cancel: "
            "No printer is named \"nope\".\n"
            "Printer [pdf], or c to cancel: ");
}

TEST(ChooseDestination, WithoutATerminalTakesTheDefaultSilently) {
  // Without `ask` the input is never read, so "office" is ignored.
  DialogRun run = Choose(kTwo, false, "office\n");
  EXPECT_EQ(run.result, print::DialogResult::kPrint);
  EXPECT_EQ(run.chosen, "pdf");
  EXPECT_EQ(run.shown, "");

  EXPECT_EQ(Choose(kNoDefault, false, "").result, print::DialogResult::kNoDestination);
  // An empty list returns before anything is written, even with `ask` set.
  EXPECT_EQ(Choose({}, true, "pdf\n").result, print::DialogResult::kNoDestination);
  EXPECT_EQ(Choose({}, true, "pdf\n").shown, "");
}

}  // namespace
