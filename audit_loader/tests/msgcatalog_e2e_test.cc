// The msgcatalog binary end to end: started as a process against the test data source, its
// standard error and exit status compared whole.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "audit_loader/tests/audit_tables.h"
#include "platform/com/odbc_connection.h"
#include "platform/com/tests/odbc_sandbox.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/tests/test_process.h"

namespace msgcatalog {

namespace {

using com::testing::OdbcSandbox;
using Rows = std::vector<std::string>;

using win_test::ProgramRun;
using win_test::TestProcess;

// Starts msgcatalog with `args` in the sandbox's environment.
std::unique_ptr<TestProcess> StartMsgcatalog(const std::vector<std::string>& args) {
  // The child runs with the sandbox's child environment in place of this process's own;
  // MSGCATALOG_BINARY is the path fixed at build time.
  auto run = std::make_unique<TestProcess>(
      MSGCATALOG_BINARY,
      win_test::ProcessOptions{.args = args, .env = OdbcSandbox::Get().ChildEnvironment()});
  // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function that
  // returns a value; callers that need a running process check started() again.
  EXPECT_TRUE(run->started()) << "cannot start " << MSGCATALOG_BINARY;
  return run;
}

// Waits for a run that StartMsgcatalog started to end.
ProgramRun WaitForMsgcatalog(TestProcess* process) {
  // Waits at most win_test::kRunMs, then gathers the exit status and both captured output streams
  // into one ProgramRun.
  return ProgramRun{process->Wait(win_test::kRunMs), process->Out(), process->Err()};
}

ProgramRun RunMsgcatalog(const std::vector<std::string>& args) {
  return WaitForMsgcatalog(StartMsgcatalog(args).get());
}

// Standard error of a run without -s: the progress window's open and close, then the success box,
// each line as title, kind and text.
const char kProgressAndSuccess[] =
    "Uploading Audit Messages. . .: progress: open\n"
    "Uploading Audit Messages. . .: progress: closed\n"
    "Msgwright: information: Message loading completed successfully.\n";

// What AuditRows gives after AUDIT_SAMPLE_FILE is loaded: sources, then components, then messages,
// each in key order, so message 41/1/1 follows the source 40 messages.
const Rows kSampleRows = {
    "S|40|SAP Connectivity",
    "S|41|Reporting",
    "C|40|1|IDoc receiving server",
    "C|40|2|IDoc sending client",
    "C|41|1|VAT report printer",
    "M|40|1|1001|0|1|Server program registered at the gateway.|0|1|0",
    "M|40|1|1002|0|2|IDoc packet received & appended to the IDoc file.|0|1|0",
    "M|40|1|1003|2|3|Connection to the gateway lost; registering again.|2|1|1",
    "M|40|2|2001|0|1|IDoc file posted to SAP in one transaction.|0|1|0",
    "M|41|1|1|1|1|File control report printed for interchange \"%s\".|0|1|0",
};

// Holds the source table in a transaction of its own, so that every run waits at its first
// statement until Release.
class TableHolder {
 public:
  TableHolder() {
    const OdbcSandbox& sandbox = OdbcSandbox::Get();
    EXPECT_EQ(connection_.Open("DSN=" + sandbox.dsn(), sandbox.user(), sandbox.password()),
              com::S_OK);
    long rows = 0;
    // Release rolls back, so this statement stays inside an open transaction. On sqlite a DELETE
    // that matches no row changes nothing but still makes it a writing transaction; other kinds
    // take an exclusive table lock.
    EXPECT_EQ(connection_.Execute(sandbox.kind() == "sqlite"
                                      ? R"(DELETE FROM "AuditSourceID_tb" WHERE 1 = 0)"
                                      : R"(LOCK TABLE "AuditSourceID_tb" IN EXCLUSIVE MODE)",
                                  {}, &rows),
              com::S_OK)
        << connection_.last_error();
  }
  // Nothing was changed, so rolling back only ends the transaction and lets the waiting runs go
  // on.
  void Release() { EXPECT_EQ(connection_.Rollback(), com::S_OK); }

