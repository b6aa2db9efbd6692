// Uploads through WinMain in this process, against the test data source through its real ODBC
// driver; boxes are recorded.
#include <gtest/gtest.h>

#include <filesystem>

#include "audit_loader/command_line.h"
#include "audit_loader/tests/audit_tables.h"
#include "audit_loader/win_main.h"
#include "platform/com/tests/odbc_sandbox.h"
#include "platform/ui/ui.h"

namespace msgcatalog {

namespace {

using audit_test::AuditRows;
using audit_test::Component;
using audit_test::Definitions;
using audit_test::Message;
using audit_test::Source;
using com::testing::OdbcSandbox;
using Rows = std::vector<std::string>;

// Boxes as RecordingUi::Boxes renders them: title, kind and text joined by ": ".
const std::string kSucceeded = "Msgwright: information: Message loading completed successfully.";
const std::string kFailed = "Msgwright: warning: Message loading failed.";
// The box shown when the load stops with a COM error; kUnspecified below differs only in the error
// message.
const std::string kInvalidPointer =
    "Msgwright: error: COM error encountered - The message definition file may be invalid.\n\n"
    "Error Message:  Invalid pointer";
const std::string kUnspecified =
    "Msgwright: error: COM error encountered - The message definition file may be invalid.\n\n"
    "Error Message:  Unspecified error";
const std::string kSourceWriteError =
    "Msgwright: error: Error writing to the database (AuditSourceID_tb).";
const std::string kComponentWriteError =
    "Msgwright: error: Error writing to the database (AuditComponentID_tb).";
const std::string kMessageWriteError =
    "Msgwright: error: Error writing to the database (AuditMsg_tb).";

// Runs the loader on `xml` with the given command-line tail and returns its boxes.
std::vector<std::string> Load(const std::string& xml, ui::RecordingUi* recorder = nullptr,
                              const std::string& prefix = "") {
  // Every call overwrites defs.xml in the scratch directory, replacing the file from the previous
  // call.
  const std::string path = audit_test::WriteScratchFile("defs.xml", xml);
  ui::RecordingUi local;
  // A recorder passed in by the caller lets it inspect the events afterwards; otherwise a local
  // one only collects the boxes.
  ui::RecordingUi& ui = recorder != nullptr ? *recorder : local;
  ui::ScopedUi scoped(&ui);
  // WinMain takes the whole command line as one string: the prefix, such as "-s ", then the path,
  // a blank and the DSN. It returns 0 whether the load succeeds or fails.
  EXPECT_EQ(WinMain(prefix + path + " " + OdbcSandbox::Get().dsn()), 0);
  return ui.Boxes();
}

void Store(const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) OdbcSandbox::Get().Exec(sql);
}

// Stored rows get severity 9 and type 9, values that Message never writes by default, so a row
// still showing 9|9 was not rewritten by the load. StoredMessage(40, 1, 7, "old", 0) gives VALUES
// (40, 1, 7, 9, 9, 'old', 0, 0, 0).
std::string StoredMessage(int source, int component, int id, const char* text, int system,
                          int audit = 0, int event = 0) {
  return "INSERT INTO \"AuditMsg_tb\" VALUES (" + std::to_string(source) + ", " +
         std::to_string(component) + ", " + std::to_string(id) + ", 9, 9, '" + text + "', " +
         std::to_string(system) + ", " + std::to_string(audit) + ", " + std::to_string(event) + ")";
}

// Makes the data source refuse `event` ("INSERT", "UPDATE OF ...") on `table` with an error:
// every statement, or with `when`, a condition on NEW, every row it holds for.
void RefuseWithTrigger(const std::string& table, const std::string& event,
                       const std::string& when = "") {
  // SQLite triggers fire per row, so without `when` this refuses only when a row is affected.
  // PostgreSQL uses a plpgsql function and fires once per statement unless a condition is given.
  // The trigger's fixed name needs fresh tables between calls, which ResetAuditTables gives, since
  // dropping a table drops its triggers.
  const OdbcSandbox& sandbox = OdbcSandbox::Get();
  if (sandbox.kind() == "sqlite") {
    sandbox.Exec("CREATE TRIGGER \"refuse\" BEFORE " + event + " ON \"" + table + "\"" +
                 (when.empty() ? "" : " WHEN " + when) +
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  } else {
    sandbox.Exec(
        "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'refused'; END $$");
    sandbox.Exec("CREATE TRIGGER \"refuse\" BEFORE " + event + " ON \"" + table + "\" " +
                 (when.empty() ? "FOR EACH STATEMENT" : "FOR EACH ROW WHEN (" + when + ")") +
                 " EXECUTE FUNCTION refuse()");
  }
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { audit_test::ResetAuditTables(); }
};

// One row of the table-driven test: the rows stored before the load, the file, the boxes expected,
// and every row expected afterwards.
struct UploadCase {
  const char* name;
  std::vector<std::string> stored;
  std::string xml;
  std::vector<std::string> boxes;
  Rows rows;
};

TEST_F(UploadTest, InsertsUpdatesAndRemovesAsTheFileSays) {
  // Non-ASCII text, quotes, a semicolon and a double dash are stored exactly as given; only &amp;
  // is decoded, to &.
  const std::string utf8 =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x82\xAC 'quoted' \"x\" &amp; ;--";
  const std::string utf8_stored =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x82\xAC 'quoted' \"x\" & ;--";
  // The cases pin down the update rules. An existing message always gets the file's text and
  // SYSTEM, but its WriteToAuditLog and WriteToEventLog change only when SYSTEM is above 1. For
  // example, stored flags 0, 0 with file SYSTEM 1 and flags 1, 1 stay 0, 0. Stored messages the
  // file no longer lists are deleted only within the components it names. A SOURCE counts only as
  // a direct child of the root, and only with these upper-case names.
  const UploadCase kCases[] = {
      {"new rows are inserted; a component without messages gets its row",
       {},
       Definitions(Source("40", "Connectivity",
                          Component("1", "Server", Message("1001", utf8) + Message("-5", "neg"))) +
                   Source("41", "Reports", Component("7", "Printer"))),
       {kSucceeded},
       {"S|40|Connectivity", "S|41|Reports", "C|40|1|Server", "C|41|7|Printer",
        "M|40|1|-5|1|2|neg|0|1|0", "M|40|1|1001|1|2|" + utf8_stored + "|0|1|0"}},
      {"existing rows are updated; flags stay when the message is no system message",
       {R"(INSERT INTO "AuditSourceID_tb" VALUES (40, 'Old'))",
        R"(INSERT INTO "AuditComponentID_tb" VALUES (40, 1, 'Old'))",
        StoredMessage(40, 1, 7, "old", 0)},
       Definitions(
           Source("40", "New", Component("1", "Newer", Message("7", "new", "1", "1", "1")))),
       {kSucceeded},
       {"S|40|New", "C|40|1|Newer", "M|40|1|7|1|2|new|1|0|0"}},
      {"SYSTEM above 1 writes the flags of a stored message",
       {StoredMessage(40, 1, 7, "old", 0)},
       Definitions(Source("40", "S", Component("1", "C", Message("7", "new", "2", "1", "1")))),
       {kSucceeded},
       {"S|40|S", "C|40|1|C", "M|40|1|7|1|2|new|2|1|1"}},
      {"SYSTEM 1 leaves the flags of a stored system message",
       {StoredMessage(40, 1, 7, "old", 5)},
       Definitions(Source("40", "S", Component("1", "C", Message("7", "new", "1", "1", "1")))),
       {kSucceeded},
       {"S|40|S", "C|40|1|C", "M|40|1|7|1|2|new|1|0|0"}},
      {"messages the file no longer lists are removed, per component",
       {StoredMessage(40, 1, 1, "one", 0), StoredMessage(40, 1, 2, "two", 0),
        StoredMessage(40, 1, 3, "three", 0), StoredMessage(40, 2, 9, "nine", 0),
        StoredMessage(41, 1, 2, "other source", 0)},
       Definitions(Source(
           "40", "S",
           Component("1", "C", Message("3", "3") + Message("1", "1")) + Component("2", "Empty"))),
       {kSucceeded},
       {"S|40|S", "C|40|1|C", "C|40|2|Empty", "M|40|1|1|1|2|1|0|0|0", "M|40|1|3|1|2|3|0|0|0",
        "M|41|1|2|9|9|other source|0|0|0"}},
      {"a second COMPONENT with the same code removes what only the first listed",
       {},
       Definitions(
           Source("40", "S",
                  Component("1", "A", Message("1", "a")) + Component("1", "B", Message("2", "b")))),
       {kSucceeded},
       {"S|40|S", "C|40|1|B", "M|40|1|2|1|2|b|0|1|0"}},
      {"an ID with white space around it is the same number",
       {StoredMessage(40, 1, 7, "old", 0), StoredMessage(40, 1, 8, "stale", 0)},
       Definitions(Source("40", "S", Component("1", "C", Message("\n  +7 \n", "new")))),
       {kSucceeded},
       {"S|40|S", "C|40|1|C", "M|40|1|7|1|2|new|0|0|0"}},
      {"a SOURCE below another element is ignored, whatever the root is called",
       {},
       "<catalog><GROUP>" + Source("40", "Nested") + "</GROUP>" + Source("41", "Top") +
           "<source><NAME>lower</NAME><CODE>42</CODE></source>text<!-- c --></catalog>",
       {kSucceeded},
       {"S|41|Top"}},
      // Every failure leaves the tables as they were before the run.
      {"a MESSAGE without WRITETOEVENT stops the load",
       {StoredMessage(40, 1, 7, "old", 0), StoredMessage(40, 1, 8, "stays", 0)},
       Definitions(Source("40", "S",
                          Component("1", "C",
                                    "<MESSAGE><ID>7</ID><SEVERITY>3</SEVERITY><TYPE>4</TYPE>"
                                    "<MESSAGETEXT>new</MESSAGETEXT><SYSTEM>2</SYSTEM>"
                                    "<WRITETOAUDIT>1</WRITETOAUDIT></MESSAGE>"))),
       {kInvalidPointer, kFailed},
       {"M|40|1|7|9|9|old|0|0|0", "M|40|1|8|9|9|stays|0|0|0"}},
      {"a new MESSAGE without WRITETOEVENT is a write error",
       {},
       Definitions(Source("40", "S",
                          Component("1", "C",
                                    "<MESSAGE><ID>7</ID><SEVERITY>3</SEVERITY><TYPE>4</TYPE>"
                                    "<MESSAGETEXT>new</MESSAGETEXT><SYSTEM>2</SYSTEM>"
                                    "<WRITETOAUDIT>1</WRITETOAUDIT></MESSAGE>"))),
       {kMessageWriteError, kFailed},
       {}},
      {"a failure in the second SOURCE undoes what the first wrote",
       {},
       Definitions(Source("40", "First", Component("1", "C", Message("1", "kept"))) +
                   "<SOURCE><NAME>No code</NAME>" + Component("2", "Never") + "</SOURCE>"),
       {kInvalidPointer, kFailed},
       {}},
      {"a named child given twice counts as missing",
       {},
       Definitions("<SOURCE><NAME>a</NAME><NAME>b</NAME><CODE>40</CODE></SOURCE>"),
       {kInvalidPointer, kFailed},
       {}},
      {"a refused insert whose update finds no row fails: message",
       {StoredMessage(40, 1, 6, "stays", 0)},
       Definitions(Source(
           "40", "S",
           Component("1", "C", Message("5", "ok") + Message("7", "t", "0", "1", "0", "high")))),
       {kMessageWriteError, kFailed},
       {"M|40|1|6|9|9|stays|0|0|0"}},
      {"a refused insert whose update finds no row fails: component",
       {},
       Definitions(Source("40", "S", Component("x1", "C"))),
       {kComponentWriteError, kFailed},
       {}},
      {"a refused insert whose update finds no row fails: source",
       {},
       Definitions(Source("forty", "S")),
       {kSourceWriteError, kFailed},
       {}},
      {"a code longer than 11 characters is handed down whole",
       {},
       Definitions(Source("000000000040", "S", Component("0000000000001", "C", Message("1", "m")))),
       {kSucceeded},
       {"S|40|S", "C|40|1|C", "M|40|1|1|1|2|m|0|1|0"}},
      {"entities the file declares are expanded",
       {},
       "<!DOCTYPE AUDITMESSAGES [<!ENTITY product \"Acme\"><!ENTITY by \"made by &product;\">]>"
       "<AUDITMESSAGES>" +
           Source("40", "&product;", Component("1", "C", Message("1", "Printer &by;."))) +
           "</AUDITMESSAGES>",
       {kSucceeded},
       {"S|40|Acme", "C|40|1|C", "M|40|1|1|1|2|Printer made by Acme.|0|1|0"}},
      {"a file whose text needs an external entity is refused, never stored without it",
       {StoredMessage(40, 1, 1, "stays", 0)},
       "<!DOCTYPE AUDITMESSAGES [<!ENTITY host SYSTEM \"file:///etc/hostname\">]>"
       "<AUDITMESSAGES>" +
           Source("40", "S", Component("1", "C", Message("1", "on &host;"))) + "</AUDITMESSAGES>",
       {kInvalidPointer, kFailed},
       {"M|40|1|1|9|9|stays|0|0|0"}},
      {"content that does not parse stops the upload with the COM error",
       {},
       "<AUDITMESSAGES><SOURCE>",
       {kInvalidPointer, kFailed},
       {}},
  };
  // Resets per case because SetUp runs once for the whole table. Every failure case expects the
  // stored rows unchanged. Values the data source refuses, such as code "forty" or severity
  // "high", end in the write error of their table. A file that does not parse, names a child
  // twice, lacks a SOURCE's CODE or needs an external entity ends in the COM error. A missing
  // WRITETOEVENT gives the COM error for a stored message but the write error for a new one.
  for (const UploadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    audit_test::ResetAuditTables();
    Store(c.stored);
    EXPECT_EQ(Load(c.xml), c.boxes);
    EXPECT_EQ(AuditRows(), c.rows);
  }
}

TEST_F(UploadTest, MessageIdThatIsNoPlainNumberIsRefusedAndRemovesNothing) {
  // 1e3 or 1000.0 would be read as 1000 by some data sources, while the kept ID would differ:
  // the removal would delete the message just stored.
  for (const char* id : {"1e3", "1000.0", "1000abc", "0x3E8", "", "  ", "+", "2147483648",
                         "-2147483649", "99999999999999999999"}) {
    SCOPED_TRACE(id);
    audit_test::ResetAuditTables();
    Store({StoredMessage(40, 1, 1000, "stored", 0)});
    // Each refusal is a message write error, and message 1000 keeps its 9|9 row, so nothing was
    // stored over it or removed.
    EXPECT_EQ(Load(Definitions(Source("40", "S", Component("1", "C", Message(id, "x"))))),
              (std::vector<std::string>{kMessageWriteError, kFailed}));
    EXPECT_EQ(AuditRows(), (Rows{"M|40|1|1000|9|9|stored|0|0|0"}));
  }
}

TEST_F(UploadTest, LoadingTheSameFileTwiceChangesNothing) {
  std::string messages;
  // SYSTEM 2 makes the second load write the flags too, so the comparison covers them.
  for (int id = 1; id <= 5; ++id) messages += Message(std::to_string(id), "m", "2", "1", "1");
  const std::string xml = Definitions(Source("40", "S", Component("1", "C", messages)));
  ASSERT_EQ(Load(xml), std::vector<std::string>{kSucceeded});
  const Rows first = AuditRows();
  // The source, the component and five messages.
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(Load(xml), std::vector<std::string>{kSucceeded});
  EXPECT_EQ(AuditRows(), first);
}

TEST_F(UploadTest, ComponentOfOneHundredThousandMessagesLoadsAndReloads) {
  // Stale messages spread below, between and above the file's IDs (all odd), and a message of
  // another component that stays.
  Store({R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) )"
         R"(INSERT INTO "AuditMsg_tb" SELECT 40, 1, i * 200 - 1, 0, 0, 'stale', 0, 0, 0 FROM n)",
         StoredMessage(40, 2, 5, "other component", 0)});
  // Even IDs 2 to 200,000, in descending order; every `drop`th is left out.
  const auto file = [](int drop, const char* text) {
    std::string messages;
    // Counting down from 100,000 hands over the messages in descending ID order; drop 7 leaves out
    // i = 7, 14 and so on, 14,285 messages in all.
    for (int i = 100000; i >= 1; --i) {
      if (drop == 0 || i % drop != 0) messages += Message(std::to_string(2 * i), text);
    }
    return Definitions(Source("40", "S", Component("1", "C", messages)));
  };
  const std::string summary =
      R"(SELECT COUNT(*), SUM("MsgID"), MIN("MsgID"), MAX("MsgID"), MIN("MsgText"), )"
      R"(MAX("MsgText") FROM "AuditMsg_tb" WHERE "ComponentID" = 1)";

