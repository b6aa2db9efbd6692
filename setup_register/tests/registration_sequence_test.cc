/*
 * Drives the registration dialog through its whole sequence. The three registrars are replaced by
 * a subclass that records one "kind path" string per call, and the clock by one that records each
 * wait and can close the dialog in the middle of it. Each sequence case builds the dialog from a
 * set of switches, runs DoModal, and compares the recorded calls with ExpectedCall applied to the
 * expected step numbers. It also compares the progress and box events with ExpectedEvents. Further
 * tests cover how base and file are joined, a close before the timer fires, the about command, and
 * the shape of the fifty-step table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "setup_register/registration_dlg.h"
#include "setup_register/registration_resources.h"
#include "setup_register/registration_steps.h"

namespace {

using Event = ui::RecordingUi::Event;

// Paths that exist nowhere, so the working-directory change fails and this process stays put.
constexpr char kInstall[] = "/kitbinder-test-absent/install";
constexpr char kSystem[] = "/kitbinder-test-absent/system";

// Records the registrar calls instead of registering anything.
class RecordingDlg : public CRegistrationDlg {
 public:
  using CRegistrationDlg::CRegistrationDlg;
  // Each override prefixes the registrar's kind, so a test checks both which registrar a step
  // chose and the full path it was handed.
  void RegisterServerDll(std::string strPath) override { calls.push_back("dll " + strPath); }
  void RegisterServerExe(std::string strPath) override { calls.push_back("exe " + strPath); }
  void RegisterTypeLibrary(std::string strPath) override { calls.push_back("tlb " + strPath); }
  // Kept in call order; FakeClock reads its size to learn how many registrations came before a
  // wait.
  std::vector<std::string> calls;
};

// Counts the time the dialog waits; optionally closes the dialog during the wait.
class FakeClock : public kitbinder::TimerClock {
 public:
  // With close_while_waiting set, the close arrives after the progress window opened and its text
  // was set, but before any step could run.
  explicit FakeClock(RecordingDlg* dlg, bool close_while_waiting = false)
      : dlg_(dlg), close_while_waiting_(close_while_waiting) {}
  void SleepFor(std::chrono::milliseconds interval) override {
    waits.push_back(interval.count());
    calls_before_wait.push_back(dlg_->calls.size());
    // The dialog must still take this as a close despite the extra low bits, since the test
    // expects IDCANCEL.
    if (close_while_waiting_) dlg_->OnSysCommand(kitbinder::SC_CLOSE | 0x2, 0);
  }
  // One entry per SleepFor call, in milliseconds.
  std::vector<long> waits;
  std::vector<std::size_t> calls_before_wait;

 private:
  RecordingDlg* dlg_;
  bool close_while_waiting_;
};

// The call a step makes, from what each step is known to be: three servers started, one type
// library, four platform files from the system directory, the rest libraries from the install
// directory.
std::string ExpectedCall(int step, const std::string& install, const std::string& system) {
  // Step numbers are one-based, hence step - 1 when indexing the table. For example, step 1 gives
  // "dll " + kSystem + "/ATL.DLL" and step 9 gives "exe " + kInstall + "/" + its file.
  const std::set<int> out_of_process = {9, 29, 39};
  const std::set<int> system_files = {1, 2, 31, 48};
  const std::string kind = out_of_process.count(step) != 0 ? "exe " : step == 30 ? "tlb " : "dll ";
  const std::string& base = system_files.count(step) != 0 ? system : install;
  return kind + base + "/" + kitbinder::RegistrationSteps()[step - 1].file;
}

// Expands inclusive ranges in the order given: {{1, 3}, {7, 7}} gives 1, 2, 3, 7. The order
// matters because calls are compared as a sequence.
std::vector<int> Steps(std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<int> steps;
  for (const auto& [first, last] : ranges)
    for (int s = first; s <= last; ++s) steps.push_back(s);
  return steps;
}

// Concatenates in argument order; used to chain the position lists of the sets that run.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Positions after steps 1-15, 16-23, 24-30 and 31-38.
const std::vector<int> kAlwaysPositions = {3,  6,  12, 15, 18, 21, 24, 27,
                                           27, 27, 27, 27, 27, 27, 27};
// One entry per step 16 to 23, which run whenever -C or -U is given.
const std::vector<int> kSharedPositions = {30, 33, 36, 39, 42, 45, 48, 51};
// Steps 24 to 30, run only with -C.
const std::vector<int> kClientPositions24To30 = {54, 57, 60, 63, 66, 67, 68};
// Steps 31 to 38, run only with -U. A position belongs to its step, not to how many steps ran:
// under -Server -U the bar goes from 51 straight to 69.
const std::vector<int> kServerPositions = {69, 69, 72, 75, 78, 81, 84, 87};

// The status text follows the edition, 1 or 2; under -Z kRegisterOnlyStatus replaces both.
const std::string kServer1Status = "Setup is completing your TORVALE:Server Installation...";
const std::string kServer2Status = "Setup is completing your TORVALE:Vantrope Installation...";
const std::string kRegisterOnlyStatus = "Registering Components...";

// Shown at the end of edition 1 runs only, as kEdition1Boxes below has it.
const std::string kStandardsDisc =
    "The TORVALE Standards Disc must be loaded in order to use Tessellink.";
// Shown by both editions, but not under -Z.
const std::string kMapi = std::string(
                              "In order to configure EMAIL notifications, you will have to "
                              "configure the MAPI profile ") +
                          "to use.  Please refer to your TORVALE documentation explaining the "
                          "Server " +
                          "Settings User Interface and Configuring the Server to Generate EMAIL "
                          "Notifications";
const std::string kEdition1Done =
    "TORVALE:Server Setup is complete.\n\nThank you for choosing Pelborne Commerce, Inc.";
const std::string kEdition2Done =
    "TORVALE:Vantrope Setup is complete.\n\nThank you for choosing Pelborne Commerce, Inc.";
// Under -Z this is the only closing box, whatever the edition.
const std::string kRegisterOnlyDone = "Component Registration is complete.";

// Each run opens the progress window, sets position 0 and the status text, and reports one
// position per step run. It then jumps to 100 and shows the closing boxes while the window is
// still open. Only after that does it close.
std::vector<Event> ExpectedEvents(const std::string& status, const std::vector<int>& positions,
                                  const std::vector<std::string>& boxes) {
  std::vector<Event> events = {{Event::kProgressOpen, "Setup", "", ui::BoxKind::kPlain, 0},
                               {Event::kProgressPosition, "Setup", "", ui::BoxKind::kPlain, 0},
                               {Event::kProgressText, "Setup", status, ui::BoxKind::kPlain, 0}};
  for (int p : positions)
    events.push_back({Event::kProgressPosition, "Setup", "", ui::BoxKind::kPlain, p});
  events.push_back({Event::kProgressPosition, "Setup", "", ui::BoxKind::kPlain, 100});
  for (const auto& box : boxes) events.push_back({Event::kBox, "Setup", box, ui::BoxKind::kPlain});
  events.push_back({Event::kProgressClose, "Setup", "", ui::BoxKind::kPlain, 0});
  return events;
}

TEST(RegistrationSequence, RunsTheStepsOfTheSwitchesWithTheirPositionsAndClosingBoxes) {
  const std::vector<std::string> kEdition1Boxes = {kStandardsDisc, kMapi, kEdition1Done};
  const std::vector<std::string> kEdition2Boxes = {kMapi, kEdition2Done};
  // -C adds steps 16 to 30 and, for edition 1, step 41, whose position is the closing 93.
  const std::vector<int> kClientSteps = Steps({{1, 30}, {41, 41}});
  const std::vector<int> kClientPositions =
      Join({kAlwaysPositions, kSharedPositions, kClientPositions24To30, {93}});
  // Edition 1 adds step 41 for -C and 42 for -U. Edition 2 adds 43-44 for either, 45-48 for -C and
  // 49-50 for -U, so with both set its tail positions run 91, 92, 95 to 98, then 93, 94. -P adds
  // 39-40 at 87 each.
  const struct {
    const char* switches;  // as given on the command line, edition first
    std::vector<int> steps;
    std::vector<int> positions;
    std::string status;
    std::vector<std::string> boxes;
  } kCases[] = {
      {"-Server", Steps({{1, 15}}), kAlwaysPositions, kServer1Status, kEdition1Boxes},
      {"-Vantrope", Steps({{1, 15}}), kAlwaysPositions, kServer2Status, kEdition2Boxes},
      {"-Server -C", kClientSteps, kClientPositions, kServer1Status, kEdition1Boxes},
      {"-Server -U", Steps({{1, 23}, {31, 38}, {42, 42}}),
       Join({kAlwaysPositions, kSharedPositions, kServerPositions, {96}}), kServer1Status,
       kEdition1Boxes},
      {"-Vantrope -C -U", Steps({{1, 38}, {43, 50}}),
       Join({kAlwaysPositions,
             kSharedPositions,
             kClientPositions24To30,
             kServerPositions,
             {91, 92, 95, 96, 97, 98, 93, 94}}),
       kServer2Status, kEdition2Boxes},
      {"-Vantrope -C", Steps({{1, 30}, {43, 48}}),
       Join({kAlwaysPositions, kSharedPositions, kClientPositions24To30, {91, 92, 95, 96, 97, 98}}),
       kServer2Status, kEdition2Boxes},
      {"-Vantrope -U", Steps({{1, 23}, {31, 38}, {43, 44}, {49, 50}}),
       Join({kAlwaysPositions, kSharedPositions, kServerPositions, {91, 92, 93, 94}}),
       kServer2Status, kEdition2Boxes},
      // The server pair comes after the last set that runs.
      {"-Server -P", Steps({{1, 15}, {39, 40}}), Join({kAlwaysPositions, {87, 87}}), kServer1Status,
       kEdition1Boxes},
      {"-Server -C -P", Steps({{1, 30}, {39, 41}}),
       Join({kAlwaysPositions, kSharedPositions, kClientPositions24To30, {87, 87, 93}}),
       kServer1Status, kEdition1Boxes},
      {"-Server -U -P", Steps({{1, 23}, {31, 40}, {42, 42}}),
       Join({kAlwaysPositions, kSharedPositions, kServerPositions, {87, 87, 96}}), kServer1Status,
       kEdition1Boxes},
      // Register-only changes the status and the closing boxes, not the steps.
      {"-Server -C -Z", kClientSteps, kClientPositions, kRegisterOnlyStatus, {kRegisterOnlyDone}},
      {"-Vantrope -Z",
       Steps({{1, 15}}),
       kAlwaysPositions,
       kRegisterOnlyStatus,
       {kRegisterOnlyDone}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.switches);
    ui::RecordingUi recording;
    ui::ScopedUi scoped(&recording);
    const std::string switches = c.switches;
    // The edition always comes first, so each flag is searched with its leading blank.
    const auto has = [&](const char* flag) { return switches.find(flag) != std::string::npos; };
    // The arguments follow the order -Z, -C, -U, -P, then the edition (1 for -Server, else 2) and
    // the two directories.
    RecordingDlg dlg(has(" -Z"), has(" -C"), has(" -U"), has(" -P"), has("-Server") ? 1 : 2,
                     kInstall, kSystem);
    FakeClock clock(&dlg);
    // The clock must be in place before DoModal so the start-up delay goes through it and is
    // recorded.
    dlg.set_clock(&clock);

    // IDOK when the sequence runs to the end without being closed.
    EXPECT_EQ(dlg.DoModal(), kitbinder::IDOK);

    std::vector<std::string> expected_calls;
    for (int step : c.steps) expected_calls.push_back(ExpectedCall(step, kInstall, kSystem));
    EXPECT_EQ(dlg.calls, expected_calls);
    EXPECT_EQ(recording.events, ExpectedEvents(c.status, c.positions, c.boxes));
    // One wait of one second, before anything is registered.
    EXPECT_EQ(clock.waits, std::vector<long>{1000});
    // Zero calls before the only wait shows the delay comes before the first registration.
    EXPECT_EQ(clock.calls_before_wait, std::vector<std::size_t>{0});
  }
}

TEST(RegistrationSequence, JoinsBaseAndFileWithOneSlashWhateverTheBaseHolds) {
  ui::RecordingUi recording;
  ui::ScopedUi scoped(&recording);
  // An empty install directory puts its files in the root; a trailing slash is kept.
  RecordingDlg dlg(false, false, false, false, 1, "", "/sys/");
  FakeClock clock(&dlg);
  dlg.set_clock(&clock);
  dlg.DoModal();
  // Fifteen calls: with no -C, -U or -P only steps 1 to 15 run.
  ASSERT_EQ(dlg.calls.size(), 15u);
  // Step 1 uses the system base; its trailing slash plus the joining slash give the double slash.
  EXPECT_EQ(dlg.calls[0], "dll /sys//ATL.DLL");
  // Step 3 joins the empty install base with one slash, which puts the file at the root.
  EXPECT_EQ(dlg.calls[2], "dll /ECCORE.DLL");
  // Step 9 is out of process and also takes the install base.
  EXPECT_EQ(dlg.calls[8], "exe /ECQUEUE.EXE");
}

TEST(RegistrationDialog, ClosedBeforeItsTimerFiresRegistersNothing) {
  ui::RecordingUi recording;
  ui::ScopedUi scoped(&recording);
  // Every set is switched on, so any call recorded here would mean the close was ignored.
  RecordingDlg dlg(false, true, true, true, 2, kInstall, kSystem);
  FakeClock clock(&dlg, /*close_while_waiting=*/true);
  dlg.set_clock(&clock);

  EXPECT_EQ(dlg.DoModal(), kitbinder::IDCANCEL);
  EXPECT_TRUE(dlg.calls.empty());
  // After the status text come no positions and no boxes, only the close.
  EXPECT_EQ(recording.events,
            (std::vector<Event>{
                {Event::kProgressOpen, "Setup", "", ui::BoxKind::kPlain, 0},
                {Event::kProgressPosition, "Setup", "", ui::BoxKind::kPlain, 0},
                {Event::kProgressText, "Setup", kServer2Status, ui::BoxKind::kPlain, 0},
                {Event::kProgressClose, "Setup", "", ui::BoxKind::kPlain, 0},
            }));
}

