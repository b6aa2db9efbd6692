// The real programs against the simulator: a call over the system's frame cap fails at once from
// each sending client, and a packet the simulator stored from a release-3 file goes on to
// idocharbor with `sapsim push`, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/win/tests/scratch.h"
#include "platform/win/tests/test_process.h"
#include "tools/sapsim/simulator.h"
#include "tools/sapsim/tests/sim_test_support.h"

namespace {

using sapsim_test::Padded;
using win_test::ProgramRun;
using win_test::TestProcess;

// Runs `program` in `cwd` with `args` and an empty environment but for `env`.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd) {
  return win_test::RunProgram(program, {.args = args, .cwd = cwd, .env = env});
}

// One logon shared by both sides: the simulator's user table and every client's command line take
// these, so changing a value here keeps them matched.
constexpr char kClient[] = "800";
constexpr char kUser[] = "ALICE";
constexpr char kPassword[] = "s3cret";

// Arguments for idocferry: client, user, password, gateway host and port switches, then the input
// file as a `file=` argument.
std::vector<std::string> FerryArgs(const std::string& port, const std::string& file) {
  return {"-c", kClient,     "-u", kUser, "-p",          kPassword,
          "-h", "127.0.0.1", "-s", port,  "file=" + file};
}

// One IDoc of `data_lines` release-4 data records, DOCNUM 1 in the control record and
// `data_docnum` in the data records.
std::string OneIdoc(int data_lines, const std::string& data_docnum = "0000000000000001") {
  // The control line is 524 bytes: the 10-byte TABNAM "EDI_DC40  ", client 800 and DOCNUM
  // 0000000000000001, filled with blanks. Every line ends in CR LF.
  std::string text = Padded("EDI_DC40  8000000000000000001", 524) + "\r\n";
  for (int i = 0; i < data_lines; ++i) {
    // Each data line is the segment name padded to 30 bytes, client 800 and the 16-digit DOCNUM,
    // filled to the 1063 bytes of a release-4 data record. A DOCNUM other than the control
    // record's gives a row without its control row.
    text += Padded(Padded("E1SEG", 30) + "800" + data_docnum, 1063) + "\r\n";
  }
  return text;
}

TEST(ClientPrograms, ACallOverTheSystemsFrameCapFailsAtOnceFromEachClient) {
  win_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  sapsim::Options options;
  options.users = {{kClient, kUser, kPassword}};
  // The simulator announces this cap at logon, and the clients check their frame against it before
  // sending.
  options.frame_cap = 65536;
  sapsim::Simulator sim(options);
  ASSERT_TRUE(sim.Start().ok());
  const std::string port = std::to_string(sim.port());
  // About 75 KB of rows, just over the 64 KiB the system takes.
  const std::string file = scratch / "IDOCS.DAT";
  // 70 data lines of 1063 bytes plus CR LF come to 74550 bytes, and the control line adds 526, so
  // the rows alone already pass 65536 bytes.
  ASSERT_TRUE(win_test::WriteFile(file, OneIdoc(70)));
  const std::string registry = scratch / "registry.reg";
  // idocbarge finds its home directory through this registry file, which EDI_REGISTRY_FILE names
  // below. Its Home value is the scratch directory.
  ASSERT_TRUE(win_test::WriteFile(
      registry,
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelborne Commerce\\TORVALE\\Server\\5.3.1\\"
      "Directories]\n\"Home\"=\"" +
          scratch.path() + "\"\n"));

  const ProgramRun ferry = RunProgram(IDOCFERRY_BIN, FerryArgs(port, file), {}, scratch.path());
  // Exit status 1 means the send failed. The output goes with each expectation, so a mismatch
  // shows what the client printed.
  EXPECT_EQ(ferry.status, 1) << ferry.out;
  // The frame size inside the message depends on the encoding, so only the text around it is
  // matched.
  const std::string refusal = "Call not sent: frame of ";
  const std::string limit = " bytes exceeds the limit of 65536 bytes";
  EXPECT_NE(ferry.out.find("Error sending IDoc: " + refusal), std::string::npos) << ferry.out;
  EXPECT_NE(ferry.out.find("Failed to transmit IDoc - " + refusal), std::string::npos) << ferry.out;
  // In idocferry's output the limit text is followed by " - 1" and the line end.
  EXPECT_NE(ferry.out.find(limit + " - 1\n"), std::string::npos) << ferry.out;

  // idocbarge takes its switches in another order and needs `version=4` for the release-4 file. It
  // is the only client given an environment.
  const ProgramRun barge = RunProgram(IDOCBARGE_BIN,
                                      {"-u", kUser, "-p", kPassword, "-c", kClient, "-h",
                                       "127.0.0.1", "-s", port, "version=4", "file=" + file},
                                      {"EDI_REGISTRY_FILE=" + registry}, scratch.path());
  EXPECT_EQ(barge.status, 1) << barge.out << barge.err;
  EXPECT_NE(barge.out.find("group   : Error in Network and Communications\n"), std::string::npos)
      << barge.out;
  EXPECT_NE(barge.out.find("message : " + refusal), std::string::npos) << barge.out;
  EXPECT_NE(barge.out.find(limit + "\n"), std::string::npos) << barge.out;

  // Both clients refused before sending, so the simulator stored no transaction.
  EXPECT_EQ(sim.StoredCount(), 0u);
}

