// The three registrars on real files: shared objects built for each outcome of their
// self-registration, a program that records how it was started, and plain files.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/win/tests/scratch.h"
#include "setup_register/registration_dlg.h"

namespace {

using win_test::CopyFile;
using win_test::ReadFile;
using win_test::WriteFile;

// Runs each test in a scratch working directory, where the components log their registration.
class Registrars : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    previous_cwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_cwd_.c_str()), 0); }

  std::string Path(const std::string& name) const { return dir_ / name; }

  win_test::ScratchDir dir_;
  std::string previous_cwd_;
  ui::RecordingUi recording_;
  ui::ScopedUi scoped_{&recording_};
  CRegistrationDlg dlg_{false, false, false, false, 1, "", ""};
};

TEST_F(Registrars, InProcessSucceedsOnAnyNonNegativeResultOutsideThisProcess) {
  ASSERT_TRUE(CopyFile(SELFREG_OK, Path("OK.DLL")));
  ASSERT_TRUE(CopyFile(SELFREG_S_FALSE, Path("S FALSE.DLL")));
  ASSERT_TRUE(CopyFile(SELFREG_FAILURE, Path("FAILS.DLL")));
  ASSERT_TRUE(CopyFile(SELFREG_NO_ENTRY, Path("NOENTRY.DLL")));
  ASSERT_TRUE(WriteFile(Path("JUNK.DLL"), "MZ\x90 this is no shared object\n"));
  ASSERT_EQ(::mkdir(Path("DIR.DLL").c_str(), 0755), 0);

  const struct {
    const char* name;
    bool is_failure;
  } kCases[] = {
      {"OK.DLL", false},  {"S FALSE.DLL", false}, {"FAILS.DLL", true}, {"NOENTRY.DLL", true},
      {"JUNK.DLL", true}, {"MISSING.DLL", true},  {"DIR.DLL", true},
  };
  std::vector<std::string> expected_boxes;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dlg_.RegisterServerDll(Path(c.name));
    if (c.is_failure)
      expected_boxes.push_back("Setup: message: Could not register " + Path(c.name));
    // Registered in the helper's process, never loaded into this one.
    EXPECT_EQ(::dlopen(Path(c.name).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  EXPECT_EQ(recording_.Boxes(), expected_boxes);
  // Only the three with an entry point ran it, each once.
  EXPECT_EQ(ReadFile(Path("selfreg.log")),
            Path("OK.DLL") + "\n" + Path("S FALSE.DLL") + "\n" + Path("FAILS.DLL") + "\n");
}

TEST_F(Registrars, OutOfProcessStartsTheServerWithRegserverAndDoesNotWait) {
  ASSERT_TRUE(CopyFile(ARGS_RECORDER, Path("MY SERVER.EXE")));
  // This one starts and then fails (its record cannot be written): that goes unnoticed.
  ASSERT_TRUE(CopyFile(ARGS_RECORDER, Path("FAILS.EXE")));
  ASSERT_EQ(::mkdir(Path("FAILS.EXE.args").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(Path("PLAIN.EXE"), "no execute right\n"));

  dlg_.RegisterServerExe(Path("MY SERVER.EXE"));
  dlg_.RegisterServerExe(Path("FAILS.EXE"));
  dlg_.RegisterServerExe(Path("MISSING.EXE"));
  dlg_.RegisterServerExe(Path("PLAIN.EXE"));

  // Started with nothing of ours: /dev/null on 0-2 and no other descriptor.
  ASSERT_TRUE(win_test::WaitForFile(Path("MY SERVER.EXE.args")));
  EXPECT_EQ(
      ReadFile(Path("MY SERVER.EXE.args")),
      "-regserver\ncwd: " + dir_.path() + "\nfd 0: /dev/null\nfd 1: /dev/null\nfd 2: /dev/null\n");
  EXPECT_EQ(recording_.Boxes(),
            (std::vector<std::string>{
                "Setup: message: Could not register \"" + Path("MISSING.EXE") + "\"",
                "Setup: message: Could not register \"" + Path("PLAIN.EXE") + "\"",
            }));
}

TEST_F(Registrars, TypeLibraryNeedsAReadableFileAndAPathThatFitsItsBuffer) {
  // The path travels as at most 254 UTF-16 units: count what a name must add to reach n.
  const auto name_for_units = [&](std::size_t units, const std::string& tail) {
    const std::size_t base_units = dir_.path().size() + 1;  // the scratch path is ASCII
    return std::string(units - base_units - 4 - 1, 'T') + tail + ".TLB";
  };
  const struct {
    const char* what;
    std::string name;
    bool is_failure;
  } kCases[] = {
      {"plain file", "SCRIPT.TLB", false},
      {"254 units", name_for_units(254, "x"), false},
      {"255 units", name_for_units(255, "x"), true},
      // Counted in UTF-16 units, not bytes or characters: e-acute is one, U+1F4C4 two.
      {"255 bytes, 254 units", name_for_units(254, "\xC3\xA9"), false},
      {"254 characters, 255 units", name_for_units(254, "\xF0\x9F\x93\x84"), true},
  };
  for (const auto& c : kCases) ASSERT_TRUE(WriteFile(Path(c.name), "MSFT type library\n"));
  std::vector<std::string> expected_boxes;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    dlg_.RegisterTypeLibrary(Path(c.name));
    if (c.is_failure)
      expected_boxes.push_back("Setup: message: Could not register " + Path(c.name));
  }
  dlg_.RegisterTypeLibrary(Path("MISSING.TLB"));
  dlg_.RegisterTypeLibrary(dir_.path());
  expected_boxes.push_back("Setup: message: Could not register " + Path("MISSING.TLB"));
  expected_boxes.push_back("Setup: message: Could not register " + dir_.path());
  EXPECT_EQ(recording_.Boxes(), expected_boxes);
}

}  // namespace
