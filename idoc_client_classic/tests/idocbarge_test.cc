// End to end: the real idocbarge binary, a registry store and a home directory of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "idoc_client_classic/tests/usage_text.h"
#include "idoc_server/idoc_records.h"
#include "platform/files/file_io.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/tests/test_process.h"
#include "tools/sapsim/simulator.h"
#include "tools/sapsim/tests/sim_test_support.h"

namespace idocbarge {
namespace {

using sapsim_test::JoinedRows;
using sapsim_test::Padded;
using sapsim_test::RefuseTid;
using sapsim_test::SubmitError;

using win_test::ProgramRun;

using win_test::ReadFile;
using win_test::WriteFile;

// The trace with every time stamp replaced by "@" and CR LF by "\n", after checking that each
// line ended in CR LF.
std::string NormalisedTrace(std::string text) {
  // Matches a stamp in square brackets. It has a weekday, a month, a two-digit day, a time in
  // hours, minutes and seconds, and a four-digit year, each part set off by a single blank.
  static const std::regex kStamp(R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) )"
                                 R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                                 R"(\d\d \d\d:\d\d:\d\d \d{4}\])");
  // Every stamp becomes "[@]", so expected traces can be written out whole without knowing when
  // the run happened.
  text = std::regex_replace(text, kStamp, "[@]");
  std::string out;
  // A lone line feed is reported but still copied, so the comparison that follows shows where it
  // sat; a carriage return with no line feed after it is copied unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ADD_FAILURE() << "line feed without carriage return at " << i;
    // The pair is folded into one "\n" and the index steps past the line feed, so that line feed
    // never reaches the lone-line-feed check above.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The real binary with a registry store, a home directory (which takes the trace) and an input
// file of the test's own, against the in-process simulator.
class IdocbargeTest : public ::testing::Test {
 protected:
  // The store points Home at the scratch directory, which is where the trace lands, and sets
  // DebugLog to "Y", which switches the trace on; Run passes the store's path to the binary
  // through EDI_REGISTRY_FILE.
  void SetUp() override {
    // An empty path means no scratch directory was made, and every file below would be written
    // somewhere else.
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/registry.reg")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelborne Commerce\\TORVALE\\Server\\5.3.1\\"
           "Directories]\n\"Home\"=\""
        << dir_
        << "\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelborne Commerce\\TORVALE\\Server\\5.3.1\\SAP]\n"
           "\"DebugLog\"=\"Y\"\n";
    sapsim::Options options;
    // The one account the simulator takes for logon: client, user and password, the same ones that
    // Args passes unless a case changes them.
    options.users = {{"800", "ALICE", "s3cret"}};
    sim_ = std::make_unique<sapsim::Simulator>(options);
    ASSERT_TRUE(sim_->Start().ok());
    // The port doubles as the -s value, which the connect string carries as SYSNR, so TraceHead
    // needs it as text.
    port_ = std::to_string(sim_->port());
  }
  // Stops whichever simulator sim_ holds at the end, including one that a test put in place of the
  // first.
  void TearDown() override { sim_->Stop(); }

  void WriteInput(const std::string& text) { ASSERT_TRUE(WriteFile(input_, text)); }

