// The rows of AuditMsg_tb that the MESSAGE elements of one component give, written many to a
// statement: a statement per message would cost a round trip each on a database server.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/com/connection.h"

namespace msgcatalog {

class MessageBatch {
 public:
  // Rows per statement: nine bound values each, far inside every data source's limit on
  // parameters (SQLite 32766, PostgreSQL 65535), and enough to pay a round trip once for many
  // messages.
  static constexpr std::size_t kMaxRows = 100;

  // The nine values of a row in the order of the insert's columns: source ID, component ID,
  // ID, SEVERITY, TYPE, MESSAGETEXT, SYSTEM, WRITETOAUDIT, WRITETOEVENT, each the text that
  // stands in the file.
  using Row = std::array<std::string, 9>;

  bool full() const { return ids_.size() >= kMaxRows; }
  // Whether a row with this message ID waits. One statement may not touch a row twice, so such
  // a message waits until the batch is written.
  bool Holds(std::int32_t id) const { return ids_.contains(id); }
  // Precondition: !full() and !Holds(id); every row of a batch has the same source and
  // component IDs.
  void Add(std::int32_t id, Row row);

  // Writes the waiting rows in one statement, in the order they were added, and empties the
  // batch whatever the outcome; nothing to write is no failure. Each row is inserted, or, when its
  // row exists, updated: text, severity, type and system flag always, the two log flags only when
  // the new system flag is greater than 1.
  com::HRESULT Write(com::Connection& connection);

 private:
  std::vector<std::string> values_;  // the rows' values one after the other
  std::unordered_set<std::int32_t> ids_;
};

}  // namespace msgcatalog