  EXPECT_EQ(Load(file(0, "first")), std::vector<std::string>{kSucceeded});
  // 100,000 rows, with IDs summing to 2 × 5,000,050,000 and starting at 2, show that every odd
  // stale ID, -1 included, was removed.
  EXPECT_EQ(OdbcSandbox::Get().Rows(summary), Rows{"100000|10000100000|2|200000|first|first"});

  // Reloaded with every 7th message gone from the file: those are removed, the rest updated.
  std::int64_t sum = 0;
  // Sum of the IDs still listed: 2i for each i not divisible by 7, over 100,000 − 14,285 = 85,715
  // rows.
  for (int i = 1; i <= 100000; ++i) sum += i % 7 != 0 ? 2 * i : 0;
  EXPECT_EQ(Load(file(7, "again")), std::vector<std::string>{kSucceeded});
  EXPECT_EQ(OdbcSandbox::Get().Rows(summary),
            Rows{"85715|" + std::to_string(sum) + "|2|200000|again|again"});
  // Component 2 is absent from the file, so its message is left alone.
  EXPECT_EQ(
      OdbcSandbox::Get().Rows(R"(SELECT "MsgText" FROM "AuditMsg_tb" WHERE "ComponentID" = 2)"),
      Rows{"other component"});
}

TEST_F(UploadTest, FailureHalfWayLeavesTheTablesAsTheyWere) {
  Store({R"(INSERT INTO "AuditSourceID_tb" VALUES (40, 'Old'))",
         R"(INSERT INTO "AuditComponentID_tb" VALUES (40, 1, 'Old'))",
         StoredMessage(40, 1, 1, "old", 5, 1, 1), StoredMessage(40, 1, 999, "stale", 0),
         StoredMessage(40, 2, 150, "kept", 0)});
  // Snapshot to compare against: the failed load must leave exactly these rows.
  const Rows before = AuditRows();
  // The data source refuses the 150th message, after component 1 is written, its stale
  // message removed, and half of component 2 is written.
  RefuseWithTrigger("AuditMsg_tb", "INSERT", R"(NEW."MsgID" = 150 AND NEW."ComponentID" = 3)");
  std::string first;
  std::string second;
  // Component 1's messages carry SYSTEM 2 with flags 0, 0, so they overwrite message 1's flags 1,
  // 1 and remove message 999 before the refusal.
  for (int id = 1; id <= 100; ++id) first += Message(std::to_string(id), "new", "2", "0", "0");
  for (int id = 101; id <= 300; ++id) second += Message(std::to_string(id), "new");
  EXPECT_EQ(Load(Definitions(
                Source("40", "New", Component("1", "New", first) + Component("3", "C", second)))),
            (std::vector<std::string>{kMessageWriteError, kFailed}));
  // Component 1's updates and deletion, and component 3's first 49 messages, are all gone.
  EXPECT_EQ(AuditRows(), before);
}

