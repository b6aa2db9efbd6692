// The database connection the loader writes through: open a data source by name, run one
// statement at a time with bound values inside one transaction, then commit or roll it back.
// One thread per connection.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/com_error.h"

namespace com {

class Connection {
 public:
  virtual ~Connection() = default;

  // Opens the data source that `connection_string` names as "DSN=<name>"; the name is taken
  // whole, so nothing in it can add connection attributes. An empty `user_id` means the data
  // source's own configured login (the password is then not used either). E_FAIL when the
  // data source cannot be opened or cannot hold a transaction, E_INVALIDARG for a string of
  // another form.
  virtual HRESULT Open(std::string_view connection_string, std::string_view user_id,
                       std::string_view password) = 0;

  // Runs `sql` inside the connection's transaction, which the first statement after Open,
  // Commit or Rollback begins. Each "?" in it takes the value of the same position in `values`,
  // bound as text for the data source to convert to its column's type. *rows_affected receives
  // the rows an INSERT, UPDATE or DELETE touched (0 for one that touched none, which is not a
  // failure; -1 when the data source cannot tell). E_FAIL when the data source refuses the
  // statement; what a refused statement leaves of the transaction is the data source's (a
  // server may refuse every further statement until Rollback).
  virtual HRESULT Execute(std::string_view sql, std::span<const std::string_view> values,
                          long* rows_affected) = 0;

  // Makes every statement since the transaction began take effect at once; E_FAIL when the data
  // source refuses, and then none of them has.
  virtual HRESULT Commit() = 0;
  // Undoes every statement since the transaction began. Closing or destroying the connection
  // does the same with what is not committed.
  virtual HRESULT Rollback() = 0;

  // The data source's account of the last failure, for traces and tests. Never holds a
  // password.
  virtual const std::string& last_error() const = 0;
};

// Creates the connection object: the ODBC one unless a ScopedConnectionFactory is installed.
std::unique_ptr<Connection> CreateConnection();

// Makes CreateConnection() use `factory` for its lifetime; for harnesses that run the loader
// without a database.
class ScopedConnectionFactory {
 public:
  using Factory = std::function<std::unique_ptr<Connection>()>;
  explicit ScopedConnectionFactory(Factory factory);
  ~ScopedConnectionFactory();
  ScopedConnectionFactory(const ScopedConnectionFactory&) = delete;
  ScopedConnectionFactory& operator=(const ScopedConnectionFactory&) = delete;

 private:
  Factory previous_;
};

}  // namespace com
