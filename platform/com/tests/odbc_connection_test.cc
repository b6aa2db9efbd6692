/*
 * Tests OdbcConnection against the sandbox data source. Each fixture test recreates Probe_tb
 * through the sandbox's own session and then opens a connection with the sandbox login. Results
 * are read back through that separate session, which sees only what the tested connection has
 * committed. The last test has no fixture and exercises a connection that never opened.
 */
#include "platform/com/odbc_connection.h"

#include <gtest/gtest.h>

#include "platform/com/tests/odbc_sandbox.h"

namespace {

using com::testing::OdbcSandbox;

class OdbcConnectionTest : public ::testing::Test {
 protected:
  // The sandbox statements commit at once, so each test starts with an empty table before its own
  // connection opens. A failed Open ends the test here, with the driver's account attached.
  void SetUp() override {
    sandbox_.Exec("DROP TABLE IF EXISTS \"Probe_tb\"");
    sandbox_.Exec("CREATE TABLE \"Probe_tb\" (\"Id\" INTEGER NOT NULL PRIMARY KEY, \"Txt\" TEXT)");
    ASSERT_EQ(connection_.Open("DSN=" + sandbox_.dsn(), sandbox_.user(), sandbox_.password()),
              com::S_OK)
        << connection_.last_error();
  }

  // The braced lists of the tests become a vector, which converts to the span that Execute takes;
  // an empty list binds no parameter.
  com::HRESULT Exec(std::string_view sql, std::vector<std::string_view> values, long* rows) {
    return connection_.Execute(sql, values, rows);
  }

  // Declared before connection_, so the sandbox, and on first use its ODBC configuration, exists
  // before any Open.
  const OdbcSandbox& sandbox_ = OdbcSandbox::Get();
  com::OdbcConnection connection_;
};

// If the hostile text were spliced into the SQL, it would close the statement and drop the table.
// The read-back shows it stored as-is and the table still there. The empty value reads back as
// "3|", an empty text rather than NULL, which Rows would print as "NULL".
TEST_F(OdbcConnectionTest, ValuesAreBoundNeverSpliced) {
  const std::string hostile = "x'); DROP TABLE \"Probe_tb\"; --";
  const std::string utf8 =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x82\xAC \"?\"";
  // The -7 sentinel shows that Execute writes the row count rather than leaving the caller's
  // value.
  long rows = -7;
  EXPECT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"1", hostile}, &rows),
            com::S_OK)
      << connection_.last_error();
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"2", utf8}, &rows),
            com::S_OK);
  EXPECT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"3", ""}, &rows),
            com::S_OK);
  ASSERT_EQ(connection_.Commit(), com::S_OK) << connection_.last_error();
  EXPECT_EQ(sandbox_.Rows("SELECT \"Id\", \"Txt\" FROM \"Probe_tb\" ORDER BY \"Id\""),
            (std::vector<std::string>{"1|" + hostile, "2|" + utf8, "3|"}));
}

TEST_F(OdbcConnectionTest, RowsAffectedAndNoRowIsNotAFailure) {
  long rows = -7;
  ASSERT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"1", "a"}, &rows),
            com::S_OK);
  ASSERT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"2", "b"}, &rows),
            com::S_OK);
  // Id 99 matches no row, so the driver may answer SQL_NO_DATA. Execute treats that as success and
  // leaves the 0 it stored on entry.
  EXPECT_EQ(Exec("UPDATE \"Probe_tb\" SET \"Txt\" = ? WHERE \"Id\" = ?", {"z", "99"}, &rows),
            com::S_OK);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(Exec("UPDATE \"Probe_tb\" SET \"Txt\" = ? WHERE \"Id\" = ?", {"z", "2"}, &rows),
            com::S_OK);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Exec("DELETE FROM \"Probe_tb\" WHERE \"Id\" > ?", {"5"}, &rows), com::S_OK);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(Exec("DELETE FROM \"Probe_tb\"", {}, &rows), com::S_OK);
  EXPECT_EQ(rows, 2);
}

