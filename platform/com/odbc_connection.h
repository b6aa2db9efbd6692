// Connection over unixODBC: SQLConnect by data source name, SQLExecDirect with every value a
// bound SQL_C_CHAR parameter, autocommit off so that the statements between two ends of a
// transaction (SQLEndTran) take effect together.
#pragma once

#include <sql.h>

#include "platform/com/connection.h"

namespace com {

class OdbcConnection : public Connection {
 public:
  OdbcConnection() = default;
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  HRESULT Open(std::string_view connection_string, std::string_view user_id,
               std::string_view password) override;
  HRESULT Execute(std::string_view sql, std::span<const std::string_view> values,
                  long* rows_affected) override;
  HRESULT Commit() override;
  HRESULT Rollback() override;
  const std::string& last_error() const override { return last_error_; }

 private:
  // Rolls back what is not committed and disconnects.
  void Close();
  HRESULT EndTransaction(SQLSMALLINT completion, const char* operation);
  // Keeps the diagnostic records of `handle` in last_error_, prefixed by `operation`.
  void KeepDiagnostics(const char* operation, SQLSMALLINT handle_type, SQLHANDLE handle);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool is_connected_ = false;
  std::string last_error_;
};

}  // namespace com
