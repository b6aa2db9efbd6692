/*
 * Tests the UI back ends. TerminalUi writing to a plain file puts one "title: kind: text" line for
 * each box and progress step. On a pseudo-terminal it also draws the activity bar. RecordingUi
 * keeps events in order, and ScopedUi makes a back end current and puts the previous one back when
 * it ends.
 */
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string ReadAll(std::FILE* f) {
  // The UI has written up to the end of the temporary file, so it is rewound before it is read
  // whole.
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
    // Progress lines carry the title given when the window opened, not the box titles.
    ui::Current().ProgressOpen("Uploading. . .");
    ui::Current().ProgressText("Registering Components...");
    // A position of 140 is written as 100%, so positions above 100 are shown as full.
    ui::Current().ProgressPosition(140);
    // The line breaks in the text are written as a backslash and n, so each box still takes
    // exactly one output line.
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
    // The inner scope ends with its block, and from then on Current() is the outer recorder again.
    // The inner box therefore never reaches outer.
    ui::ScopedUi scope_inner(&inner);
    ui::Current().MessageBox("A", "inner", ui::BoxKind::kWarning);
    EXPECT_EQ(inner.Boxes(), std::vector<std::string>{"A: warning: inner"});
  }
  ui::Current().ProgressOpen("T");
  ui::Current().ProgressPosition(42);
  ui::Current().MessageBox("B", "outer", ui::BoxKind::kInformation);
  // Exactly three events, open, position and box, in the order they were made.
  ASSERT_EQ(outer.events.size(), 3u);
  EXPECT_EQ(outer.events[1].type, ui::RecordingUi::Event::kProgressPosition);
  EXPECT_EQ(outer.events[1].position, 42);
  EXPECT_EQ(outer.Boxes(), std::vector<std::string>{"B: information: outer"});
}

TEST(TerminalUi, ActivityDrawsOnlyTheBarOfAnOpenWindow) {
  // Not a terminal: activity writes nothing at all.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ui::TerminalUi term(f);
    // Activity before any window is open draws nothing, and on a file that is not a terminal it
    // draws nothing even once a window is open.
    term.ProgressActivity(10);
    term.ProgressOpen("Uploading Audit Messages. . .");
    term.ProgressActivity(50);
    term.ProgressClose();
  }
  EXPECT_EQ(ReadAll(f),
            "Uploading Audit Messages. . .: progress: open\n"
            "Uploading Audit Messages. . .: progress: closed\n");
  std::fclose(f);

  // A terminal: the bar, finished by a line break before the closing line.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* tty = std::fopen(ptsname(master), "w");
  ASSERT_NE(tty, nullptr);
  {
    ui::TerminalUi term(tty);
    term.ProgressActivity(10);  // no window open: nothing
    term.ProgressOpen("Up");
    term.ProgressActivity(50);
    term.ProgressClose();
  }
  std::fclose(tty);
  std::string seen;
  char buf[512];
  ssize_t n;
  // Reading stops once the closing line has arrived. The terminal driver has turned each line
  // break into a carriage return and a line feed.
  while ((n = read(master, buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find("closed\r\n") != std::string::npos) break;  // the whole last line
  }
  close(master);
  // At 50 the bar fills 15 of its 30 cells. It starts with a carriage return so that it redraws in
  // place, and it ends with the escape sequence that erases the rest of the line.
  EXPECT_EQ(seen,
            "Up: progress: open\r\n"
            "\r[###############---------------]  50% \x1b[K\r\n"
            "Up: progress: closed\r\n");
}

TEST(RecordingUi, KeepsActivityOnlyWhileAWindowIsOpen) {
  ui::RecordingUi rec;
  rec.ProgressActivity(5);
  rec.ProgressOpen("T");
  rec.ProgressActivity(60);
  rec.ProgressClose();
  rec.ProgressActivity(70);
  // Activity outside an open window is dropped, so only the open, the activity at 60 and the close
  // are kept.
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[1].type, ui::RecordingUi::Event::kProgressActivity);
  EXPECT_EQ(rec.events[1].position, 60);
}

}  // namespace
