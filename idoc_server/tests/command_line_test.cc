/*
 * Tests the command-line parser, the usage text and GetArgument. Each case builds a writable
 * argument vector from kComplete plus extra options, runs ParseCommandLine under a ConsoleCapture,
 * and compares the result, standard output, standard error and the global settings. Accepted lines
 * must leave standard output empty and fill every setting. Refused lines must return 1, print the
 * usage on standard output and give their own text, if any, on standard error. The password tests
 * read the argument bytes themselves to see that the parser overwrote them.
 */
#include "idoc_server/command_line.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "idoc_server/settings.h"
#include "idoc_server/tests/console_capture.h"

namespace idocharbor {

namespace {

// Options and values alternate, so the helper in the refusal test can drop a pair. Extras go after
// these, so a repeated option wins with its later value, as "-a NEW" gives program_id "NEW".
const std::vector<std::string> kComplete = {"-a", "ID",  "-g", "gw", "-x", "sapgw00",
                                            "-c", "001", "-u", "U",  "-p", "P"};

// An argument vector in writable storage, as main receives it.
class Argv {
 public:
  // Index 0 holds the program name, so kComplete's items sit at indices 1 to 12 as in main's argv.
  explicit Argv(const std::vector<std::string>& args) : storage_({"idocharbor"}) {
    storage_.insert(storage_.end(), args.begin(), args.end());
    // The pointers are taken only after every insert, so no reallocation moves the buffers. They
    // point into storage_ itself, so the parser's writes show up in Bytes.
    for (auto& s : storage_) pointers_.push_back(s.data());
    // The closing null matches main's argv[argc].
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return pointers_.data(); }
  // The bytes of argument `i` as they stand now, up to its original length.
  std::string Bytes(int i) const { return std::string(pointers_[i], storage_[i].size()); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// The parser's return value and the two captured texts of one run.
struct Parsed {
  int result;
  std::string out, err;
};

// The capture starts before the parse; Out and Err end it in that order, as a braced list is
// evaluated left to right.
Parsed Parse(const std::vector<std::string>& args) {
  Argv argv(args);
  harbor_test::ConsoleCapture console;
  const int result = ParseCommandLine(argv.argc(), argv.argv());
  return {result, console.Out(), console.Err()};
}

// Also checks that PrintUsage returns 1, the same value a refused command line gets.
std::string UsageText() {
  harbor_test::ConsoleCapture console;
  EXPECT_EQ(PrintUsage(), 1);
  return console.Out();
}

// args is taken by value, so kComplete itself never changes.
std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The comparison is byte for byte, so any change of a blank or a line break in the usage fails
// this test.
TEST(PrintUsage, PrintsTheSyntaxAndEveryOption) {
  EXPECT_EQ(UsageText(),
            "\n"
            "Command line syntax( <required args> [optional args] ):\n"
            " \n"
            "  idocharbor -a <program ID> -g <SAP Gateway Host Name| IP Addr> -x <SAP gateway "
            "service> -c <Client> -u <User> -p <Password> [-v <Verbose Level> [-t] [-f <Output "
            "File Name>] [-i <seconds>]\n"
            " \n"
            "  args = <required> -a <program ID>  e.g. edihost.idocharbor\n"
            "       = <required> -g <SAP Gateway Host Name | IP Addr>\n"
            "       = <required> -x <SAP gateway service> (e.g. sapgw00 )\n"
            "       = <required> -c <SAP System Client ID> \n"
            "       = <required> -u <SAP User ID> \n"
            "       = <required> -p <SAP User Password> \n"
            "       = [optional] -v <Verbose Logging Level> (1 - 3)\n"
            "       = [optional] -t (RFC-Trace On - creates at least 3 .trc files)\n"
            "       = [optional] -f <Output File Name> e.g. "
            "\\\\edihost\\malvorsv\\imports\\Sapidoc.dat\n"
            "       = [optional] -i <seconds> (Checks the SAP R/3 Connection every interval)\n"
            " \n");
}

// Worked values: "-i 5" gives 5000 ms, and "abc" gives 0. " \t+7s" gives 7000 because leading
// blanks and "+" are accepted and the trailing "s" is ignored. 4294967 gives 4294967000, which
// fits in 32 bits, but 4294968 × 1000 exceeds 4294967295, so it gives kCheckIntervalForever, as do
// "-3" and the huge value. "-v 99999999999" is clamped to INT32_MAX. name256 is the longest file
// name accepted.
TEST(ParseCommandLine, ReadsEveryOptionIntoItsSetting) {
  const std::string name256(256, 'f');
  const struct {
    std::vector<std::string> extra;
    const char* program_id;
    const char* passwd;
    std::string data_file;
    std::uint32_t check_interval;
    std::int32_t verbose_level;
    bool rfc_trace;
  } kCases[] = {
      {{}, "ID", "P", "ALEOUTBOUND.DAT", kCheckIntervalForever, 0, false},
      {{"-t", "-v", "2"}, "ID", "P", "ALEOUTBOUND.DAT", kCheckIntervalForever, 2, true},
      {{"-i", "5"}, "ID", "P", "ALEOUTBOUND.DAT", 5000, 0, false},
      {{"-i", "abc"}, "ID", "P", "ALEOUTBOUND.DAT", 0, 0, false},
      {{"-i", " \t+7s"}, "ID", "P", "ALEOUTBOUND.DAT", 7000, 0, false},
      {{"-i", "4294967"}, "ID", "P", "ALEOUTBOUND.DAT", 4294967000u, 0, false},
      {{"-i", "-3"}, "ID", "P", "ALEOUTBOUND.DAT", kCheckIntervalForever, 0, false},
      {{"-i", "4294968"}, "ID", "P", "ALEOUTBOUND.DAT", kCheckIntervalForever, 0, false},
      {{"-i", "99999999999999999999999"},
       "ID",
       "P",
       "ALEOUTBOUND.DAT",
       kCheckIntervalForever,
       0,
       false},
      {{"-v", "-1", "-v", "3"}, "ID", "P", "ALEOUTBOUND.DAT", kCheckIntervalForever, 3, false},
      {{"-v", "99999999999"},
       "ID",
       "P",
       "ALEOUTBOUND.DAT",
       kCheckIntervalForever,
       INT32_MAX,
       false},
      {{"-a", "NEW", "-p", "-dash"},
       "NEW",
       "-dash",
       "ALEOUTBOUND.DAT",
       kCheckIntervalForever,
       0,
       false},
      {{"-f", name256}, "ID", "P", name256, kCheckIntervalForever, 0, false},
      {{"-f", "\xC3\xA9t\xC3\xA9 1.dat"},
       "ID",
       "P",
       "\xC3\xA9t\xC3\xA9 1.dat",
       kCheckIntervalForever,
       0,
       false},  // UTF-8 and blanks are no control characters
  };
  // All cases share the same globals, so the table expects each parse to start from the defaults:
  // for example rfc_trace is true after the second case and false after the third.
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.extra));
    const Parsed parsed = Parse(With(kComplete, c.extra));
    // Stops at the first refused line, since its settings would say nothing.
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.out, "");
    EXPECT_STREQ(program_id, c.program_id);
    EXPECT_STREQ(gwhost, "gw");
    EXPECT_STREQ(gwserv, "sapgw00");
    EXPECT_STREQ(client, "001");
    EXPECT_STREQ(user, "U");
    EXPECT_STREQ(passwd, c.passwd);
    EXPECT_EQ(data_file, c.data_file);
    EXPECT_EQ(check_interval, c.check_interval);
    EXPECT_EQ(verbose_level, c.verbose_level);
    EXPECT_EQ(rfc_trace, c.rfc_trace);
  }
}

