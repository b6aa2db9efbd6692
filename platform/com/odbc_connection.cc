#include "platform/com/odbc_connection.h"

#include <sqlext.h>

#include <string>
#include <vector>

namespace com {

namespace {

constexpr std::string_view kDsnPrefix = "DSN=";

// Frees a statement handle on every way out of Execute.
class Statement {
 public:
  explicit Statement(SQLHSTMT handle) : handle_(handle) {}
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_;
};

SQLCHAR* AsSqlChar(const char* text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

}  // namespace

OdbcConnection::~OdbcConnection() {
  Close();
}

void OdbcConnection::Close() {
  if (is_connected_) {
    // A driver may refuse to disconnect while a transaction is open, and none may commit it.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
  }
  is_connected_ = false;
  if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  env_ = SQL_NULL_HENV;
}

void OdbcConnection::KeepDiagnostics(const char* operation, SQLSMALLINT handle_type,
                                     SQLHANDLE handle) {
  last_error_ = operation;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handle_type, handle, record, state, &native, message,
                                       sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    last_error_ += record == 1 ? ": " : "; ";
    last_error_ += reinterpret_cast<const char*>(state);
    last_error_ += ' ';
    last_error_ += reinterpret_cast<const char*>(message);
  }
}

HRESULT OdbcConnection::Open(std::string_view connection_string, std::string_view user_id,
                             std::string_view password) {
  Close();
  last_error_.clear();
  if (!connection_string.starts_with(kDsnPrefix)) {
    last_error_ = "open: the connection string does not name a data source";
    return E_INVALIDARG;
  }
  const std::string dsn(connection_string.substr(kDsnPrefix.size()));
  const std::string user(user_id);
  const std::string secret(password);

  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    last_error_ = "open: no ODBC environment";
    return E_FAIL;
  }
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    KeepDiagnostics("open", SQL_HANDLE_ENV, env_);
    Close();
    return E_FAIL;
  }
  // Without a user ID the driver falls back on the login configured for the data source.
  const bool has_login = !user.empty();
  const SQLRETURN rc =
      SQLConnect(dbc_, AsSqlChar(dsn.c_str()), SQL_NTS,
                 has_login ? AsSqlChar(user.c_str()) : nullptr, has_login ? SQL_NTS : 0,
                 has_login ? AsSqlChar(secret.c_str()) : nullptr, has_login ? SQL_NTS : 0);
  if (!SQL_SUCCEEDED(rc)) {
    KeepDiagnostics("open", SQL_HANDLE_DBC, dbc_);
    Close();
    return E_FAIL;
  }
  is_connected_ = true;
  // Without a transaction a run that fails half-way would leave half its rows behind.
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                       SQL_IS_UINTEGER))) {
    KeepDiagnostics("open", SQL_HANDLE_DBC, dbc_);
    Close();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT OdbcConnection::Commit() {
  return EndTransaction(SQL_COMMIT, "commit");
}

HRESULT OdbcConnection::Rollback() {
  return EndTransaction(SQL_ROLLBACK, "rollback");
}

HRESULT OdbcConnection::EndTransaction(SQLSMALLINT completion, const char* operation) {
  last_error_.clear();
  if (!is_connected_) {
    last_error_ = std::string(operation) + ": the connection is not open";
    return E_FAIL;
  }
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion))) {
    KeepDiagnostics(operation, SQL_HANDLE_DBC, dbc_);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT OdbcConnection::Execute(std::string_view sql, std::span<const std::string_view> values,
                                long* rows_affected) {
  *rows_affected = 0;
  last_error_.clear();
  if (!is_connected_) {
    last_error_ = "execute: the connection is not open";
    return E_FAIL;
  }
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle))) {
    KeepDiagnostics("execute", SQL_HANDLE_DBC, dbc_);
    return E_FAIL;
  }
  Statement statement(handle);

  // The driver reads the values and their lengths when the statement runs, so both stay put
  // until SQLExecDirect returns. The last parameter is bound first: drivers grow their array of
  // bindings to the highest number bound so far, one reallocation and copy per call when bound
  // in order, which for a statement of a thousand parameters costs more than running it.
  std::vector<SQLLEN> lengths(values.size());
  for (std::size_t i = values.size(); i-- > 0;) {
    lengths[i] = static_cast<SQLLEN>(values[i].size());
    const SQLULEN column_size = values[i].empty() ? 1 : values[i].size();
    const SQLRETURN rc = SQLBindParameter(
        statement.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
        column_size, 0, const_cast<char*>(values[i].data()), lengths[i], &lengths[i]);
    if (!SQL_SUCCEEDED(rc)) {
      KeepDiagnostics("bind", SQL_HANDLE_STMT, statement.get());
      return E_FAIL;
    }
  }

  const std::string text(sql);
  const SQLRETURN rc = SQLExecDirect(statement.get(), AsSqlChar(text.c_str()), SQL_NTS);
  if (rc == SQL_NO_DATA) return S_OK;  // an UPDATE or DELETE that touched no row
  if (!SQL_SUCCEEDED(rc)) {
    KeepDiagnostics("execute", SQL_HANDLE_STMT, statement.get());
    return E_FAIL;
  }
  SQLLEN count = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(statement.get(), &count))) count = -1;
  *rows_affected = static_cast<long>(count);
  return S_OK;
}

}  // namespace com
