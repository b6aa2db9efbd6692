/*
 * Checks StartUp, which turns a command line into Settings and a connect string, overwrites
 * passwords in argv, prints the usage text on refusal and writes the trace. It also checks the
 * registry readers and the trace stamp. The registry is a .reg text file that the tests write and
 * name through EDI_REGISTRY_FILE; a Home value pointing at the scratch directory together with
 * DebugLog=Y makes StartUp trace into that directory. Each run gets the fixed time kNow, so
 * TraceText can rebuild the expected trace exactly, stamps and CR LF included.
 */
#include "idoc_client_classic/start_up.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "idoc_client_classic/tests/usage_text.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/time_text.h"

namespace idocbarge {
namespace {

// A fixed moment passed to StartUp, so every trace stamp of a run is known in advance.
constexpr std::time_t kNow = 1700000000;

using win_test::ReadFile;
using win_test::WriteFile;

// Replaces "@" by the run's stamp and every "\n" by CR LF, as the trace stores them.
std::string TraceText(const std::string& pattern) {
  // Formatted once; every "@" in the pattern gets this same text.
  const std::string stamp = win::TraceTimeText(kNow);
  std::string out;
  for (char c : pattern) {
    if (c == '@') {
      out += stamp;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// A home directory and a registry store of the test's own.
class StartUpTest : public ::testing::Test {
 protected:
  // Fails the set-up when no scratch directory could be made; setenv with overwrite 1 replaces any
  // value left by an earlier test.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    ::setenv("EDI_REGISTRY_FILE", registry_.c_str(), 1);
  }
  // Removes the variable so that later tests do not read this fixture's store file.
  void TearDown() override { ::unsetenv("EDI_REGISTRY_FILE"); }
  void WriteRegistry(const std::string& text) { ASSERT_TRUE(WriteFile(registry_, text)); }
  // Home is the test's directory and tracing is on.
  void TraceIntoTestDirectory() {
    // Writes both keys: Home under kDirectoriesKey is the scratch directory, and DebugLog under
    // kSapKey is Y.
    WriteRegistry("[HKEY_LOCAL_MACHINE\\" + std::string(kDirectoriesKey) + "]\n\"Home\"=\"" + dir_ +
                  "\"\n[HKEY_LOCAL_MACHINE\\" + kSapKey + "]\n\"DebugLog\"=\"Y\"\n");
  }
  std::string TracePath() const { return dir_ + "/idocbarge_trace.txt"; }

  // Runs start-up on a fresh Program; returns what StartUp returned.
  bool Run(std::vector<std::string> args, Program* p, std::string* console = nullptr) {
    // argv points into the strings of `args` itself, so any overwriting StartUp does in place
    // shows in `args` afterwards and is kept in argv_after_.
    std::vector<char*> argv;
    // The program name goes first, as in a real argv; argc counts it, and the trailing null
    // pointer is not counted.
    args.insert(args.begin(), "idocbarge");
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    // Console output goes to a temporary file so that it can be compared after the run.
    const bool ok = StartUp(static_cast<int>(args.size()), argv.data(), kNow, out, p);
    // TraceFile holds text until Flush or Close, so closing here puts the whole trace on disk
    // before ReadFile looks at it.
    p->trace_file.Close();
    if (console != nullptr) {
      // Rewound because the stream stands at the end of what StartUp wrote.
      std::rewind(out);
      char buf[4096];
      std::size_t n;
      console->clear();
      while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) console->append(buf, n);
    }
    std::fclose(out);
    argv_after_ = args;
    return ok;
  }

  win_test::ScratchDir scratch_;
  // Members are initialized in declaration order, so scratch_ must stay declared before dir_ and
  // registry_, which read its path.
  const std::string dir_ = scratch_.path();
  const std::string registry_ = scratch_ / "registry.reg";
  std::vector<std::string> argv_after_;  // the arguments as start-up left them
};

TEST_F(StartUpTest, CommandLinesGiveTheirSettingsAndTrace) {
  TraceIntoTestDirectory();
  const std::string file300(300, 'f');
  const struct {
    std::vector<std::string> args;
    const char* connect_string;
    std::string data_file;
    const char* version;
    const char* function_module;
    bool load_balancing;
    bool delete_after_send;
    // After the asterisks line; "@" is the stamp.
    std::string trace;
  } kCases[] = {
      {{"-u", "alice", "-p", "secret", "-c", "800", "-h", "host", "-s", "00"},
       "TYPE=3 USER=alice PASSWD=secret CLIENT=800 ASHOST=host SYSNR=00",
       "",
       "3",
       "",
       false,
       false,
       "[@] idocbarge command-line: -u alice -p ****** -c 800 -h host -s 00 \n"
       "[@] SAP RFC connect_string: TYPE=3 USER=alice PASSWD=****** CLIENT=800 ASHOST=host "
       "SYSNR=00\n"},
      // Load balancing is decided before the string is built, wherever "-b..." stands.
      {{"-h", "ms", "-s", "DEV", "-g", "PUBLIC", "-l", "E", "-balanced"},
       " MSHOST=ms R3NAME=DEV GROUP=PUBLIC LANG=E",
       "",
       "3",
       "",
       true,
       false,
       "[@] idocbarge command-line: -h ms -s DEV -g PUBLIC -l E -balanced \n"
       "[@] SAP RFC connect_string:  MSHOST=ms R3NAME=DEV GROUP=PUBLIC LANG=E\n"},
      {{"-g", "gw", "-t", "version=4", "file=in.dat", "-F", "Z_IDOC", "-DeleteFileX"},
       "TYPE=3 GWHOST=gw TRACE=1",
       "in.dat",
       "4",
       "Z_IDOC",
       false,
       true,
       "[@] idocbarge command-line: -g gw -t version=4 file=in.dat -F Z_IDOC -DeleteFileX \n"
       "[@] cSAP_Version: 4\n"
       "[@] data_file: in.dat\n"
       "[@] function_module: Z_IDOC\n"
       "[@] SAP RFC connect_string: TYPE=3 GWHOST=gw TRACE=1\n"},
      // Rejected versions leave the default; -F: takes the name after the colon.
      {{"version=5", "version=4444", "version=", "-F:Z_COLON", "file="},
       "TYPE=3",
       "",
       "3",
       "Z_COLON",
       false,
       false,
       "[@] idocbarge command-line: version=5 version=4444 version= -F:Z_COLON file= \n"
       "[@] function_module: Z_COLON\n"
       "[@] SAP RFC connect_string: TYPE=3\n"},
      {{"file=" + file300},
       "TYPE=3",
       std::string(255, 'f'),
       "3",
       "",
       false,
       false,
       "[@] idocbarge command-line: file=" + file300 +
           " \n[@] data_file: " + std::string(255, 'f') + "\n[@] SAP RFC connect_string: TYPE=3\n"},
      // Two passwords, one holding "=", one looking like an option, and the key in another
      // value: every value is masked whole and switches nothing; "PASSWD=" shows masked
      // wherever it stands.
      {{"-u", "PASSWD=u", "-p", "a=b", "-p", "-balanced", "-c", "-tx"},
       "TYPE=3 USER=PASSWD=u PASSWD=a=b PASSWD=-balanced CLIENT=-tx",
       "",
       "3",
       "",
       false,
       false,
       "[@] idocbarge command-line: -u PASSWD=* -p *** -p ********* -c -tx \n"
       "[@] SAP RFC connect_string: TYPE=3 USER=PASSWD=* PASSWD=*** PASSWD=********* "
       "CLIENT=-tx\n"},
      // A password glued to its option: the option still takes the next argument as its value,
      // and both are masked.
      {{"-ps3cret", "-u", "-c", "800"},
       "TYPE=3 PASSWD=-u CLIENT=800",
       "",
       "3",
       "",
       false,
       false,
       "[@] idocbarge command-line: -p****** ** -c 800 \n"
       "[@] SAP RFC connect_string: TYPE=3 PASSWD=** CLIENT=800\n"},
      // An option without its value at the end takes nothing.
      {{"-u", "bob", "-p"},
       "TYPE=3 USER=bob",
       "",
       "3",
       "",
       false,
       false,
       "[@] idocbarge command-line: -u bob -p \n"
       "[@] SAP RFC connect_string: TYPE=3 USER=bob\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.connect_string);
    // The trace is appended to, so it is removed before each case to leave only that run's lines.
    std::filesystem::remove(TracePath());
    Program p;
    ASSERT_TRUE(Run(c.args, &p));
    const Settings& s = p.settings;
    EXPECT_EQ(s.connect_string, c.connect_string);
    EXPECT_EQ(s.data_file, c.data_file);
    EXPECT_EQ(s.cSAP_Version, c.version);
    EXPECT_EQ(s.function_module, c.function_module);
    EXPECT_EQ(s.load_balancing, c.load_balancing);
    EXPECT_EQ(s.delete_after_send, c.delete_after_send);
    // Every case has arguments, so args_given is set even where the connect string holds only
    // TYPE=3.
    EXPECT_TRUE(s.args_given);
    // Only version 3 selects the release 3 sender; 3 is the default, and version=4 changes it.
    EXPECT_EQ(UsesRelease3Sender(s), std::string(c.version) == "3");
    // The trace opens with 68 asterisks; each argument is echoed followed by one blank, with
    // passwords shown as one asterisk per character.
    EXPECT_EQ(ReadFile(TracePath()), TraceText(std::string(68, '*') + "\n" + c.trace));
  }
}

// In argv every password value becomes as many asterisks as it had characters, and the glued form
// keeps its -p; the connect string still gets the real text.
TEST_F(StartUpTest, OverwritesEveryPasswordInTheArgumentVector) {
  Program p;
  ASSERT_TRUE(Run({"-p", "one", "-u", "u", "-p", "two2", "-pGLUED", "x", "-p"}, &p));
  EXPECT_EQ(argv_after_, (std::vector<std::string>{"idocbarge", "-p", "***", "-u", "u", "-p",
                                                   "****", "-p*****", "*", "-p"}));
  // GLUED appears nowhere: the glued option takes the next argument, x, as its password, and the
  // trailing -p adds nothing.
  EXPECT_EQ(p.settings.connect_string, "TYPE=3 PASSWD=one USER=u PASSWD=two2 PASSWD=x");

  // Also behind a value that refuses the command line.
  Program q;
  // The blank in the -c value refuses the command line, yet the passwords behind it are still
  // masked; parsing stops there, so file=f is never taken.
  EXPECT_FALSE(Run({"-c", "8 00", "-p", "pw", "-pX", "y", "file=f"}, &q));
  EXPECT_EQ(argv_after_, (std::vector<std::string>{"idocbarge", "-c", "8 00", "-p", "**", "-p*",
                                                   "*", "file=f"}));
  EXPECT_EQ(q.settings.data_file, "") << "nothing further is taken";
}

// A value with a blank could slip further keys into the connect string (another gateway, a
// password that the trace would show); one with a control character would break the trace.
TEST_F(StartUpTest, RefusesValuesTheConnectStringCannotCarry) {
  TraceIntoTestDirectory();
  const struct {
    std::vector<std::string> args;
    const char* error;  // on standard error
    std::string trace;  // behind the asterisks line; "@" is the stamp
  } kCases[] = {
      {{"-u", "alice", "-c", "800 GWHOST=10.0.0.9", "-h", "h", "-s", "00"},
       "idocbarge: the value of -c holds a blank, which the connect string cannot carry",
       "[@] idocbarge command-line: -u alice -c 800 GWHOST=10.0.0.9 -h h -s 00 \n"},
      {{"-u", "alice PASSWD=s3cret", "-p", "x"},
       "idocbarge: the value of -u holds a blank, which the connect string cannot carry",
       "[@] idocbarge command-line: -u alice PASSWD=****** -p * \n"},
      {{"-p", "two words"},
       "idocbarge: the value of -p holds a blank, which the connect string cannot carry",
       "[@] idocbarge command-line: -p ********* \n"},
      {{"-l", "E\n", "-g", "gw"},
       "idocbarge: the value of -l holds a control character, which the connect string cannot "
       "carry",
       "[@] idocbarge command-line: -l E\n -g gw \n"},
      {{"-balanced", "-g", "PUBLIC\t"},
       "idocbarge: the value of -g holds a control character, which the connect string cannot "
       "carry",
       "[@] idocbarge command-line: -balanced -g PUBLIC\t \n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    std::filesystem::remove(TracePath());
    Program p;
    std::string console;
    ::testing::internal::CaptureStderr();
    // A refused run returns false, prints the reason on standard error and prints the usage on the
    // console.
    EXPECT_FALSE(Run(c.args, &p, &console));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.error) + "\n");
    EXPECT_EQ(console, kExpectedUsage);
    // The trace holds the echoed command line and then the reason, with no connect string line;
    // passwords and PASSWD= values are masked in the echo here too.
    EXPECT_EQ(ReadFile(TracePath()),
              TraceText(std::string(68, '*') + "\n" + c.trace + "[@] " + c.error + "\n"));
  }
}

TEST_F(StartUpTest, EmptyCommandLinePrintsUsageAndAppendsToTheTrace) {
  TraceIntoTestDirectory();
  // The trace already holds a line, to show that a run appends to it instead of replacing it.
  ASSERT_TRUE(WriteFile(TracePath(), "earlier run\r\n"));
  Program p;
  std::string console;
  // With no arguments StartUp returns false and prints the usage, yet it still traces an empty
  // command line and the bare TYPE=3 connect string.
  EXPECT_FALSE(Run({}, &p, &console));
  EXPECT_FALSE(p.settings.args_given);
  EXPECT_EQ(console, kExpectedUsage);
  EXPECT_EQ(ReadFile(TracePath()),
            "earlier run\r\n" + TraceText(std::string(68, '*') + "\n"
                                                                 "[@] idocbarge command-line: \n"
                                                                 "[@] SAP RFC connect_string: "
                                                                 "TYPE=3\n"));
}

TEST_F(StartUpTest, RegistryValuesGiveHomeAndTraceSwitch) {
  // 259 characters is the longest Home that is taken; at 260 the default home applies.
  const std::string h259(259, 'h');
  const std::string h260(260, 'h');
  const std::string dirs = "[HKEY_LOCAL_MACHINE\\" + std::string(kDirectoriesKey) + "]\n";
  const std::string sap = "[HKEY_LOCAL_MACHINE\\" + std::string(kSapKey) + "]\n";
  const struct {
    const char* what;
    std::string store;  // empty: no store file at all
    std::string home;
    bool trace_on;
  } kCases[] = {
      {"values set", dirs + "\"Home\"=\"/srv/x\"\n" + sap + "\"DebugLog\"=\"Y\"\n", "/srv/x", true},
      {"names in other case", dirs + "\"HOME\"=\"/srv/x\"\n" + sap + "\"debuglog\"=\"y\"\n",
       "/srv/x", true},
      {"home 259 characters", dirs + "\"Home\"=\"" + h259 + "\"\n" + sap + "\"DebugLog\"=\"N\"\n",
       h259, false},
      {"home 260 characters", dirs + "\"Home\"=\"" + h260 + "\"\n" + sap + "\"DebugLog\"=\"Yes\"\n",
       IDOCBARGE_DEFAULT_HOME, false},
      {"home empty", dirs + "\"Home\"=\"\"\n" + sap + "\"DebugLog\"=\"Yess\"\n",
       IDOCBARGE_DEFAULT_HOME, false},
      {"values missing", dirs + sap, IDOCBARGE_DEFAULT_HOME, false},
      {"keys missing", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n", IDOCBARGE_DEFAULT_HOME, false},
      {"store missing", "", IDOCBARGE_DEFAULT_HOME, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no store file; a case with an empty store leaves it missing.
    std::filesystem::remove(registry_);
    if (!c.store.empty()) WriteRegistry(c.store);
    EXPECT_EQ(ReadHomeDirectory(), c.home);
    // Value names match in any letter case, and only a DebugLog of Y or y turns tracing on, so N,
    // Yes and Yess leave it off.
    EXPECT_EQ(ReadTraceSwitch(), c.trace_on);
  }
}

// A registry file that exists but cannot be used: one warning line naming the file and the
// line, then the defaults, as when there is no registry at all.
TEST_F(StartUpTest, UnusableRegistryGivesOneWarningAndTheDefaults) {
  const std::string sap = "[HKEY_LOCAL_MACHINE\\" + std::string(kSapKey) + "]\n";
  const std::string folder = dir_ + "/folder.reg";
  // A directory at the store path stands for a file that exists but is not a regular file.
  std::filesystem::create_directory(folder);
  const struct {
    const char* what;
    std::string path;
    std::string store;  // written to `path` unless empty
    std::string warning;
  } kCases[] = {
      {"malformed line", registry_, sap + "\"DebugLog\"=\"Y\"\n\"Home\" \"/srv\"\n",
       "idocbarge: warning: registry file '" + registry_ +
           "' line 3: a value name without \"=\" behind it; the defaults apply\n"},
      {"a directory", folder, "",
       "idocbarge: warning: registry file '" + folder +
           "' is not a regular file; the defaults apply\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // In the directory case nothing is written, and the variable points at the folder instead of
    // registry_.
    if (!c.store.empty()) WriteRegistry(c.store);
    ::setenv("EDI_REGISTRY_FILE", c.path.c_str(), 1);
    std::string problem;
    // The reader reports the problem through `problem` and still hands back the default home.
    EXPECT_EQ(ReadHomeDirectory(&problem), IDOCBARGE_DEFAULT_HOME);
    EXPECT_NE(problem, "");
    EXPECT_FALSE(ReadTraceSwitch());
    Program p;
    ::testing::internal::CaptureStderr();
    // An unusable store does not refuse the run: StartUp succeeds, prints the warning once and
    // runs with the default home and no trace.
    EXPECT_TRUE(Run({"-u", "x"}, &p));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(p.settings.home_directory, IDOCBARGE_DEFAULT_HOME);
    EXPECT_FALSE(p.settings.trace_on);
  }
  ::setenv("EDI_REGISTRY_FILE", (dir_ + "/missing.reg").c_str(), 1);
  Program p;
  ::testing::internal::CaptureStderr();
  // A store file that does not exist gives the defaults with no warning at all.
  EXPECT_TRUE(Run({"-u", "x"}, &p));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no registry at all is no fault";
}

TEST_F(StartUpTest, RunsWithoutTraceWhenItIsOffOrCannotBeOpened) {
  // Tracing on, but the home directory does not exist.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\" + std::string(kDirectoriesKey) + "]\n\"Home\"=\"" + dir_ +
                "/missing\"\n[HKEY_LOCAL_MACHINE\\" + kSapKey + "]\n\"DebugLog\"=\"y\"\n");
  Program p;
  // Tracing is on, but the trace cannot be opened under a home that does not exist; the run still
  // succeeds, and the directory is not created.
  ASSERT_TRUE(Run({"-u", "x"}, &p));
  EXPECT_TRUE(p.settings.trace_on);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));

  // Tracing off: the home directory exists, but no trace appears in it.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\" + std::string(kDirectoriesKey) + "]\n\"Home\"=\"" + dir_ +
                "\"\n");
  Program q;
  // This store has no SAP key, so tracing is off even though the home exists.
  ASSERT_TRUE(Run({"-u", "x"}, &q));
  EXPECT_EQ(q.settings.home_directory, dir_);
  EXPECT_FALSE(std::filesystem::exists(TracePath()));
}

TEST(TraceStamp, HasTwentyFourCharactersWithEnglishNames) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // UTC is set first so the expected texts hold anywhere: weekday, month, two-digit day, time and
  // year make 24 characters.
  EXPECT_EQ(win::TraceTimeText(0), "Thu Jan 01 00:00:00 1970");
  EXPECT_EQ(win::TraceTimeText(1700000000), "Tue Nov 14 22:13:20 2023");
  // A leap day, 29 February 2000.
  EXPECT_EQ(win::TraceTimeText(951782400), "Tue Feb 29 00:00:00 2000");
}

}  // namespace
}  // namespace idocbarge