// With "-v 0" nothing is echoed. At level 1 the settings go to standard error, and the
// six-character password shows as five asterisks, so the mask does not reveal its length.
TEST(ParseCommandLine, EchoesTheSettingsWithThePasswordMaskedWhenVerbose) {
  EXPECT_EQ(Parse(With(kComplete, {"-v", "0"})).err, "");
  const Parsed parsed = Parse(With(kComplete, {"-p", "s3cret", "-v", "1", "-f", "out.dat"}));
  EXPECT_EQ(parsed.result, 0);
  EXPECT_EQ(parsed.err,
            "     Gateway Host = gw\n"
            "     Gateway Service = sapgw00\n"
            "     SAP Program ID = ID\n"
            "     Data File = out.dat\n"
            "     Client = 001\n"
            "     User = U\n"
            "     User Password = *****\n");
}

// Unknown or joined options, "--", a stray word, "-f" without a value and a 256-character user are
// refused with the usage alone. A bare line reports only the gateway host, which shows that a
// single missing setting is named at a time.
TEST(ParseCommandLine, RefusesABadCommandLineWithItsTextAndTheUsage) {
  const std::string name257(257, 'f');
  // name257 is one over the 256-character file limit; long_text is one over the 255 characters a
  // text setting holds.
  const std::string long_text(256, 'u');
  // Drops the option and its value; this relies on kComplete's strict option-value pairs.
  auto without = [](const std::string& option) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < kComplete.size(); i += 2) {
      if (kComplete[i] != option) args.insert(args.end(), {kComplete[i], kComplete[i + 1]});
    }
    return args;
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {With(kComplete, {"-z"}), ""},
      {With(kComplete, {"-A"}), ""},
      {With(kComplete, {"--"}), ""},
      {With(kComplete, {"-ab"}), ""},
      {With({"word"}, kComplete), ""},
      {With(kComplete, {"extra"}), ""},
      {With(kComplete, {"-f"}), ""},
      {With(kComplete, {"-u", long_text}), ""},
      {With(kComplete, {"-f", name257}), "File name " + name257 + " longer than max 256\n"},
      {With(kComplete, {"-f", "out\n.dat"}), "File name must not hold control characters\n"},
      {With(kComplete, {"-f", "out\t.dat"}), "File name must not hold control characters\n"},
      {With(kComplete, {"-f", "out\x7F.dat"}), "File name must not hold control characters\n"},
      {{}, "SAP gateway service host name must be specified\n"},
      {With(kComplete, {"-g", ""}), "SAP gateway service host name must be specified\n"},
      {without("-x"), "SAP TCP service name must be specified\n"},
      {without("-a"),
       "Program ID to register as must be specified\ntypically as <hostname>.idocharbor\n"},
      {without("-c"), "Client must be specified\ntypically as a number\n"},
      {With(kComplete, {"-c", ""}), "Client must be specified\ntypically as a number\n"},
      {without("-u"), "User Name must be specified\ntypically SAP User ID\n"},
      {without("-p"), "Password must be specified\ntypically SAP User ID's password\n"},
  };
  const std::string usage = UsageText();
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.out, usage);
    EXPECT_EQ(parsed.err, c.err);
  }
}