  // The logon arguments with `password`, then `more`.
  std::vector<std::string> Args(const std::string& password, std::vector<std::string> more) {
    // Callers depend on these positions: the user is at index 1, the password at 3, the client at
    // 5 and the host at 7, and -p with its value fills indices 2 and 3.
    std::vector<std::string> args = {"-u",  "alice", "-p",        password, "-c",
                                     "800", "-h",    "127.0.0.1", "-s",     port_};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  ProgramRun Run(const std::vector<std::string>& args, int timeout_ms = win_test::kRunMs) {
    // The binary starts in the scratch directory with an environment holding only the registry
    // path, so nothing from the caller's environment reaches it.
    return win_test::RunProgram(
        IDOCBARGE_PATH,
        {.args = args,
         .cwd = dir_,
         .env = std::vector<std::string>{"EDI_REGISTRY_FILE=" + dir_ + "/registry.reg"}},
        timeout_ms);
  }
  std::string Trace() { return NormalisedTrace(ReadFile(dir_ + "/idocbarge_trace.txt")); }
  // The trace's first lines for Args("s3cret", more): the command line ending in `more_text`,
  // the lines of pass 2 and the connection line up to its handle.
  std::string TraceHead(const std::string& more_text, const std::string& pass2_lines) {
    // Pass 1 masks "s3cret" as the six asterisks here. Callers end `more_text` with a blank
    // because a blank follows every traced argument, and they append the connection handle to the
    // unfinished last line.
    return std::string(68, '*') +
           "\n[@] idocbarge command-line: -u alice -p ****** -c 800 -h 127.0.0.1 -s " + port_ +
           " " + more_text + "\n" + pass2_lines +
           "[@] SAP RFC connect_string: TYPE=3 USER=alice PASSWD=****** CLIENT=800 "
           "ASHOST=127.0.0.1 SYSNR=" +
           port_ + "\n[@] <==  RfcOpen                  rfc_handle = ";
  }
  std::string DataFileLine() const { return "[@] data_file: " + input_ + "\n"; }

  // scratch_ is declared before dir_ and input_, so it is built first and both can be initialised
  // from it; moving it below them would read a scratch directory not yet made.
  win_test::ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
  const std::string input_ = scratch_ / "IDOCS.DAT";
  std::unique_ptr<sapsim::Simulator> sim_;
  std::string port_;
};

// Console output of a run that got handle 1 and ended without an error report.
constexpr char kConnected[] = "\n<==  RfcOpen                  rfc_handle = 1\n";

using FieldRows = std::vector<std::map<std::string, std::string>>;

// The fields of record lines, by the names of `fields`, as stored rows hold them.
FieldRows FieldsOf(const IdocFieldDef* fields, const std::vector<std::string>& lines) {
  FieldRows rows;
  for (const std::string& line : lines) {
    std::map<std::string, std::string>& row = rows.emplace_back();
    std::size_t at = 0;
    // Fields are cut side by side from offset 0, in the order of the definition table, which ends
    // at an entry with an empty name. Callers pad each line to the full row width, so no cut
    // starts past the line's end.
    for (const IdocFieldDef* f = fields; f->name[0] != '\0'; ++f) {
      row[f->name] = line.substr(at, static_cast<std::size_t>(f->length));
      at += static_cast<std::size_t>(f->length);
    }
  }
  return rows;
}

// The rows of a stored table, by column name.
FieldRows FieldsOf(const rfc_wire::Table& table) {
  FieldRows rows;
  // Cells are keyed by column name, so a stored row and a record line cut by the other FieldsOf
  // compare as equal maps field by field.
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    std::map<std::string, std::string>& row = rows.emplace_back();
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      row[table.columns[c].name] = std::string(table.Cell(r, c));
    }
  }
  return rows;
}

TEST_F(IdocbargeTest, SendsARelease4FileRenumberedAndDeletesIt) {
  // Client "800" followed by a 16-byte document number of nines, which the sender must replace.
  const std::string stale = "800" + std::string(16, '9');
  // Bytes 0 to 9 hold the table name, here "EDI_DC40xx" so the stored row shows it rewritten.
  // Bytes 10 to 12 hold the client and 13 to 28 the document number; the rest is 'c' up to 524.
  const std::string dc = Padded("EDI_DC40xx" + stale, 524, 'c');
  // In a data record a 30-byte segment name comes first, so the client sits at 30 to 32 and the
  // document number at 33 to 48, in 1063 bytes.
  const std::string dd = Padded(Padded("E1SEG", 30) + stale, 1063, 'd');
  // The file holds two IDocs. The first has two data records, the second of which carries four
  // bytes beyond its 1063-byte row. A blank line follows, then the second IDoc with one data
  // record.
  WriteInput(dc + "\r\n" + dd + "\r\n" + dd + "TAIL\r\n\r\n" + dc + "\r\n" + dd + "\r\n");
  const ProgramRun run = Run(Args("s3cret", {"version=4", "file=" + input_, "-DeleteFile"}));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, kConnected);
  EXPECT_EQ(run.err, "");
  // -DeleteFile removes the input only after the send has succeeded.
  EXPECT_FALSE(std::filesystem::exists(input_));

  ASSERT_EQ(sim_->StoredCount(), 1u);
  const sapsim::StoredTransaction tx = sim_->Stored().front();
  ASSERT_EQ(tx.calls.size(), 1u);
  EXPECT_EQ(tx.calls[0].function, "IDOC_INBOUND_ASYNCHRONOUS");
  ASSERT_EQ(tx.calls[0].tables.size(), 2u);
  // Writes a 16-digit number at `at`: 15 zeros and then `n`, which keeps the width right only
  // while n is a single digit.
  auto numbered = [](std::string row, std::size_t at, int n) {
    return row.replace(at, 16, "000000000000000" + std::to_string(n));
  };
  // The stored control row carries "EDI_DC40  " as its first ten bytes, whatever the file held
  // there.
  const std::string dc_head = "EDI_DC40  " + dc.substr(10);
  // Control records are numbered 1 and 2 in file order, one number per IDoc.
  EXPECT_EQ(JoinedRows(tx.calls[0].tables[0]),
            (std::vector<std::string>{numbered(dc_head, 13, 1), numbered(dc_head, 13, 2)}));
  // Each data record takes its IDoc's number. The line with "TAIL" is cut to its row, so it is
  // stored exactly like the plain data record.
  EXPECT_EQ(
      JoinedRows(tx.calls[0].tables[1]),
      (std::vector<std::string>{numbered(dd, 33, 1), numbered(dd, 33, 1), numbered(dd, 33, 2)}));

  // Pass 2 traces cSAP_Version before data_file because version=4 comes first on this command
  // line; "1\n" completes the handle that TraceHead leaves open.
  EXPECT_EQ(Trace(), TraceHead("version=4 file=" + input_ + " -DeleteFile ",
                               "[@] cSAP_Version: 4\n" + DataFileLine()) +
                         "1\n"
                         "[@][srfctran4]\n"
                         "[@] <==  RfcInstallStructure(EDI_DC40)\n"
                         "[@] <==  RfcInstallStructur(EDI_DD40)\n"
                         "[@] <==  RfcCreateTransID\n"
                         "[@] <==  RfcIndirectCall(IDOC_INBOUND_ASYNCHRONOUS)\n"
                         "[@] <==  RfcClose\n");
}

