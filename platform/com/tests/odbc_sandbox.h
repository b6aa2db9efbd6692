// The data source the tests of one process write to. By default it is a SQLite database in a
// private temporary directory, with its own odbcinst.ini and odbc.ini that unixODBC is pointed at
// through ODBCSYSINI and ODBCINI before the first connection (it reads them once per process).
// When EDI_TEST_DSN is set, the data source it names is used instead, configured by whoever set
// it (the PostgreSQL end-to-end script), with EDI_TEST_DSN_KIND, EDI_TEST_DSN_USER and
// EDI_TEST_DSN_PASSWORD beside it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win_test {
class ScratchDir;
}

namespace com::testing {

class OdbcSandbox {
 public:
  // The one sandbox of this process, set up on first use.
  static OdbcSandbox& Get();

  const std::string& dsn() const { return dsn_; }
  // "sqlite" or "postgresql".
  const std::string& kind() const { return kind_; }
  // A login the data source accepts, for runs that give one explicitly; empty for SQLite.
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // A directory for the test's own files, removed when the process ends.
  const std::string& scratch_dir() const { return scratch_dir_; }

  // The environment a child process needs to reach the same data source.
  std::vector<std::string> ChildEnvironment() const;

  // Runs `sql` through the data source's own login; a failure fails the current test.
  void Exec(std::string_view sql) const;
  // Runs each statement of a DDL file (statements end with ";", lines starting "--" are
  // comments).
  void ExecFile(const std::string& path) const;
  // The rows of a query, each as its columns joined by "|", NULL as "NULL".
  std::vector<std::string> Rows(std::string_view sql) const;

  ~OdbcSandbox();

 private:
  OdbcSandbox();

  std::string dsn_;
  std::string kind_;
  std::string user_;
  std::string password_;
  std::unique_ptr<win_test::ScratchDir> scratch_;
  std::string scratch_dir_;
};

}  // namespace com::testing
