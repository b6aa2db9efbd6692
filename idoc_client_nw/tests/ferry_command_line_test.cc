// ParseCommandLine in process: what lands in the settings, how -v is read, the password wipe
// and the echo. The texts and exit statuses of rejected command lines are checked on the real
// binary in ferry_run_test.cc.
#include "idoc_client_nw/ferry_command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"

namespace idocferry {

namespace {

// The return code of one parse, with everything it wrote to standard output and standard error.
struct ParseResult {
  int rc = 0;
  std::string out;
  std::string err;
};

// Sends one standard stream to a file while it lives, then hands back what was written.
class CapturedFd {
 public:
  // Pending stdio output is flushed first, so text written before the capture does not land in the
  // file; dup keeps the original descriptor so Finish can put it back.
  CapturedFd(int fd, const std::string& path) : fd_(fd), path_(path) {
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  std::string Finish() {
    // Flushes again so everything the parse printed reaches the file before the descriptor is
    // restored and the file is read.
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    return win_test::ReadFile(path_);
  }

 private:
  int fd_;
  std::string path_;
  int saved_;
};

// Each test gets a scratch directory holding a one-line input file, so "file=" can be opened for
// real. TearDown closes the file a successful parse leaves open, so the next test starts with
// input_file null.
class ParseCommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    input_ = scratch_ / "in.idoc";
    ASSERT_TRUE(win_test::WriteFile(input_, "EDI_DC40\r\n"));
  }
  void TearDown() override {
    if (client_settings.input_file != nullptr) std::fclose(client_settings.input_file);
    client_settings.input_file = nullptr;
  }

  // The shortest complete command line, without the program name.
  std::vector<std::string> Complete() const {
    return {"-c",     "100", "-u", "alice",         "-p", "secret", "-h",
            "sapbox", "-s",  "00", "file=" + input_};
  }

