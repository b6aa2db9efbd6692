/*
 * CreateConnection calls the factory held in a function-local static when a
 * ScopedConnectionFactory has set one, and otherwise makes an OdbcConnection.
 */
#include "platform/com/connection.h"

#include "platform/com/odbc_connection.h"

namespace com {

namespace {

ScopedConnectionFactory::Factory& InstalledFactory() {
  static ScopedConnectionFactory::Factory factory;
  return factory;
}

}  // namespace

std::unique_ptr<Connection> CreateConnection() {
  if (InstalledFactory()) return InstalledFactory()();
  return std::make_unique<OdbcConnection>();
}

// Scopes nest: each saves the factory it replaces and restores it on destruction, so they must end
// in reverse order.
ScopedConnectionFactory::ScopedConnectionFactory(Factory factory)
    : previous_(std::move(InstalledFactory())) {
  InstalledFactory() = std::move(factory);
}

ScopedConnectionFactory::~ScopedConnectionFactory() {
  InstalledFactory() = std::move(previous_);
}

}  // namespace com