TEST_F(UploadTest, DataSourceFailuresShowTheirBoxes) {
  const std::string xml =
      Definitions(Source("40", "S", Component("1", "C", Message("1", "new", "2"))));

  Store({StoredMessage(40, 1, 2, "stale", 0)});
  RefuseWithTrigger("AuditMsg_tb", "DELETE");
  // A refused delete of the stale message is reported as the COM error with Unspecified, not as a
  // write error.
  EXPECT_EQ(Load(xml), (std::vector<std::string>{kUnspecified, kFailed}));
  EXPECT_EQ(AuditRows(), (Rows{"M|40|1|2|9|9|stale|0|0|0"}));

  // The stored component refuses its update after its insert was refused.
  audit_test::ResetAuditTables();
  Store({R"(INSERT INTO "AuditComponentID_tb" VALUES (40, 1, 'Old'))"});
  RefuseWithTrigger("AuditComponentID_tb", "UPDATE");
  // With both the insert and the update refused, the component write error follows and the old
  // name stays.
  EXPECT_EQ(Load(xml), (std::vector<std::string>{kComponentWriteError, kFailed}));
  EXPECT_EQ(AuditRows(), (Rows{"C|40|1|Old"}));

  // The update of a stored message's flags is refused.
  audit_test::ResetAuditTables();
  Store({StoredMessage(40, 1, 1, "old", 0)});
  // Only updates touching WriteToAuditLog are refused; the file's SYSTEM 2 makes the load write
  // that flag.
  RefuseWithTrigger("AuditMsg_tb", "UPDATE OF \"WriteToAuditLog\"");
  EXPECT_EQ(Load(xml), (std::vector<std::string>{kMessageWriteError, kFailed}));
  EXPECT_EQ(AuditRows(), (Rows{"M|40|1|1|9|9|old|0|0|0"}));
}