// What real files bring: a byte order mark, blank lines, a final Ctrl-Z, a line longer than its
// row with a character across the row's end. Sent as release 4, compared field by field.
TEST_F(IdocbargeTest, InputOfRealFilesGoesAsItsRecordsWithoutSplittingACharacter) {
  // A three-byte character; placed after 1061 bytes, it starts two bytes before the 1063-byte row
  // ends and its last byte falls one past the row.
  const std::string euro = "\xE2\x82\xAC";
  const std::string dc = Padded("EDI_DC40  800" + std::string(16, '9') + "ORDERS", 524, 'c');
  const std::string dd = Padded(Padded("E1EDK01", 30) + "800" + std::string(16, '9'), 63) + "text";
  const std::string long_dd = Padded(dd, 1061, 'x') + euro + "more";
  // Pads a line to its row width, then writes the expected document number at `docnum_at`, as the
  // sender renumbers it.
  auto row = [](std::string line, std::size_t width, std::size_t docnum_at, int n) {
    line = Padded(line, width);
    return line.replace(docnum_at, 16, "000000000000000" + std::to_string(n));
  };
  // Both IDocs in every case carry the same control record, renumbered 1 and 2.
  const std::vector<std::string> control = {row(dc, 524, 13, 1), row(dc, 524, 13, 2)};
  // Each case is a file of two IDocs with one data record each, dressed in a different way. For
  // the long line only the 1061 bytes before the character survive, padded to 1063, so the
  // character is dropped whole rather than split.
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> data;  // the data rows
  } kCases[] = {
      {"byte order mark",
       "\xEF\xBB\xBF" + dc + "\r\n" + dd + "\r\n" + dc + "\r\n" + dd + "\r\n",
       {row(dd, 1063, 33, 1), row(dd, 1063, 33, 2)}},
      {"blank lines",
       "\r\n" + dc + "\r\n\r\n" + dd + "\r\n  \t\r\n" + dc + "\r\n" + dd + "\r\n" +
           std::string(3000, '\n'),
       {row(dd, 1063, 33, 1), row(dd, 1063, 33, 2)}},
      {"final Ctrl-Z",
       dc + "\n" + dd + "\n" + dc + "\n" + dd + "\n\x1a",
       {row(dd, 1063, 33, 1), row(dd, 1063, 33, 2)}},
      {"character across the row's end",
       dc + "\n" + long_dd + "\n" + dc + "\n" + dd + "\x1a",
       {row(Padded(dd, 1061, 'x'), 1063, 33, 1), row(dd, 1063, 33, 2)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The simulator keeps the transactions of earlier cases, so the count must grow by exactly one
    // and the newest transaction belongs to this case.
    const std::size_t stored_before = sim_->StoredCount();
    WriteInput(c.file);
    const ProgramRun run = Run(Args("s3cret", {"version=4", "file=" + input_, "-DeleteFile"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(input_));
    ASSERT_EQ(sim_->StoredCount(), stored_before + 1);
    const sapsim::StoredTransaction tx = sim_->Stored().back();
    ASSERT_EQ(tx.calls.size(), 1u);
    ASSERT_EQ(tx.calls[0].tables.size(), 2u);
    std::vector<std::string> head = control;
    // Stored control rows carry "EDI_DC40  " in their first ten bytes; these lines already start
    // that way, so the replacement only states what is expected.
    for (std::string& line : head) line.replace(0, 10, "EDI_DC40  ");
    // Compared as maps from field name to value, so a mismatch names the field rather than a byte
    // offset.
    EXPECT_EQ(FieldsOf(tx.calls[0].tables[0]), FieldsOf(EdiDc40Fields, head));
    EXPECT_EQ(FieldsOf(tx.calls[0].tables[1]), FieldsOf(EdiDd40Fields, c.data));
  }
}

// What careless or hostile users type: values that would slip keys into the connect string, a
// password glued to its option. None reaches the system or shows in the trace in clear.
TEST_F(IdocbargeTest, ValuesCannotInjectKeysAndNoPasswordShows) {
  // A small release-3 IDoc that a successful run would send; every case checks that it is neither
  // sent nor deleted.
  const std::string idoc = Padded("EDI_DC    800", 464) + "\n" + Padded("EDI_DD", 1055) + "\n";
  // Replaces one argument of the normal command line by its position (see Args for the indices).
  auto with = [&](std::size_t at, const std::string& value) {
    std::vector<std::string> args = Args("s3cret", {"file=" + input_, "-DeleteFile"});
    args[at] = value;
    return args;
  };
  // The same command line with "-p" and "s3cret" taken out and the single argument "-ps3cret" put
  // in their place.
  std::vector<std::string> glued = Args("s3cret", {"file=" + input_, "-DeleteFile"});
  glued.erase(glued.begin() + 2, glued.begin() + 4);
  glued.insert(glued.begin() + 2, "-ps3cret");
  // A refused value ends the run before any connection, with one error line naming the option and
  // the usage on standard output. In the glued case the run reaches the logon and fails there.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // empty: the run goes on to the library, which refuses the logon
  } kCases[] = {
      {"a gateway in the client", with(5, "800 GWHOST=10.0.0.9"),
       "idocbarge: the value of -c holds a blank, which the connect string cannot carry\n"},
      {"a password in the user", with(1, "alice PASSWD=s3cret"),
       "idocbarge: the value of -u holds a blank, which the connect string cannot carry\n"},
      {"a line feed in the host", with(7, "127.0.0.1\nTRACE=1"),
       "idocbarge: the value of -h holds a control character, which the connect string cannot "
       "carry\n"},
      {"a password glued to -p", glued, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The old trace is removed first, so what is read below was written by this run alone.
    std::filesystem::remove(dir_ + "/idocbarge_trace.txt");
    WriteInput(idoc);
    const ProgramRun run = Run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    if (!c.err.empty()) {
      EXPECT_EQ(run.out, kExpectedUsage);
    } else {
      EXPECT_NE(run.out.find("RFC Operation/Code RfcOpenEx"), std::string::npos) << run.out;
    }
    const std::string trace = Trace();
    // Pass 1 writes the command line before pass 2 can refuse it, so the trace exists in every
    // case, and the password must not appear in it in clear.
    EXPECT_NE(trace.find("idocbarge command-line: "), std::string::npos);
    EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
    // Every case ends with status 1, so -DeleteFile never takes effect.
    EXPECT_TRUE(std::filesystem::exists(input_));
  }
  // Across all four cases nothing reached the simulator's store.
  EXPECT_EQ(sim_->StoredCount(), 0u);
}

// A registry that exists but cannot be used gives one warning line; the run goes on with the
// defaults (no trace), as without a registry.
TEST_F(IdocbargeTest, UnusableRegistryWarnsOnceAndTheRunGoesOn) {
  const std::string registry = dir_ + "/registry.reg";
  // The directory case must come after the malformed one. It removes the file the first case
  // wrote, whereas writing that file over a directory would fail.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string warning;
  } kCases[] = {
      {"malformed",
       [&] { ASSERT_TRUE(WriteFile(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"Home\"\n")); },
       "idocbarge: warning: registry file '" + registry +
           "' line 2: a value name without \"=\" behind it; the defaults apply\n"},
      {"a directory",
       [&] {
         // Leaves a directory where the store file is expected.
         std::filesystem::remove(registry);
         std::filesystem::create_directory(registry);
       },
       "idocbarge: warning: registry file '" + registry +
           "' is not a regular file; the defaults apply\n"},
  };
  // The simulator keeps earlier transactions, so the expected count grows by one per case.
  std::size_t sent = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.make();
    WriteInput(Padded("EDI_DC    800", 464) + "\n" + Padded("EDI_DD", 1055) + "\n");
    const ProgramRun run = Run(Args("s3cret", {"file=" + input_}));
    // With the defaults the run still sends: status 0, the usual connection output, and the
    // warning as the only text on standard error.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, kConnected);
    EXPECT_EQ(run.err, c.warning);
    EXPECT_EQ(sim_->StoredCount(), ++sent);
    // The defaults leave the trace switched off and Home no longer points here, so no trace file
    // appears in the scratch directory.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/idocbarge_trace.txt"));
  }
}

TEST_F(IdocbargeTest, SendsARelease3FileToInboundIdocProcess) {
  // Release-3 sizes: control records of 464 bytes and data records of 1055, with the document
  // number at 13 to 28 in both.
  const std::string dc = Padded("EDI_DC    800", 464, 'c');
  const std::string dd = Padded("EDI_DD    800", 1055, 'd');
  WriteInput(dc + "\n" + dd + "\n");
  // With no version= argument the release-3 sender runs. "-F" as a separate argument followed by a
  // name leaves the called module unchanged, and without -DeleteFile the file stays.
  const ProgramRun run = Run(Args("s3cret", {"file=" + input_, "-F", "Z_IGNORED"}));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, kConnected);
  EXPECT_TRUE(std::filesystem::exists(input_));
  ASSERT_EQ(sim_->StoredCount(), 1u);
  const sapsim::StoredTransaction tx = sim_->Stored().front();
  EXPECT_EQ(tx.calls[0].function, "INBOUND_IDOC_PROCESS");
  ASSERT_EQ(tx.calls[0].tables.size(), 2u);
  const auto control = JoinedRows(tx.calls[0].tables[0]);
  const auto data = JoinedRows(tx.calls[0].tables[1]);
  ASSERT_EQ(control.size(), 1u);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(control[0].size(), 464u);
  EXPECT_EQ(data[0].size(), 1055u);
  // The 'c' and 'd' padding in the document number field is replaced by the number 1 in both
  // records.
  EXPECT_EQ(control[0].substr(13, 16), "0000000000000001");
  EXPECT_EQ(data[0].substr(13, 16), "0000000000000001");
}