TEST(RegistrationDialog, AboutCommandShowsTheAboutBoxAndOtherCommandsDoNot) {
  ui::RecordingUi recording;
  ui::ScopedUi scoped(&recording);
  RecordingDlg dlg(false, false, false, false, 1, kInstall, kSystem);
  dlg.OnSysCommand(kitbinder::IDM_ABOUTBOX | 0x3, 0);  // low bits are the system's
  dlg.OnSysCommand(0xF020, 0);                         // minimise
  dlg.OnSysCommand(0x20, 0);
  // Only the about command shows a box; the other two commands show nothing.
  EXPECT_EQ(recording.Boxes(), std::vector<std::string>{"About kitbinder: message: kitbinder "
                                                        "Version 1.0"});
}

TEST(RegistrationSteps, FileKindsMatchTheirRegistrarsAndPlatformFilesComeFromTheSystem) {
  const auto steps = kitbinder::RegistrationSteps();
  // Fifty steps, numbered 1 to 50 in table order, each naming a different file.
  ASSERT_EQ(steps.size(), 50u);
  std::set<std::string> names;
  int dll = 0, ocx = 0, exe = 0, tlb = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    SCOPED_TRACE(step.file);
    EXPECT_EQ(step.number, static_cast<int>(i) + 1);
    EXPECT_TRUE(names.insert(step.file).second) << "file named twice";
    const std::string file = step.file;
    const std::string ext = file.substr(file.rfind('.'));
    using R = kitbinder::StepRegistrar;
    // The extension decides the registrar: .DLL and .OCX go in process, .EXE out of process, and
    // anything else must be .TLB.
    if (ext == ".DLL" || ext == ".OCX") {
      EXPECT_EQ(step.registrar, R::kInProcess);
      (ext == ".DLL" ? dll : ocx)++;
    } else if (ext == ".EXE") {
      EXPECT_EQ(step.registrar, R::kOutOfProcess);
      ++exe;
    } else {
      EXPECT_EQ(ext, ".TLB");
      EXPECT_EQ(step.registrar, R::kTypeLibrary);
      ++tlb;
    }
    // Exactly these four take the system base, the same steps (1, 2, 31, 48) that ExpectedCall
    // treats as system files.
    const bool is_platform_file =
        file == "ATL.DLL" || file == "MFC42.DLL" || file == "MFC42U.DLL" || file == "GRID32.OCX";
    EXPECT_EQ(step.base == kitbinder::StepBase::kSystem, is_platform_file);
  }
  // The four counts add up to the fifty steps.
  EXPECT_EQ(dll, 44);
  EXPECT_EQ(ocx, 2);
  EXPECT_EQ(exe, 3);
  EXPECT_EQ(tlb, 1);
}

}  // namespace