TEST_F(UploadTest, ProgressWindowFramesTheUploadUnlessSilent) {
  const std::string xml =
      Definitions(Source("40", "S", Component("1", "C", Message("1", "a") + Message("2", "b"))) +
                  Source("41", "T", Component("1", "C", Message("1", "c") + Message("2", "d"))));
  using Event = ui::RecordingUi::Event;
  const std::string title = "Uploading Audit Messages. . .";
  ui::RecordingUi recorder;
  Load(xml, &recorder);
  // One activity step per message: four messages raise the bar by 100 / 4 = 25 each, between the
  // window's open and close, followed by the success box.
  EXPECT_EQ(recorder.events,
            (std::vector<Event>{
                {Event::kProgressOpen, title, "", ui::BoxKind::kPlain, 0},
                {Event::kProgressActivity, title, "", ui::BoxKind::kPlain, 25},
                {Event::kProgressActivity, title, "", ui::BoxKind::kPlain, 50},
                {Event::kProgressActivity, title, "", ui::BoxKind::kPlain, 75},
                {Event::kProgressActivity, title, "", ui::BoxKind::kPlain, 100},
                {Event::kProgressClose, title, "", ui::BoxKind::kPlain, 0},
                {Event::kBox, "Msgwright", "Message loading completed successfully.",
                 ui::BoxKind::kInformation, 0},
            }));

  ui::RecordingUi silent;
  // The silent run records no event at all, yet writes all 8 rows: 2 sources, 2 components and 4
  // messages.
  Load(xml, &silent, "-s ");
  EXPECT_TRUE(silent.events.empty());
  EXPECT_EQ(AuditRows().size(), 8u);

  // A silent run that fails still tells so.
  ui::RecordingUi silent_failure;
  EXPECT_EQ(Load("<broken", &silent_failure, "-s "),
            (std::vector<std::string>{kInvalidPointer, kFailed}));
  // Only the two boxes are recorded; there are no progress events.
  EXPECT_EQ(silent_failure.events.size(), 2u);
}