 private:
  com::OdbcConnection connection_;
};

class MsgcatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { audit_test::ResetAuditTables(); }
  const OdbcSandbox& sandbox_ = OdbcSandbox::Get();
};

TEST_F(MsgcatalogTest, LoadsTheSampleThenReloadsItSilently) {
  ProgramRun run = RunMsgcatalog({AUDIT_SAMPLE_FILE, sandbox_.dsn()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kProgressAndSuccess);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(audit_test::AuditRows(), kSampleRows);

  // The same file again with -s: the rows are unchanged, and nothing is written to either stream.
  run = RunMsgcatalog({"-s", AUDIT_SAMPLE_FILE, sandbox_.dsn()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(audit_test::AuditRows(), kSampleRows);
}

TEST_F(MsgcatalogTest, ArgumentsJoinIntoOneCommandLine) {
  // A path with a blank, given as two arguments, and a login given as separate words.
  const std::string path = audit_test::WriteScratchFile(
      "my defs.xml",
      audit_test::Definitions(audit_test::Source("7", "Joined", audit_test::Component("1", "C"))));
  // An empty sandbox login is replaced by fixed words, so -u and -p always carry a value.
  const std::string user = sandbox_.user().empty() ? "nobody" : sandbox_.user();
  const std::string password = sandbox_.password().empty() ? "s3cret-pw" : sandbox_.password();
  // Split at its blank into two arguments, the path still loads, because the program joins its
  // arguments with blanks into one line and the parser takes the path up to ".xml".
  const ProgramRun run = RunMsgcatalog(
      {sandbox_.scratch_dir() + "/my", "defs.xml", sandbox_.dsn(), "-u", user, "-p", password});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kProgressAndSuccess);
  EXPECT_EQ(audit_test::AuditRows(), (Rows{"S|7|Joined", "C|7|1|C"}));
}

TEST_F(MsgcatalogTest, PasswordLeavesTheArgumentListWhileTheRunLasts) {
  const std::string user = sandbox_.user().empty() ? "nobody" : sandbox_.user();
  const std::string password = sandbox_.password().empty() ? "s3cret-pw" : sandbox_.password();
  // The run waits for the held table at its first statement and is caught half-way.
  TableHolder holder;

  const std::unique_ptr<TestProcess> run_now =
      StartMsgcatalog({"-s", AUDIT_SAMPLE_FILE, sandbox_.dsn(), "-u", user, "-p", password});
  ASSERT_TRUE(run_now->started());
  const pid_t pid = run_now->pid();
  // Until the program has read its command line, the list still shows the password.
  const std::string wiped = std::string("\0-u\0", 4) + user + std::string("\0-p\0", 4) +
                            std::string(password.size() + 1, '\0');
  std::string cmdline;
  // Polls every 5 ms for up to 8 seconds, since the program wipes its arguments only some time
  // after it starts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < deadline) {
    cmdline = win_test::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline.find(wiped) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(cmdline.find(wiped), std::string::npos);
  EXPECT_EQ(cmdline.find(password), std::string::npos);
  // The run must still be blocked on the held table, so the wiped list was seen while the run
  // lasted, not after it ended.
  EXPECT_TRUE(run_now->IsRunning()) << "the run was to wait for the held table";

  // Once the table is free, the silent run finishes with status 0, no output and the full sample
  // stored.
  holder.Release();
  const ProgramRun run = WaitForMsgcatalog(run_now.get());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(audit_test::AuditRows(), kSampleRows);
}

TEST_F(MsgcatalogTest, TwoRunsAtOnceNeverMix) {
  using audit_test::Component;
  using audit_test::Definitions;
  using audit_test::Message;
  using audit_test::Source;
  // Two files for the same source and component with different messages.
  const auto file = [](const std::string& name, int first_id) {
    std::string messages;
    for (int id = first_id; id < first_id + 300; ++id)
      messages += Message(std::to_string(id), name);
    // 300 messages, with IDs first_id to first_id + 299, each with the file's name as its text,
    // under source 40, component 1.
    return Definitions(Source("40", name, Component("1", name, messages)));
  };
  const std::string a = audit_test::WriteScratchFile("a.xml", file("A", 1));
  const std::string b = audit_test::WriteScratchFile("b.xml", file("B", 301));
  // Expected rows for one file on its own; Message's defaults give severity 1, type 2 and flags 0,
  // 1, 0.
  const auto rows_of = [](const std::string& name, int first_id) {
    Rows rows = {"S|40|" + name, "C|40|1|" + name};
    for (int id = first_id; id < first_id + 300; ++id)
      rows.push_back("M|40|1|" + std::to_string(id) + "|1|2|" + name + "|0|1|0");
    return rows;
  };

  // Both runs start while the table is held, so that they set out together once it is free.
  TableHolder holder;
  const std::unique_ptr<TestProcess> run_a = StartMsgcatalog({"-s", a, sandbox_.dsn()});
  const std::unique_ptr<TestProcess> run_b = StartMsgcatalog({"-s", b, sandbox_.dsn()});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  const auto waiting = [&] {
    if (sandbox_.kind() != "sqlite") {
      // Exactly two sessions waiting on a lock means both runs are stopped at the held table; the
      // holder's own session is not waiting.
      return sandbox_.Rows(
                 "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") ==
             Rows{"2"};
    }
    // A run that has the database open goes on to its first statement at once.
    for (const pid_t pid : {run_a->pid(), run_b->pid()}) {
      bool is_open = false;
      std::error_code ec;
      for (const auto& fd :
           std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // The error_code overloads keep a closed descriptor or an ended process from throwing; a
        // failed read gives an empty path, whose filename never matches.
        is_open =
            is_open || std::filesystem::read_symlink(fd.path(), ec).filename() == "sandbox.db";
      }
      if (!is_open) return false;
    }
    return true;
  };
  // Waits until both runs are ready or the deadline passes; the check after the loop reports a
  // timeout.
  while (!waiting() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting());
  holder.Release();

  for (const auto& [process, name] : {std::pair{run_a.get(), "a"}, std::pair{run_b.get(), "b"}}) {
    const ProgramRun run = WaitForMsgcatalog(process);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << name;
  }
  // Whichever committed last holds the tables, whole.
  const Rows rows = audit_test::AuditRows();
  // Any mix, such as one file's source name with the other file's messages, matches neither list
  // and fails.
  EXPECT_TRUE(rows == rows_of("A", 1) || rows == rows_of("B", 301)) << testing::PrintToString(rows);
}

TEST_F(MsgcatalogTest, FailuresAreToldInBoxesWithExitStatusZero) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{},
       "Msgwright: error: Invalid command line\\n\\nUsage:  msgcatalog.exe <path to message "
       "definition file> <DSN> [-u <UserID>] [-p <Password>]\n"
       "Msgwright: warning: Message loading failed.\n"},
      {{"/nonexistent/defs.xml", sandbox_.dsn()},
       "Msgwright: error: Error reading message definition file:  /nonexistent/defs.xml\n"
       "Msgwright: warning: Message loading failed.\n"},
      {{AUDIT_SAMPLE_FILE, "no_such_dsn"},
       "Uploading Audit Messages. . .: progress: open\n"
       "Msgwright: error: Unable to open database connection.\n"
       "Uploading Audit Messages. . .: progress: closed\n"
       "Msgwright: warning: Message loading failed.\n"},
      {{"-s", AUDIT_SAMPLE_FILE, "no_such_dsn"},
       "Msgwright: error: Unable to open database connection.\n"
       "Msgwright: warning: Message loading failed.\n"},
  };
  // Each failure still exits with status 0. Bad arguments and an unreadable file are told before
  // the progress window opens, and with -s the connection failure appears without progress lines.
  // In the command-line box, the line breaks appear on standard error as a backslash followed by
  // n.
  for (const auto& c : kCases) {
    const ProgramRun run = RunMsgcatalog(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(audit_test::AuditRows(), Rows{});
}

TEST_F(MsgcatalogTest, WrongPasswordIsRefusedAndNeverShown) {
  if (sandbox_.password().empty()) GTEST_SKIP() << "this data source takes no password";
  // The wrong password is built from the real one with a prefix, so it always differs. Standard
  // error is compared whole, so neither password can appear in it.
  const std::string wrong = "Wr0ng-" + sandbox_.password().substr(0, 8);
  const ProgramRun run =
      RunMsgcatalog({AUDIT_SAMPLE_FILE, sandbox_.dsn(), "-u", sandbox_.user(), "-p", wrong});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "Uploading Audit Messages. . .: progress: open\n"
            "Msgwright: error: Unable to open database connection.\n"
            "Uploading Audit Messages. . .: progress: closed\n"
            "Msgwright: warning: Message loading failed.\n");
  EXPECT_EQ(audit_test::AuditRows(), Rows{});
}

}  // namespace

}  // namespace msgcatalog