// The port `sapsim serve` printed: "listening on 127.0.0.1:PORT".
std::string ServedPort(TestProcess* sapsim) {
  constexpr char kListening[] = "listening on 127.0.0.1:";
  if (!sapsim->WaitForOut("\n")) return "";
  const std::string out = sapsim->Out();
  // rfind at position 0 is a prefix test: any other first line yields an empty port.
  if (out.rfind(kListening, 0) != 0) return "";
  return out.substr(sizeof kListening - 1, out.find('\n') - (sizeof kListening - 1));
}

TEST(ClientPrograms, AStoredReleaseThreePacketIsPushedToTheServerByteForByte) {
  win_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  // None of this path's parents exist yet, so serve has to create the whole chain.
  const std::string store = scratch / "not/yet/there";
  const std::string harbor_dir = scratch.path();
  TestProcess sapsim(SAPSIM_BIN, {.args = {"serve", "--port", "0", "--store", store, "--user",
                                           kUser, "--password", kPassword, "--client", kClient},
                                  .cwd = scratch.path()});
  // This blocks until serve has printed its first line, so the port is known before any client
  // starts.
  const std::string port = ServedPort(&sapsim);
  ASSERT_FALSE(port.empty()) << sapsim.Out() << sapsim.Err();

  const ProgramRun sent =
      RunProgram(IDOCFERRY_BIN, FerryArgs(port, std::string(SAMPLES_DIR) + "/invoices_r3.idoc"), {},
                 scratch.path());
  ASSERT_EQ(sent.status, 0) << sent.out;
  // The 24 characters after this text are the TID. The simulator names the stored packet after it,
  // with the .idoc suffix.
  constexpr char kSent[] = "IDoc successfully sent using TID ";
  const std::size_t at = sent.out.find(kSent);
  ASSERT_NE(at, std::string::npos) << sent.out;
  const std::string stored_path =
      store + "/" + sent.out.substr(at + sizeof kSent - 1, 24) + ".idoc";
  const std::string stored = win_test::ReadFile(stored_path);
  // A release-3 control line begins with "EDI_DC    " rather than "EDI_DC40", and the stored file
  // keeps that.
  ASSERT_EQ(stored.rfind("EDI_DC    ", 0), 0u) << "the release-3 TABNAM travels with the rows";

  // harbor registers at the simulator under program ID R3TRIP and writes what it receives into its
  // working directory.
  TestProcess harbor(IDOCHARBOR_BIN, {.args = {"-a", "R3TRIP", "-g", "127.0.0.1", "-x", port, "-c",
                                               kClient, "-u", kUser, "-p", kPassword},
                                      .cwd = harbor_dir});
  // The prompt shows that harbor's registration is done. Pushing earlier could find R3TRIP not
  // registered.
  ASSERT_TRUE(harbor.WaitForOut("\n\nWait for next RFC call .....")) << harbor.Out();
  auto push = [&](const std::string& file) {
    return RunProgram(SAPSIM_BIN,
                      {"push", "--port", port, "--program-id", "R3TRIP", "--file", file}, {},
                      scratch.path());
  };
  const ProgramRun pushed = push(stored_path);
  EXPECT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_EQ(pushed.out.rfind("executed ", 0), 0u) << pushed.out;
  // One line only: "executed ", the 24-character TID and a line end.
  EXPECT_EQ(pushed.out.size(), std::string("executed \n").size() + 24) << pushed.out;

  // A packet the server refuses, with a message that ends in a line end: one line all the same.
  const std::string orphan = scratch / "orphan.idoc";
  // The control record carries DOCNUM 1 but the data record carries 2, so the data row has no
  // control row and the server refuses the packet.
  ASSERT_TRUE(win_test::WriteFile(orphan, OneIdoc(1, "0000000000000002")));
  const ProgramRun failed = push(orphan);
  EXPECT_EQ(failed.status, 1);
  const std::string reason =
      ": IDoc data record with DOCNUM 0000000000000002 has no control record in the packet\n";
  EXPECT_EQ(failed.out.rfind("failed ", 0), 0u) << failed.out;
  // The reason already ends in a line end, and the size check shows that no second one is added:
  // "failed ", the TID and the reason, nothing more.
  EXPECT_EQ(failed.out.size(), std::string("failed ").size() + 24 + reason.size()) << failed.out;
  EXPECT_EQ(failed.out.substr(failed.out.size() - reason.size()), reason);

  ::kill(harbor.pid(), SIGTERM);
  // harbor's output file is read only after it has exited cleanly on SIGTERM.
  EXPECT_EQ(harbor.Wait(), 0) << harbor.Err();
  // What harbor received and wrote must equal the stored packet byte for byte, release-3 TABNAM
  // included.
  EXPECT_EQ(win_test::ReadFile(harbor_dir + "/ALEOUTBOUND.DAT"), stored);
  ::kill(sapsim.pid(), SIGTERM);
  EXPECT_EQ(sapsim.Wait(), 0);
}

}  // namespace