TEST_F(UploadTest, FailuresBeforeTheUploadTouchNothing) {
  ui::RecordingUi recorder;
  ui::ScopedUi scoped(&recorder);
  const OdbcSandbox& sandbox = OdbcSandbox::Get();
  const std::string empty = audit_test::WriteScratchFile("empty.xml", "");
  const std::string missing = sandbox.scratch_dir() + "/missing.xml";
  const std::string good = audit_test::WriteScratchFile("good.xml", Definitions(Source("40", "S")));
  std::filesystem::create_directories(sandbox.scratch_dir() + "/.xml");

  // Each run fails before any write and shows its error box followed by kFailed. The directory
  // named .xml passes as a path but cannot be read, and -u without -p is an invalid command line.
  WinMain(empty + " " + sandbox.dsn());
  WinMain(missing + " " + sandbox.dsn());
  WinMain(sandbox.scratch_dir() + "/.xml " + sandbox.dsn());  // a directory, not a file
  WinMain(good + " no_such_dsn");
  WinMain(good + " " + sandbox.dsn() + " -u me");
  EXPECT_EQ(recorder.Boxes(),
            (std::vector<std::string>{
                "Msgwright: error: Error reading message definition file:  " + empty, kFailed,
                "Msgwright: error: Error reading message definition file:  " + missing, kFailed,
                "Msgwright: error: Error reading message definition file:  " +
                    sandbox.scratch_dir() + "/.xml",
                kFailed, "Msgwright: error: Unable to open database connection.", kFailed,
                "Msgwright: error: Invalid command line\n\nUsage:  msgcatalog.exe <path to "
                "message definition file> <DSN> [-u <UserID>] [-p <Password>]",
                kFailed}));
  // Not even good.xml's source was written, since its DSN could not be opened.
  EXPECT_EQ(AuditRows(), Rows{});
}

}  // namespace

}  // namespace msgcatalog