// Execute zeroes the row count on entry, so a failed statement reports 0 rows. last_error then
// holds the driver's diagnostic records.
TEST_F(OdbcConnectionTest, RefusedStatementFailsWithTheDriversAccount) {
  long rows = -7;
  ASSERT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"1", "a"}, &rows),
            com::S_OK);
  EXPECT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"1", "b"}, &rows),
            com::E_FAIL);
  EXPECT_EQ(rows, 0);
  EXPECT_NE(connection_.last_error(), "");
  EXPECT_EQ(Exec("SELECT nonsense FROM", {}, &rows), com::E_FAIL);
  // The connection stays usable once the transaction is rolled back.
  ASSERT_EQ(connection_.Rollback(), com::S_OK) << connection_.last_error();
  // Id 1 is free again because the rollback removed the "a" row as well, since it was in the same
  // transaction as the failures. That is why the final contents are only "c".
  EXPECT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"1", "c"}, &rows),
            com::S_OK);
  ASSERT_EQ(connection_.Commit(), com::S_OK) << connection_.last_error();
  EXPECT_EQ(sandbox_.Rows("SELECT \"Txt\" FROM \"Probe_tb\""), std::vector<std::string>{"c"});
}

TEST_F(OdbcConnectionTest, StatementsTakeEffectTogetherAtCommit) {
  long rows = -7;
  ASSERT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"1", "a"}, &rows),
            com::S_OK);
  ASSERT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"2", "b"}, &rows),
            com::S_OK);
  ASSERT_EQ(connection_.Rollback(), com::S_OK);
  // The rollback removed both uncommitted inserts, so the sandbox session counts none.
  EXPECT_EQ(sandbox_.Rows("SELECT COUNT(*) FROM \"Probe_tb\""), std::vector<std::string>{"0"});

  ASSERT_EQ(Exec("INSERT INTO \"Probe_tb\" (\"Id\", \"Txt\") VALUES (?, ?)", {"3", "c"}, &rows),
            com::S_OK);
  ASSERT_EQ(connection_.Commit(), com::S_OK) << connection_.last_error();
  EXPECT_EQ(sandbox_.Rows("SELECT \"Id\" FROM \"Probe_tb\""), std::vector<std::string>{"3"});

  // What is not committed when the connection goes is undone.
  {
    // Opens a second connection with its own transaction. Leaving the block destroys it, and its
    // Close rolls back the delete.
    com::OdbcConnection other;
    ASSERT_EQ(other.Open("DSN=" + sandbox_.dsn(), sandbox_.user(), sandbox_.password()), com::S_OK);
    ASSERT_EQ(other.Execute("DELETE FROM \"Probe_tb\"", {}, &rows), com::S_OK);
    // The count of 1 shows the delete saw row 3 inside its own transaction. The check after the
    // block shows that the row survived.
    EXPECT_EQ(rows, 1);
  }
  EXPECT_EQ(sandbox_.Rows("SELECT \"Id\" FROM \"Probe_tb\""), std::vector<std::string>{"3"});
}

TEST(OdbcConnection, OpenFailsForUnknownSourcesAndOtherStrings) {
  (void)OdbcSandbox::Get();  // a private configuration, so no system-wide source can answer
  com::OdbcConnection connection;
  EXPECT_EQ(connection.Open("DSN=no_such_source", "", ""), com::E_FAIL);
  EXPECT_NE(connection.last_error(), "");
  // The password must not be echoed into the error text that callers may log.
  EXPECT_EQ(connection.Open("DSN=no_such_source", "someone", "hunter2-secret"), com::E_FAIL);
  EXPECT_EQ(connection.last_error().find("hunter2-secret"), std::string::npos);
  // Without the "DSN=" prefix, Open refuses before allocating any handle.
  EXPECT_EQ(connection.Open("Driver=x;Database=y", "", ""), com::E_INVALIDARG);
  // A name with attribute syntax in it is a name, not further attributes.
  EXPECT_EQ(connection.Open("DSN=" + OdbcSandbox::Get().dsn() + ";Database=/tmp/other.db", "", ""),
            com::E_FAIL);
  long rows = 0;
  // Every Open above failed, so the connection is not open and all three calls fail without
  // reaching the driver.
  EXPECT_EQ(connection.Execute("DELETE FROM x", {}, &rows), com::E_FAIL);
  EXPECT_EQ(connection.Commit(), com::E_FAIL);
  EXPECT_EQ(connection.Rollback(), com::E_FAIL);
}

}  // namespace
