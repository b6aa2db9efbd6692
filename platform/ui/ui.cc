/*
 * Puts the programs' boxes and progress windows through whichever back end is installed: a
 * ScopedUi sets a process-wide pointer, and Current() falls back to a TerminalUi on stderr while
 * that pointer is null. TerminalUi turns each call into a line of text, or redraws one bar in
 * place on a terminal. Its calls share state: bar_drawn_ records that the cursor sits at the end
 * of an unfinished bar line, so every full line first ends that line, and a non-empty title_ lets
 * a box redraw the bar below itself. RecordingUi stores each call unchanged as an Event.
 */
#include "platform/ui/ui.h"

#include <unistd.h>

#include <algorithm>

namespace ui {

namespace {

// Null selects the static TerminalUi; nested ScopedUi objects restore each other correctly only
// when destroyed in the reverse order of their creation.
Ui* g_current = nullptr;

// Keeps each box or status on one output line: "a\nb" (3 chars) becomes a, backslash, n, b (4
// chars); the reserve is only a lower bound.
std::string EscapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// kPlain, and any value outside the listed enumerators, leaves the switch and gets "message".
const char* BoxKindName(BoxKind kind) {
  switch (kind) {
    case BoxKind::kError:
      return "error";
    case BoxKind::kWarning:
      return "warning";
    case BoxKind::kInformation:
      return "information";
    case BoxKind::kPlain:
      break;
  }
  return "message";
}

Ui& Current() {
  static TerminalUi terminal;
  return g_current != nullptr ? *g_current : terminal;
}

ScopedUi::ScopedUi(Ui* ui) : previous_(g_current) {
  g_current = ui;
}
ScopedUi::~ScopedUi() {
  g_current = previous_;
}

// Decided once here: a terminal gets the in-place bar, anything else gets one line per step.
TerminalUi::TerminalUi(std::FILE* out) : out_(out), is_terminal_(isatty(fileno(out)) == 1) {}

// A bar is printed without a newline, so a full line written after it would otherwise continue the
// bar's line.
void TerminalUi::EndBarLine() {
  if (bar_drawn_) {
    std::fputc('\n', out_);
    bar_drawn_ = false;
  }
}

void TerminalUi::MessageBox(std::string_view caption, std::string_view text, BoxKind kind) {
  EndBarLine();
  std::fprintf(out_, "%.*s: %s: %s\n", static_cast<int>(caption.size()), caption.data(),
               BoxKindName(kind), EscapeLineBreaks(text).c_str());
  std::fflush(out_);
  // Redraws the bar under the box while a window with a non-empty title is open.
  if (is_terminal_ && !title_.empty()) DrawBar();
}

void TerminalUi::ProgressOpen(std::string_view title) {
  title_ = EscapeLineBreaks(title);
  status_.clear();
  position_ = 0;
  is_progress_open_ = true;
  std::fprintf(out_, "%s: progress: open\n", title_.c_str());
  std::fflush(out_);
}

void TerminalUi::ProgressText(std::string_view text) {
  status_ = EscapeLineBreaks(text);
  if (is_terminal_) {
    DrawBar();
  } else {
    std::fprintf(out_, "%s: status: %s\n", title_.c_str(), status_.c_str());
    std::fflush(out_);
  }
}

void TerminalUi::ProgressPosition(int position) {
  // Out-of-range input is pinned: 150 becomes 100, -5 becomes 0.
  position_ = std::clamp(position, 0, 100);
  if (is_terminal_) {
    DrawBar();
  } else {
    std::fprintf(out_, "%s: progress: %d%%\n", title_.c_str(), position_);
    std::fflush(out_);
  }
}

void TerminalUi::DrawBar() {
  constexpr int kBarWidth = 30;
  // Integer division rounds down: 50 gives 15 '#' and 15 '-', 33 gives 990/100 = 9 '#'.
  const int filled = position_ * kBarWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  // \r and erase-to-end-of-line redraw the bar in place.
  std::fprintf(out_, "\r[%s] %3d%% %s\x1b[K", bar.c_str(), position_, status_.c_str());
  std::fflush(out_);
  bar_drawn_ = true;
}

void TerminalUi::ProgressClose() {
  EndBarLine();
  std::fprintf(out_, "%s: progress: closed\n", title_.c_str());
  std::fflush(out_);
  // Clearing the title stops later boxes from redrawing a closed bar.
  title_.clear();
  is_progress_open_ = false;
}

void TerminalUi::ProgressActivity(int position) {
  // On a non-terminal an activity step writes no line, and with no open window nothing changes.
  if (!is_progress_open_ || !is_terminal_) return;
  position_ = std::clamp(position, 0, 100);
  DrawBar();
}

void RecordingUi::MessageBox(std::string_view caption, std::string_view text, BoxKind kind) {
  // Keeps the raw text; escaping happens only in TerminalUi.
  events.push_back({Event::kBox, std::string(caption), std::string(text), kind, 0});
}

void RecordingUi::ProgressOpen(std::string_view title) {
  // Later events carry this title; it is not cleared on close.
  title_ = std::string(title);
  is_progress_open_ = true;
  events.push_back({Event::kProgressOpen, title_, "", BoxKind::kPlain, 0});
}

void RecordingUi::ProgressText(std::string_view text) {
  events.push_back({Event::kProgressText, title_, std::string(text), BoxKind::kPlain, 0});
}

void RecordingUi::ProgressPosition(int position) {
  events.push_back({Event::kProgressPosition, title_, "", BoxKind::kPlain, position});
}

void RecordingUi::ProgressClose() {
  events.push_back({Event::kProgressClose, title_, "", BoxKind::kPlain, 0});
  is_progress_open_ = false;
}

void RecordingUi::ProgressActivity(int position) {
  // Only activity is gated on an open window; text and position events are recorded at any time.
  if (!is_progress_open_) return;
  events.push_back({Event::kProgressActivity, title_, "", BoxKind::kPlain, position});
}

std::vector<std::string> RecordingUi::Boxes() const {
  std::vector<std::string> boxes;
  for (const Event& e : events) {
    if (e.type == Event::kBox)
      boxes.push_back(e.caption + ": " + BoxKindName(e.kind) + ": " + e.text);
  }
  return boxes;
}

}  // namespace ui
