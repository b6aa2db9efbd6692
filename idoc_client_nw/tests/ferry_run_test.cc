// The idocferry binary's command line: what a user sees on each stream, and the exit status,
// for the lines it refuses and the few it takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "idoc_client_nw/tests/ferry_test_support.h"
#include "platform/files/file_io.h"

namespace {

using ferry_test::FerryRun;
using ferry_test::RunResult;
using ferry_test::SimulatorRun;

// Runs the idocferry binary as a child process against a simulator and checks exact standard
// output, standard error and exit status for each command line. The FerryCommandLine fixture
// writes a small release-4 file, one control and one data record, into a scratch directory, and
// builds a complete valid argument list aimed at the simulator's port. Tests put switches in front
// of that list or behind it, or overwrite its file= argument or its system slot. Refused lines
// must print the usage text below on standard error and exit with 255. Accepted lines are judged
// by how many transactions the simulator has stored.
constexpr char kUsage[] =
    "\n"
    "usage: idocferry -c clnt -u user -p password [-balanced] -h host\n"
    "                 -s system [-g group] [-l lang] [-t] \n"
    "                 [-v lvl] [-F Fcn] [version=n] file=<UNC filename>\n"
    "\n"
    "     Send an IDOC file via ALE for processing\n"
    "\n"
    "       c - SAP client number\n"
    "       u - SAP user ID\n"
    "       p - SAP password\n"
    "       -balanced  (Specifies load balancing mode)\n"
    "       h - Application Server (Message Server if load balancing)\n"
    "       s - System ID Number (System Name if load balancing)\n"
    "       g - Group Name (If load balancing)\n"
    "       l - SAP language\n"
    "       t - enable RFC tracing\n"
    "       v - set verbosity level\n"
    "       F - SAP Function Module to invoke\n"
    "       version=n  where n is 3 or 4\n"
    "       file=<UNC filename to send to SAP>\n"
    "\n";

// The exit status -1 as the shell sees it.
constexpr int kBadCommandLine = 255;

class FerryCommandLine : public testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body runs when the scratch directory could not be
  // made or the input file could not be written.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    input_ = scratch_ / "orders.idoc";
    ASSERT_TRUE(win_test::WriteFile(
        input_, ferry_test::Lines({idoc_test::Record(EdiDc40Fields, {{"TABNAM", "EDI_DC40"}}),
                                   idoc_test::Record(EdiDd40Fields, {{"SEGNAM", "E1EDK01"}})})));
  }

  // The order is relied on elsewhere: file= is always the last element and the simulator's port
  // the one before it, which tests overwrite through args.back() or args[args.size() - 2].
  std::vector<std::string> Complete() const {
    return {"-c",
            SimulatorRun::kClient,
            "-u",
            SimulatorRun::kUser,
            "-p",
            SimulatorRun::kPassword,
            "-h",
            "127.0.0.1",
            "-s",
            sim_.port(),
            "file=" + input_};
  }
  // Front switches come first, then the complete line, then the back items, so With({"-x"}, {})
  // gives "-x -c ... file=path" and With({}, {"version=5"}) puts version=5 behind file=.
  std::vector<std::string> With(std::vector<std::string> front, std::vector<std::string> back) {
    std::vector<std::string> args = std::move(front);
    for (auto& a : Complete()) args.push_back(a);
    args.insert(args.end(), back.begin(), back.end());
    return args;
  }
  // Every run uses the scratch directory as its working directory.
  RunResult Run(const std::vector<std::string>& args) { return FerryRun(args, scratch_.path()); }

  SimulatorRun sim_;
  win_test::ScratchDir scratch_;
  std::string input_;
};

// Each case is a line the parser rejects; out holds what idocferry prints before it meets the
// fault, so only the case with "-v 2" ahead of "-x" expects the verbose line.
TEST_F(FerryCommandLine, RefusedLinesGetTheUsageTextAndMinusOne) {
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {"no arguments", {}, ""},
      {"unknown letter -x", With({"-x"}, {}), ""},
      {"-V is not -v", With({"-V"}, {}), ""},
      {"-f is not file=", With({"-f"}, {}), ""},
      {"a stray word", With({}, {"orders.idoc"}), ""},
      {"version=5", With({}, {"version=5"}), ""},
      {"version= with nothing", With({}, {"version="}), ""},
      {"version=34", With({}, {"version=34"}), ""},
      {"-bal is too short for -balanced", With({}, {"-bal"}), ""},
      {"-s takes file= as the system",
       {"-c", "100", "-u", "A", "-p", "B", "-h", "H", "-s", "file=x"},
       ""},
      {"file= with nothing",
       {"-c", "100", "-u", "A", "-p", "B", "-h", "H", "-s", "00", "file="},
       ""},
      {"a verbose level met before the fault is still printed", With({"-v", "2", "-x"}, {}),
       "Set verbose level to 2\n"},
      {"-p without its value", With({}, {"-p"}), ""},
  };
  for (const auto& c : kCases) {
    // SCOPED_TRACE adds the case's reason to every failure reported inside this iteration.
    SCOPED_TRACE(c.why);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, kBadCommandLine);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, kUsage);
  }
  // A zero count shows that none of the refused lines reached the simulator with a transaction.
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

