/*
 * Provides the tests' data source and a side channel into it. The constructor either adopts a
 * source named by the environment or writes private ODBC configuration files and points unixODBC
 * at them. Exec, ExecFile and Rows all go through one static Session that connects with the
 * source's configured login. Its statements run in autocommit, so they are visible to, and do not
 * wait on, the connection under test.
 */
#include "platform/com/tests/odbc_sandbox.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/win/tests/scratch.h"

// The process environment, which ChildEnvironment copies; after the constructor it includes
// ODBCSYSINI and ODBCINI.
extern char** environ;

namespace com::testing {

namespace {

// An unset variable and an empty one both give "". An empty EDI_TEST_DSN therefore selects the
// private SQLite source.
std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Turns a failed write into an exception, so the sandbox is never left half configured.
void WriteFile(const std::string& path, const std::string& text) {
  if (!win_test::WriteFile(path, text)) throw std::runtime_error("cannot write " + path);
}

// Diagnostic records are numbered from 1, and SQLGetDiagRec fails past the last one. Each record
// becomes a line of "STATE message".
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1];
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; SQL_SUCCEEDED(
           SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length));
       ++i) {
    text += reinterpret_cast<char*>(state);
    text += ' ';
    text += reinterpret_cast<char*>(message);
    text += '\n';
  }
  return text;
}

// One connection through the data source's configured login, closed when it goes.
class Session {
 public:
  // No user or password is passed, so the driver uses the login configured for the source. A
  // failure is recorded against the current test, and connected_ stays false, so Run then yields
  // no rows.
  explicit Session(const std::string& dsn) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string name = dsn;
    const SQLRETURN rc =
        SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS, nullptr, 0, nullptr, 0);
    if (!SQL_SUCCEEDED(rc)) {
      ADD_FAILURE() << "cannot open " << dsn << ": " << Diagnostics(SQL_HANDLE_DBC, dbc_);
      return;
    }
    connected_ = true;
  }
  // The handles are freed even after a failed connect, but only a live connection is disconnected.
  ~Session() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `sql`; the rows it yields, if any, as "a|b|c" texts.
  std::vector<std::string> Run(std::string_view sql) {
    std::vector<std::string> rows;
    if (!connected_) return rows;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    std::string text(sql);
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    // SQL_NO_DATA is what an UPDATE or DELETE that matched no row may return, so it is not a
    // failure.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      ADD_FAILURE() << "statement failed: " << sql << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt);
    } else {
      SQLSMALLINT columns = 0;
      // Statements without a result set report zero columns, and the fetch loop is skipped.
      SQLNumResultCols(stmt, &columns);
      while (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
        std::string row;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          if (c > 1) row += '|';
          std::string value;
          char buffer[1024];
          SQLLEN indicator = 0;
          SQLRETURN got;
          // Long values arrive in pieces. For a 2500-byte text, the calls report 2500, 1477 and
          // 454 remaining. The first two append 1023 bytes each (the buffer minus its terminator),
          // and the third appends 454 and returns SQL_SUCCESS.
          while (SQL_SUCCEEDED(
              got = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator))) {
            if (indicator == SQL_NULL_DATA) {
              value = "NULL";
              break;
            }
            // SQL_NO_TOTAL means the driver does not know the remaining length, so the piece is
            // taken as a full buffer.
            const bool truncated =
                indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer);
            value.append(buffer, truncated ? sizeof buffer - 1 : static_cast<size_t>(indicator));
            if (got == SQL_SUCCESS) break;
          }
          row += value;
        }
        rows.push_back(row);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

}  // namespace

// A function-local static is built once, on the first call, and is destroyed at exit together with
// its scratch directory.
OdbcSandbox& OdbcSandbox::Get() {
  static OdbcSandbox sandbox;
  return sandbox;
}

OdbcSandbox::OdbcSandbox() : scratch_(std::make_unique<win_test::ScratchDir>()) {
  if (scratch_->path().empty()) throw std::runtime_error("no scratch directory");
  scratch_dir_ = scratch_->path();

  // A named source is used as configured by whoever set the variable. No files are written and no
  // ODBC variables are changed.
  dsn_ = Getenv("EDI_TEST_DSN");
  if (!dsn_.empty()) {
    kind_ = Getenv("EDI_TEST_DSN_KIND");
    user_ = Getenv("EDI_TEST_DSN_USER");
    password_ = Getenv("EDI_TEST_DSN_PASSWORD");
    return;
  }
  dsn_ = "sandbox";
  kind_ = "sqlite";
  // The driver is named without a path; unixODBC finds it in its own driver directory.
  WriteFile(scratch_dir_ + "/odbcinst.ini", "[SQLite3]\nDriver=libsqlite3odbc.so\n");
  // Durability is not under test; without syncs a test's few hundred statements stay fast.
  WriteFile(scratch_dir_ + "/odbc.ini", "[sandbox]\nDriver=SQLite3\nDatabase=" + scratch_dir_ +
                                            "/sandbox.db\nSyncPragma=OFF\nTimeout=10000\n");
  // Overwrite is on, so any configuration the calling environment names is replaced. This must
  // happen before the first connection of the process.
  setenv("ODBCSYSINI", scratch_dir_.c_str(), 1);
  setenv("ODBCINI", (scratch_dir_ + "/odbc.ini").c_str(), 1);
}

OdbcSandbox::~OdbcSandbox() = default;

// Copies the whole current environment, so a child inherits the same ODBCSYSINI and ODBCINI, or
// the variables naming an external source.
std::vector<std::string> OdbcSandbox::ChildEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// One connection for all of the sandbox's own statements; each statement is done (its handle
// freed, autocommit) before the next, so it holds no lock while the code under test runs.
Session& SharedSession(const std::string& dsn) {
  // Built on the first call with that call's name. Later names are ignored, which holds because
  // the only sandbox always passes its own dsn_.
  static Session session(dsn);
  return session;
}

void OdbcSandbox::Exec(std::string_view sql) const {
  SharedSession(dsn_).Run(sql);
}

// A line starting "--" is skipped, and other lines accumulate until one contains ";". The text up
// to the last ";" then runs as one statement. A final statement without ";" is never run.
void OdbcSandbox::ExecFile(const std::string& path) const {
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return;
  }
  std::string statement;
  std::string line;
  Session& session = SharedSession(dsn_);
  while (std::getline(in, line)) {
    if (line.starts_with("--")) continue;
    statement += line;
    statement += '\n';
    if (line.find(';') != std::string::npos) {
      session.Run(statement.substr(0, statement.rfind(';')));
      statement.clear();
    }
  }
}

// This session commits its own statements. It sees another connection's changes only once they are
// committed, which is what the tests rely on.
std::vector<std::string> OdbcSandbox::Rows(std::string_view sql) const {
  return SharedSession(dsn_).Run(sql);
}

}  // namespace com::testing