// Argument 12 is kComplete's "P" and 14 is "Secret!". Both are zeroed over their full length,
// while passwd keeps the later value and every other argument is left as it was.
TEST(ParseCommandLine, WipesThePasswordFromTheArgumentVector) {
  Argv argv(With(kComplete, {"-p", "Secret!", "-v", "0"}));
  harbor_test::ConsoleCapture console;
  ASSERT_EQ(ParseCommandLine(argv.argc(), argv.argv()), 0);
  EXPECT_STREQ(passwd, "Secret!");
  EXPECT_EQ(argv.Bytes(12), std::string(1, '\0'));  // the first -p value, "P"
  EXPECT_EQ(argv.Bytes(14), std::string(7, '\0'));  // "Secret!"
  EXPECT_EQ(argv.Bytes(13), "-p");                  // everything else stays
  EXPECT_EQ(argv.Bytes(2), "ID");
}

// A 256-character password is refused as too long, but its bytes are zeroed all the same.
TEST(ParseCommandLine, WipesAPasswordItRefusesAsTooLong) {
  const std::string too_long(kTextSettingSize, 's');
  Argv argv(With(kComplete, {"-p", too_long.c_str()}));
  harbor_test::ConsoleCapture console;
  EXPECT_EQ(ParseCommandLine(argv.argc(), argv.argv()), 1);
  EXPECT_EQ(argv.Bytes(14), std::string(too_long.size(), '\0'));
}

// With a count of 3, index 2 is the last valid one; index 3 and anything beyond give null.
TEST(GetArgument, ReturnsNullAtAndPastTheCount) {
  Argv argv({"-a", "ID"});
  EXPECT_STREQ(GetArgument(argv.argv(), 2, 3), "ID");
  EXPECT_EQ(GetArgument(argv.argv(), 3, 3), nullptr);
  EXPECT_EQ(GetArgument(argv.argv(), 7, 3), nullptr);
}

}  // namespace

}  // namespace idocharbor
