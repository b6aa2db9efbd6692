#include "audit_loader/message_batch.h"

#include <string_view>

namespace msgcatalog {

namespace {

constexpr std::string_view kInsert =
    R"(INSERT INTO "AuditMsg_tb" ("SourceID", "ComponentID", "MsgID", "Severity", )"
    R"("AuditMsgType", "MsgText", "SystemMsg", "WriteToAuditLog", "WriteToEventLog") VALUES )";
constexpr std::string_view kRowPlaceholders = "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Insert, else update, as one statement, which both SQLite and PostgreSQL take: a refused
// insert would abort a PostgreSQL transaction. The flags follow the update of a stored row
// that only touches them where its system flag, as just written, is greater than 1.
constexpr std::string_view kOnExistingRow =
    R"( ON CONFLICT ("SourceID", "ComponentID", "MsgID") DO UPDATE SET )"
    R"("MsgText" = excluded."MsgText", "Severity" = excluded."Severity", )"
    R"("AuditMsgType" = excluded."AuditMsgType", "SystemMsg" = excluded."SystemMsg", )"
    R"("WriteToAuditLog" = CASE WHEN excluded."SystemMsg" > 1 )"
    R"(THEN excluded."WriteToAuditLog" ELSE "AuditMsg_tb"."WriteToAuditLog" END, )"
    R"("WriteToEventLog" = CASE WHEN excluded."SystemMsg" > 1 )"
    R"(THEN excluded."WriteToEventLog" ELSE "AuditMsg_tb"."WriteToEventLog" END)";

}  // namespace

void MessageBatch::Add(std::int32_t id, Row row) {
  ids_.insert(id);
  for (std::string& value : row) values_.push_back(std::move(value));
}

com::HRESULT MessageBatch::Write(com::Connection& connection) {
  const std::size_t rows = ids_.size();
  if (rows == 0) return com::S_OK;
  std::string sql(kInsert);
  sql.reserve(kInsert.size() + rows * (kRowPlaceholders.size() + 2) + kOnExistingRow.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += kRowPlaceholders;
  }
  sql += kOnExistingRow;
  const std::vector<std::string_view> values(values_.begin(), values_.end());
  long rows_affected = 0;
  const com::HRESULT hr = connection.Execute(sql, values, &rows_affected);
  values_.clear();
  ids_.clear();
  return hr;
}

}  // namespace msgcatalog