TEST_F(FerryCommandLine, MissingInputFileGivesItsTwoTextsAndNoEcho) {
  const std::string missing = scratch_ / "no such.idoc";
  // The path holds a space, and the file= element is replaced after With has built the full line.
  std::vector<std::string> args = With({"-v", "2"}, {});
  args.back() = "file=" + missing;
  const RunResult run = Run(args);
  EXPECT_EQ(run.status, kBadCommandLine);
  // Status 255 as for a bad command line, but the two texts go to standard output, the last
  // without a trailing newline, and no parameter echo comes between the verbose line and them.
  EXPECT_EQ(run.out, "Set verbose level to 2\nUnable to open input file " + missing +
                         "\nError: No such file or directory");
  EXPECT_EQ(run.err, "");
}

// A FIFO named as the file: sent when a writer comes a moment after the start, an empty input
// (and no hang) when none comes.
TEST_F(FerryCommandLine, AFifoIsReadWhenItsWriterComesAndNeverHangsWithoutOne) {
  const std::string fifo = scratch_ / "orders.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args = Complete();
  args.back() = "file=" + fifo;
  {
    win_test::TestProcess ferry(IDOCFERRY_BIN, {.args = args, .cwd = scratch_.path()});
    ASSERT_TRUE(ferry.started());
    // A non-blocking open for writing on a FIFO fails while no reader has it open, so the loop
    // retries up to 500 times at 10 ms, about five seconds, until idocferry opens its end.
    int writer = -1;  // ENXIO until idocferry has opened its end
    for (int i = 0; i < 500 && writer < 0; ++i) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0);
    // The fixture's own file is written through the FIFO; closing the writer gives the reader its
    // end of file.
    const std::string bytes = win_test::ReadFile(input_);
    EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(writer);
    EXPECT_EQ(ferry.Wait(), 0) << ferry.Out();
    EXPECT_EQ(sim_.sim().StoredCount(), 1u);
  }
  // With no writer at all, the time limit is the program's own writer wait plus kWaitMs, so the
  // run must finish by itself; exit 1 with error -2 after logon shows the FIFO was taken as empty
  // input.
  const RunResult run = win_test::RunProgram(IDOCFERRY_BIN, {.args = args, .cwd = scratch_.path()},
                                             platform::kFifoWriterWaitMs + win_test::kWaitMs);
  EXPECT_EQ(run.status, 1) << "-1: still waiting for a writer";
  EXPECT_EQ(run.out,
            "Successfully logged on to destination System-ID SIM)\nError -2 when reading " + fifo +
                " - unable to load IDOC\n");
  EXPECT_EQ(run.err, "");
  // The count stays at 1: the run without a writer stored nothing.
  EXPECT_EQ(sim_.sim().StoredCount(), 1u);
}

TEST_F(FerryCommandLine, AcceptedVariantsAllSendTheFile) {
  const struct {
    const char* why;
    std::vector<std::string> args;
  } kCases[] = {
      {"version=3", With({}, {"version=3"})},
      {"version=4 and -3, -t", With({"-3", "-t"}, {"version=4"})},
      {"-l is read and not used", With({"-l", "DE"}, {})},
  };
  // Each accepted variant stores one more transaction, so the count is compared with a running
  // total.
  std::size_t sent = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sim_.sim().StoredCount(), ++sent);
  }
}

// For the first four cases the system slot just before file= is overwritten with QX7, which the
// machine knows no port for; "-bala" and "-balancing" count as -balanced, while "-bal" appears
// among the refused lines.
TEST_F(FerryCommandLine, LoadBalancingLogsOnThroughTheMessageServer) {
  // -s names the system, whose message server is looked up; a system ID the machine knows no
  // message server for shows which parameters went to the logon.
  const struct {
    std::vector<std::string> switches;
    std::string where;
  } kCases[] = {
      {{"-balanced"}, "message server of system 'QX7'"},
      {{"-bala", "-g", "PUBLIC"}, "message server of system 'QX7'"},
      {{"-balancing"}, "message server of system 'QX7'"},
      {{}, "system number 'QX7'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.where);
    std::vector<std::string> args = With(c.switches, {});
    args[args.size() - 2] = "QX7";
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error during logon: No port known for the " + c.where + "\n");
  }
  // A system ID of more than two digits is the message server's port itself.
  const RunResult run = Run(With({"-balanced", "-g", "PUBLIC"}, {}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(sim_.sim().StoredCount(), 1u);
}

}  // namespace
