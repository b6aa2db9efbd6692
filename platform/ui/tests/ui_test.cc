#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(TerminalUi, WritesOneLinePerBoxAndProgressStepWhenNotATerminal) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ui::TerminalUi term(f);
    ui::ScopedUi scoped(&term);
    ui::Current().ProgressOpen("Uploading. . .");
    ui::Current().ProgressText("Registering Components...");
    ui::Current().ProgressPosition(140);
    ui::Current().MessageBox("Msgwright", "Invalid command line\n\nUsage:  x", ui::BoxKind::kError);
    ui::Current().ProgressClose();
    ui::Current().MessageBox("Setup", "done", ui::BoxKind::kPlain);
  }
  EXPECT_EQ(ReadAll(f),
            "Uploading. . .: progress: open\n"
            "Uploading. . .: status: Registering Components...\n"
            "Uploading. . .: progress: 100%\n"
            "Msgwright: error: Invalid command line\\n\\nUsage:  x\n"
            "Uploading. . .: progress: closed\n"
            "Setup: message: done\n");
  std::fclose(f);
}

TEST(RecordingUi, KeepsEventsInOrderAndRestoresThePreviousBackEnd) {
  ui::RecordingUi outer;
  ui::ScopedUi scope_outer(&outer);
  {
    ui::RecordingUi inner;
    ui::ScopedUi scope_inner(&inner);
    ui::Current().MessageBox("A", "inner", ui::BoxKind::kWarning);
    EXPECT_EQ(inner.Boxes(), std::vector<std::string>{"A: warning: inner"});
  }
  ui::Current().ProgressOpen("T");
  ui::Current().ProgressPosition(42);
  ui::Current().MessageBox("B", "outer", ui::BoxKind::kInformation);
  ASSERT_EQ(outer.events.size(), 3u);
  EXPECT_EQ(outer.events[1].type, ui::RecordingUi::Event::kProgressPosition);
  EXPECT_EQ(outer.events[1].position, 42);
  EXPECT_EQ(outer.Boxes(), std::vector<std::string>{"B: information: outer"});
}

}  // namespace