TEST_F(IdocbargeTest, Release3FileSentAsRelease4SendsNothing) {
  // Release-3 records under version=4: the sender installs both structures and ends without asking
  // for a TID or calling anything, yet exits 0 and keeps the file.
  WriteInput(Padded("EDI_DC    800", 464) + "\n" + Padded("EDI_DD    800", 1055) + "\n");
  const ProgramRun run = Run(Args("s3cret", {"file=" + input_, "version=4"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kConnected);
  EXPECT_EQ(sim_->StoredCount(), 0u);
  EXPECT_TRUE(std::filesystem::exists(input_));
  EXPECT_EQ(Trace(),
            TraceHead("file=" + input_ + " version=4 ", DataFileLine() + "[@] cSAP_Version: 4\n") +
                "1\n"
                "[@][srfctran4]\n"
                "[@] <==  RfcInstallStructure(EDI_DC40)\n"
                "[@] <==  RfcInstallStructur(EDI_DD40)\n"
                "[@] <==  RfcClose\n");
}

TEST_F(IdocbargeTest, FailuresReportTheLastErrorAndKeepTheFile) {
  const std::string idoc = Padded("EDI_DC40  800", 524) + "\r\n" + Padded("E1SEG", 1063) + "\r\n";
  // An exception raised by the function module, which the simulator returns for the submission in
  // one of the cases below.
  rfc_wire::WireError exception;
  exception.code = rfc_wire::kCodeAbapException;
  exception.group = rfc_wire::kGroupAbapApplication;
  exception.key = "IDOC_ERROR";
  exception.message = "IDoc could not be posted";
  struct Case {
    const char* what;
    std::string password;
    std::vector<std::string> more;
    sapsim::Switches switches;
    sapsim::SubmitFault fault;
    std::string handle;
    std::string steps;  // trace lines of the sender before the report
    std::string operation, group, key, message;
  };
  // Trace lines of the release-4 sender up to the TID; cases that fail later append the call line.
  const std::string r4 =
      "[@][srfctran4]\n[@] <==  RfcInstallStructure(EDI_DC40)\n"
      "[@] <==  RfcInstallStructur(EDI_DD40)\n[@] <==  RfcCreateTransID\n";
  // Each case breaks a different step: the logon (handle 0, no sender lines), the TID, or the call
  // itself, by an exception, by an unknown module named with "-F:", or by a dropped connection.
  const Case kCases[] = {
      {"wrong password",
       "wrong!",
       {},
       {},
       sapsim::SubmitFault::kNone,
       "0",
       "",
       "RfcOpenEx",
       "SAP logon error",
       "RFC_ERROR_LOGON_FAILURE",
       "Name or password is incorrect (repeat logon)"},
      {"TID refused",
       "s3cret",
       {},
       RefuseTid(),
       sapsim::SubmitFault::kNone,
       "1",
       r4,
       "An RFC Exception has occurred.",
       "SAP system exception raised",
       "RFC_ERROR_SYSTEM_FAILURE",
       "No TID issued"},
      {"exception of the module",
       "s3cret",
       {},
       SubmitError(exception),
       sapsim::SubmitFault::kNone,
       "1",
       r4 + "[@] <==  RfcIndirectCall(IDOC_INBOUND_ASYNCHRONOUS)\n",
       "An RFC Exception has occurred.",
       "The called function module raised an exception",
       "IDOC_ERROR",
       "IDoc could not be posted"},
      {"unknown -F module",
       "s3cret",
       {"-F:Z_NOWHERE"},
       {},
       sapsim::SubmitFault::kNone,
       "1",
       r4 + "[@] <==  RfcIndirectCall(Z_NOWHERE)\n",
       "An RFC Exception has occurred.",
       "The called function module raised an exception",
       "FU_NOT_FOUND",
       "Function module Z_NOWHERE not found"},
      {"connection dropped in the call",
       "s3cret",
       {},
       {},
       sapsim::SubmitFault::kDropInFrame,
       "1",
       r4 + "[@] <==  RfcIndirectCall(IDOC_INBOUND_ASYNCHRONOUS)\n",
       "RfcIndirectCall",
       "Error in Network and Communications",
       "RFC_ERROR_COMMUNICATION",
       "The connection to the partner was lost"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/idocbarge_trace.txt");
    WriteInput(idoc);
    // Switches and fault are set in every case, the empty ones included, so a failure set for one
    // case does not carry into the next.
    sim_->SetSwitches(c.switches);
    sim_->SetSubmitFault(c.fault);
    // -DeleteFile is always given; the file must survive every failure.
    std::vector<std::string> more = {"version=4", "file=" + input_, "-DeleteFile"};
    more.insert(more.end(), c.more.begin(), c.more.end());
    const ProgramRun run = Run(Args(c.password, more));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\n<==  RfcOpen                  rfc_handle = " + c.handle +
                           "\n\n<==  RFC Last Error\n\nRFC Operation/Code " + c.operation +
                           "\nERROR/EXCEPTION\ngroup   : " + c.group + "\nkey     : " + c.key +
                           "\nmessage : " + c.message + "\n\n<==  RfcClose\n");
    std::string more_text;
    for (const std::string& m : more) more_text += m + " ";
    // Pass 2 traces in argument order: the version, the data file, then a function_module line for
    // each "-F:" argument of the case.
    std::string pass2 = "[@] cSAP_Version: 4\n" + DataFileLine();
    for (const std::string& m : c.more) {
      if (m.starts_with("-F:")) pass2 += "[@] function_module: " + m.substr(3) + "\n";
    }
    const std::string head = TraceHead(more_text, pass2);
    // The same report as on the console, each line stamped, after the sender's steps up to the one
    // that failed.
    EXPECT_EQ(Trace(), head + c.handle + "\n" + c.steps +
                           "[@] <==  RFC Last Error\n"
                           "[@] RFC Operation/Code " +
                           c.operation +
                           "\n"
                           "[@] ERROR/EXCEPTION\n"
                           "[@] group   : " +
                           c.group +
                           "\n"
                           "[@] key     : " +
                           c.key +
                           "\n"
                           "[@] message : " +
                           c.message +
                           "\n"
                           "[@] <==  RfcClose\n");
    EXPECT_TRUE(std::filesystem::exists(input_));
  }
  EXPECT_EQ(sim_->StoredCount(), 0u);
}

TEST_F(IdocbargeTest, UnreadableOrMissingInputIsReportedAndKept) {
  // The missing file gives a name that cannot be opened; the directory gives a name that exists
  // but cannot be read as data.
  std::filesystem::create_directory(dir_ + "/folder");
  const struct {
    std::string file;
    std::string text;
  } kCases[] = {
      {dir_ + "/missing.dat", "Cannot open"},
      {dir_ + "/folder", "Cannot read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(dir_ + "/idocbarge_trace.txt");
    const ProgramRun run = Run(Args("s3cret", {"file=" + c.file, "-DeleteFile"}));
    EXPECT_EQ(run.status, 1);
    // The error comes after the connection lines, so the logon succeeds before the input is
    // touched; status 1 leaves -DeleteFile without effect.
    EXPECT_EQ(run.out,
              std::string(kConnected) + "\n" + c.text + " user data file '" + c.file + "'\n");
    const std::string trace = Trace();
    // The release-3 sender reports the problem, and the report is the last traced line: no
    // RfcClose line follows it.
    EXPECT_TRUE(
        trace.ends_with("[@][srfctran3]\n[@] " + c.text + " user data file '" + c.file + "'\n"))
        << trace;
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/folder"));
  EXPECT_EQ(sim_->StoredCount(), 0u);
}

// A FIFO that no writer opens is an empty input: nothing is sent, the FIFO is kept, and the run
// ends instead of waiting for a writer.
TEST_F(IdocbargeTest, AFifoWithoutAWriterIsAnEmptyInputNotAHang) {
  const std::string fifo = dir_ + "/IDOCS.FIFO";
  // A FIFO with read and write for the owner only; nothing in the test ever opens it for writing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The time limit is longer than the program's own wait for a writer by kWaitMs, so a program
  // that gives up on time finishes within it.
  const ProgramRun run = Run(Args("s3cret", {"file=" + fifo, "-DeleteFile"}),
                             platform::kFifoWriterWaitMs + win_test::kWaitMs);
  EXPECT_EQ(run.status, 0) << "-1: still waiting for a writer";
  EXPECT_EQ(run.out, kConnected);
  EXPECT_TRUE(std::filesystem::exists(fifo));
  EXPECT_EQ(sim_->StoredCount(), 0u);
}

TEST_F(IdocbargeTest, UnreachableSystemIsACommunicationError) {
  // Supplies a port on which connections are refused; an empty port means none could be set up.
  sapsim_test::RefusingPort refusing;
  ASSERT_FALSE(refusing.port().empty());
  port_ = refusing.port();
  // The content never matters: the run stops at the logon with handle 0, and the file is kept.
  WriteInput("EDI_DC\n");
  const ProgramRun run = Run(Args("s3cret", {"file=" + input_}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "\n<==  RfcOpen                  rfc_handle = 0\n\n<==  RFC Last Error\n"
            "\nRFC Operation/Code RfcOpenEx\nERROR/EXCEPTION\n"
            "group   : Error in Network and Communications\n"
            "key     : RFC_ERROR_COMMUNICATION\n"
            "message : Partner '127.0.0.1:" +
                port_ + "' not reached: connect to 127.0.0.1:" + port_ +
                ": connect: Connection refused\n\n<==  RfcClose\n");
  EXPECT_TRUE(std::filesystem::exists(input_));
}

// The simulator's log names each transaction as it stores it, before it answers: the moment to
// change the input file behind the sender's back.
TEST_F(IdocbargeTest, DeletesOnlyTheFileThatWasSent) {
  const struct {
    const char* what;
    bool remove;  // else append to it
    std::string warning;
  } kCases[] = {
      {"changed", false, "Warning: user data file '@' changed while it was sent; it is kept"},
      {"gone", true, "Warning: cannot delete user data file '@': No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The first simulator is stopped and replaced by one whose log callback acts on the input;
    // TearDown stops the last one.
    sim_->Stop();
    sapsim::Options options;
    const std::string input = input_;
    const bool remove = c.remove;
    // Runs on each log line. On the line naming a stored transaction it removes the input or
    // appends a record to it, before the sender gets its answer.
    options.log = [input, remove](const std::string& line) {
      if (!line.starts_with("executed TID")) return;
      if (remove) {
        std::filesystem::remove(input);
      } else {
        std::ofstream(input, std::ios::app | std::ios::binary) << "E1LATE\r\n";
      }
    };
    sim_ = std::make_unique<sapsim::Simulator>(options);
    ASSERT_TRUE(sim_->Start().ok());
    port_ = std::to_string(sim_->port());
    std::filesystem::remove(dir_ + "/idocbarge_trace.txt");
    WriteInput(Padded("EDI_DC    800", 464) + "\n" + Padded("EDI_DD", 1055) + "\n");
    const ProgramRun run = Run(Args("s3cret", {"file=" + input_, "-DeleteFile"}));
    std::string warning = c.warning;
    // Puts the input path where the warning's '@' is.
    warning.replace(warning.find('@'), 1, input_);
    // A file that changed or could not be deleted gives only a warning: status 0, and the
    // transaction is stored.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kConnected);
    EXPECT_EQ(run.err, warning + "\n");
    EXPECT_EQ(sim_->StoredCount(), 1u);
    EXPECT_EQ(std::filesystem::exists(input_), !c.remove);
    // The warning is traced after the call and before the connection closes.
    EXPECT_TRUE(Trace().ends_with("[@] <==  RfcIndirectCall(INBOUND_IDOC_PROCESS)\n[@] " + warning +
                                  "\n[@] <==  RfcClose\n"))
        << Trace();
  }
}

// The sapsim command serving on a free port until the object goes (TestProcess stops it).
class SapsimServer {
 public:
  explicit SapsimServer(std::vector<std::string> args) {
    // Port 0 lets the system pick a free port, which the server reports on its first output line.
    args.insert(args.begin(), {"serve", "--port", "0"});
    process_ = std::make_unique<win_test::TestProcess>(
        SAPSIM_PATH, win_test::ProcessOptions{.args = args, .env = std::vector<std::string>{}});
    // "listening on 127.0.0.1:PORT\n" once it serves.
    if (!process_->WaitForOut("\n")) return;
    const std::string out = process_->Out();
    // Takes the text after the last colon of the first line. If the line has another shape or
    // never arrives, port_ stays empty, which callers assert against.
    const std::string line = out.substr(0, out.find('\n'));
    const std::size_t colon = line.rfind(':');
    if (line.starts_with("listening on ") && colon != std::string::npos) {
      port_ = line.substr(colon + 1);
    }
  }
  const std::string& port() const { return port_; }

 private:
  std::unique_ptr<win_test::TestProcess> process_;
  std::string port_;
};

TEST_F(IdocbargeTest, SendsThroughTheSapsimCommandAndMeetsItsFailureSwitch) {
  // A store directory of the test's own, where the sapsim command writes what it receives.
  const std::string store = dir_ + "/store";
  std::filesystem::create_directory(store);
  WriteInput(Padded("EDI_DC    800", 464) + "\n" + Padded("EDI_DD    800", 1055) + "\n");
  {
    // The server lives only in this block, so it has stopped before the store is inspected.
    SapsimServer server(
        {"--store", store, "--user", "alice", "--password", "s3cret", "--client", "800"});
    ASSERT_FALSE(server.port().empty());
    port_ = server.port();
    const ProgramRun run = Run(Args("s3cret", {"file=" + input_}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, kConnected);
  }
  // One send must leave exactly one file ending in .manifest in the store.
  std::size_t manifests = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store)) {
    manifests += entry.path().extension() == ".manifest";
  }
  EXPECT_EQ(manifests, 1u);

  // A server set to fail the TID request with code 14. The logon still gives handle 1, and the
  // failure shows at RfcCreateTransID as a busy system.
  SapsimServer busy({"--fail", "tid", "--fail-code", "14"});
  ASSERT_FALSE(busy.port().empty());
  port_ = busy.port();
  const ProgramRun run = Run(Args("s3cret", {"file=" + input_}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kConnected) +
                         "\n<==  RFC Last Error\n\nRFC Operation/Code RfcCreateTransID\n"
                         "ERROR/EXCEPTION\ngroup   : System is busy, try later\n"
                         "key     : RFC_ERROR_SYSTEM_BUSY\n"
                         "message : Failed on purpose (code 14)\n\n<==  RfcClose\n");
}

TEST_F(IdocbargeTest, EmptyCommandLineShowsUsageAndEndsWithStatus1) {
  // With an empty argument list both passes still run and are traced before the usage is printed,
  // leaving a connect string of only TYPE=3.
  const ProgramRun run = Run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kExpectedUsage);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Trace(), std::string(68, '*') +
                         "\n[@] idocbarge command-line: \n"
                         "[@] SAP RFC connect_string: TYPE=3\n");
}

}  // namespace
}  // namespace idocbarge
