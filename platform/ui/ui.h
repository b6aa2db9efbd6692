// Message boxes and progress windows as the programs see them. The programs show no real
// window here: a back end turns each box and each progress step into text (TerminalUi) or
// records it for a test (RecordingUi). One thread at a time.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The icon of a box; kPlain is a box without one.
enum class BoxKind { kPlain, kError, kWarning, kInformation };

const char* BoxKindName(BoxKind kind);  // "message", "error", "warning", "information"

class Ui {
 public:
  virtual ~Ui() = default;
  // A box with an OK button. Returns once it is confirmed; the back ends here never wait.
  virtual void MessageBox(std::string_view caption, std::string_view text, BoxKind kind) = 0;
  // A progress window titled `title`, shown until ProgressClose.
  virtual void ProgressOpen(std::string_view title) = 0;
  // The status line under the bar.
  virtual void ProgressText(std::string_view text) = 0;
  // The bar's position, 0 to 100.
  virtual void ProgressPosition(int position) = 0;
  virtual void ProgressClose() = 0;
  // Moves the bar, 0 to 100, of an open window that shows no figures of its own: a terminal
  // gets the bar, a log gets no line. Ignored while no progress window is open.
  virtual void ProgressActivity(int position) { (void)position; }
};

// The back end the programs talk to: a TerminalUi on stderr unless a ScopedUi replaces it.
Ui& Current();

// Installs `ui` as Current() for its lifetime; for tests and for programs that pick a back end.
class ScopedUi {
 public:
  explicit ScopedUi(Ui* ui);
  ~ScopedUi();
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  Ui* previous_;
};

// Writes to `out` (stderr by default):
//   a box:            "CAPTION: KIND: TEXT\n", line breaks in TEXT written as the two
//                     characters \n;
//   a progress window: "TITLE: progress: open\n" and "TITLE: progress: closed\n"; in between
//                     each status text as "TITLE: status: TEXT\n" and each position as
//                     "TITLE: progress: N%\n" -- or, when `out` is a terminal, one bar redrawn
//                     in place ("[#####-----]  50% TEXT"); an activity position only redraws
//                     that bar and writes nothing when `out` is not a terminal.
class TerminalUi : public Ui {
 public:
  explicit TerminalUi(std::FILE* out = stderr);
  void MessageBox(std::string_view caption, std::string_view text, BoxKind kind) override;
  void ProgressOpen(std::string_view title) override;
  void ProgressText(std::string_view text) override;
  void ProgressPosition(int position) override;
  void ProgressClose() override;
  void ProgressActivity(int position) override;

 private:
  void DrawBar();
  void EndBarLine();

  std::FILE* out_;
  bool is_terminal_;
  bool bar_drawn_ = false;
  std::string title_;
  std::string status_;
  int position_ = 0;
  bool is_progress_open_ = false;
};

// Keeps every call, in order, for tests to compare.
class RecordingUi : public Ui {
 public:
  struct Event {
    enum Type {
      kBox,
      kProgressOpen,
      kProgressText,
      kProgressPosition,
      kProgressClose,
      kProgressActivity
    } type;
    std::string caption;  // box caption or progress title
    std::string text;     // box or status text
    BoxKind kind = BoxKind::kPlain;
    int position = 0;
    bool operator==(const Event&) const = default;
  };

  void MessageBox(std::string_view caption, std::string_view text, BoxKind kind) override;
  void ProgressOpen(std::string_view title) override;
  void ProgressText(std::string_view text) override;
  void ProgressPosition(int position) override;
  void ProgressClose() override;
  void ProgressActivity(int position) override;

  std::vector<Event> events;
  // Only the boxes, as "CAPTION: KIND: TEXT" lines (the terminal form, without the escaping).
  std::vector<std::string> Boxes() const;

 private:
  std::string title_;
  bool is_progress_open_ = false;
};

}  // namespace ui