  // Parses `args` (the program name is put in front); `args` gets back what the parse left
  // in the argument vector.
  ParseResult Parse(std::vector<std::string>* args) {
    // The program name goes to argv[0], and the vector ends with a null pointer, as main's argv
    // does.
    std::vector<std::string> storage{"idocferry"};
    storage.insert(storage.end(), args->begin(), args->end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both streams are captured only for the length of the parse.
    CapturedFd out(1, scratch_ / "out"), err(2, scratch_ / "err");
    ParseResult result;
    result.rc = ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    result.out = out.Finish();
    result.err = err.Finish();
    // Copies the argument strings back from argv, so a test can see what the parse changed in
    // place; a wiped value reads as "" because its first byte is now zero.
    for (std::size_t i = 0; i < args->size(); ++i) (*args)[i] = argv[i + 1];
    return result;
  }
  ParseResult Parse(std::vector<std::string> args) { return Parse(&args); }

  win_test::ScratchDir scratch_;
  std::string input_;
};

TEST_F(ParseCommandLineTest, CompleteLineFillsTheSettingsAndOpensTheFile) {
  const ParseResult r = Parse(Complete());
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const ClientSettings& s = client_settings;
  EXPECT_STREQ(s.client, "100");
  EXPECT_STREQ(s.user, "alice");
  EXPECT_STREQ(s.passwd, "secret");
  EXPECT_STREQ(s.sap_host, "sapbox");
  EXPECT_STREQ(s.sap_system, "00");
  EXPECT_STREQ(s.data_file, input_.c_str());
  EXPECT_STREQ(s.group, "");
  EXPECT_STREQ(s.program_id, "");
  EXPECT_STREQ(s.function_module, "");
  EXPECT_EQ(s.verbose_level, 0);
  EXPECT_FALSE(s.rfc_trace);
  EXPECT_FALSE(s.load_balancing);
  EXPECT_EQ(s.cSAP_Version, 4);
  EXPECT_NE(s.input_file, nullptr);
}

TEST_F(ParseCommandLineTest, OptionsTakeTheirValuesAsTheScanMeetsThem) {
  {
    // Complete() comes after these, so its "-c 100" overrides the earlier "-c 999".
    SCOPED_TRACE("-3 and -t take no value; a repeated option keeps the last value");
    std::vector<std::string> args{"-3", "-t", "-c", "999"};
    for (auto& a : Complete()) args.push_back(a);
    ASSERT_EQ(Parse(args).rc, 0);
    EXPECT_STREQ(client_settings.client, "100");
    EXPECT_TRUE(client_settings.rfc_trace);
  }
  {
    // Each value option takes the next word even when it looks like an option: "-g" takes "-u", so
    // user stays alice, and "-a" takes "file=x", so the data file stays the same.
    SCOPED_TRACE("a value option takes the next argument whatever it looks like");
    std::vector<std::string> args = Complete();
    args.insert(args.end(), {"-g", "-u", "-a", "file=x", "-F", "Z_MY IDOC", "-l", "de"});
    ASSERT_EQ(Parse(args).rc, 0);
    EXPECT_STREQ(client_settings.user, "alice");
    EXPECT_STREQ(client_settings.group, "-u");
    EXPECT_STREQ(client_settings.program_id, "file=x");
    EXPECT_STREQ(client_settings.function_module, "Z_MY IDOC");
    EXPECT_STREQ(client_settings.sap_language, "de");
    EXPECT_STREQ(client_settings.data_file, input_.c_str());
  }
  // A shortened and a lengthened spelling of the word are accepted alike, and "version=3" sets
  // version 3.
  for (const char* word : {"-balanced", "-bala", "-balancing"}) {
    SCOPED_TRACE(word);
    std::vector<std::string> args = Complete();
    args.push_back(word);
    args.push_back("version=3");
    ASSERT_EQ(Parse(args).rc, 0);
    EXPECT_TRUE(client_settings.load_balancing);
    EXPECT_EQ(client_settings.cSAP_Version, 3);
  }
  {
    // Each parse starts again from defaults, since load balancing from the earlier cases is gone.
    SCOPED_TRACE("version=4 changes nothing; load balancing is off again");
    std::vector<std::string> args = Complete();
    args.push_back("version=4");
    ASSERT_EQ(Parse(args).rc, 0);
    EXPECT_FALSE(client_settings.load_balancing);
    EXPECT_EQ(client_settings.cSAP_Version, 4);
  }
}

TEST_F(ParseCommandLineTest, VerboseValueIsReadAsADecimalWithBounds) {
  // The value is read like strtol: leading blanks and a plus sign are allowed, trailing text is
  // ignored, text with no digits gives 0, and out-of-range values clamp to INT_MAX or INT_MIN.
  constexpr struct {
    const char* text;
    int level;
  } kCases[] = {
      {"2", 2},
      {"abc", 0},
      {"-1", -1},
      {"  +7x", 7},
      {"", 0},
      {"2147483647", INT_MAX},
      {"9999999999999999999", INT_MAX},
      {"-999999999999999999", INT_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args{"-v", c.text};
    for (auto& a : Complete()) args.push_back(a);
    const ParseResult r = Parse(args);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(client_settings.verbose_level, c.level);
    // Only the first line of output is compared; the settings echo that follows is checked
    // separately.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Set verbose level to " + std::to_string(c.level) + "\n");
  }
}

TEST_F(ParseCommandLineTest, PasswordIsWipedFromTheArgumentsOnceCopied) {
  std::vector<std::string> args = Complete();
  ASSERT_EQ(Parse(&args).rc, 0);
  EXPECT_STREQ(client_settings.passwd, "secret");
  // Index 5 is the password value that follows "-p" at index 4; only the value is emptied.
  EXPECT_EQ(args[5], "");
  EXPECT_EQ(args[4], "-p");

  // Also when the line is rejected after the -p was copied.
  std::vector<std::string> rejected{"-p", "hunter2", "-x"};
  EXPECT_EQ(Parse(&rejected).rc, -1);
  EXPECT_EQ(rejected[1], "");
}

TEST_F(ParseCommandLineTest, EchoListsEverySettingButThePassword) {
  // A negative verbose level still prints the full echo.
  std::vector<std::string> args{"-v", "-1"};
  for (auto& a : Complete()) args.push_back(a);
  const ParseResult r = Parse(args);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out,
            "Set verbose level to -1\n"
            "     Client = 100\n"
            "     User = alice\n"
            "     User  Password = *****\n"
            "     Host = sapbox\n"
            "     System = 00\n"
            "     Group = \n"
            "     SAP Program ID = \n"
            "     Function Module = \n"
            "     FileName = " +
                input_ + "\n");
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST_F(ParseCommandLineTest, ValuesOverTheirLimitsAreRejectedNotCut) {
  const std::string long_text(256, 'x');
  // 256 characters is one over the 255-character limit for -g, -p and the file name; -l takes at
  // most two characters and -v at most 19. A value option with nothing after it is also rejected.
  const std::vector<std::vector<std::string>> kTails = {
      {"-g", long_text},
      {"-p", long_text},
      {"-l", "ENG"},
      {"-v", "00000000000000000002"},  // 20 characters
      {"file=" + long_text},
      {"-g"},  // a value option as the last argument
      {"-v"},
  };
  for (const auto& tail : kTails) {
    SCOPED_TRACE(tail.front() + " " + (tail.size() > 1 ? tail[1].substr(0, 20) : ""));
    std::vector<std::string> args = Complete();
    args.insert(args.end(), tail.begin(), tail.end());
    const ParseResult r = Parse(args);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: idocferry"), std::string::npos);
    // A rejected line leaves no input file open.
    EXPECT_EQ(client_settings.input_file, nullptr);
  }
  // The limits themselves are accepted.
  std::vector<std::string> args = Complete();
  // Each value exactly at its limit is accepted.
  args.insert(args.end(), {"-g", std::string(255, 'g'), "-l", "EN", "-v", "0000000000000000002"});
  EXPECT_EQ(Parse(args).rc, 0);
  EXPECT_EQ(std::string(client_settings.group), std::string(255, 'g'));
}

TEST_F(ParseCommandLineTest, DirectoryAsInputIsAnOpenFailure) {
  std::vector<std::string> args = Complete();
  args.back() = "file=" + scratch_.path();
  const ParseResult r = Parse(args);
  EXPECT_EQ(r.rc, -1);
  // The open failure goes to standard output with the system's reason, and no newline follows the
  // reason.
  EXPECT_EQ(r.out, "Unable to open input file " + scratch_.path() + "\nError: Is a directory");
  EXPECT_EQ(r.err, "");
}

}  // namespace

}  // namespace idocferry
