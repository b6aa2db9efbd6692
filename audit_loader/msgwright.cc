#include "audit_loader/msgwright.h"

#include <fcntl.h>

#include <climits>
#include <cstdint>
#include <string_view>

#include "audit_loader/kept_ids.h"
#include "platform/files/file_io.h"
#include "platform/ui/ui.h"

namespace msgcatalog {

using com::E_POINTER;
using com::Failed;
using com::HRESULT;

namespace {

// Table and column names are quoted identifiers; every value is a bound parameter.
constexpr std::string_view kSourceInsert =
    R"(INSERT INTO "AuditSourceID_tb" ("SourceID", "SourceIDName") VALUES (?, ?))";
constexpr std::string_view kSourceUpdate =
    R"(UPDATE "AuditSourceID_tb" SET "SourceIDName" = ? WHERE "SourceID" = ?)";
constexpr std::string_view kComponentInsert =
    R"(INSERT INTO "AuditComponentID_tb" ("SourceID", "ComponentID", "ComponentIDName") )"
    R"(VALUES (?, ?, ?))";
constexpr std::string_view kComponentUpdate =
    R"(UPDATE "AuditComponentID_tb" SET "ComponentIDName" = ? )"
    R"(WHERE "SourceID" = ? AND "ComponentID" = ?)";
// Around the insert of a source or component row.
constexpr std::string_view kSavepoint = R"(SAVEPOINT "msgcatalog_row")";
constexpr std::string_view kRollbackToSavepoint = R"(ROLLBACK TO SAVEPOINT "msgcatalog_row")";
constexpr std::string_view kReleaseSavepoint = R"(RELEASE SAVEPOINT "msgcatalog_row")";
// Run only for a message that lacks a log flag: its insert fails, and its stored row gets the
// text, severity, type and system flag before the missing flag stops the load.
constexpr std::string_view kMessageFirstUpdate =
    R"(UPDATE "AuditMsg_tb" SET "MsgText" = ?, "Severity" = ?, "AuditMsgType" = ?, )"
    R"("SystemMsg" = ? WHERE "SourceID" = ? AND "ComponentID" = ? AND "MsgID" = ?)";
// One of StaleMessageConditions follows; the loader writes those integers itself.
constexpr std::string_view kStaleMessageRemoval =
    R"(DELETE FROM "AuditMsg_tb" WHERE "SourceID" = ? AND "ComponentID" = ?)";

constexpr char kSourceTable[] = "AuditSourceID_tb";
constexpr char kComponentTable[] = "AuditComponentID_tb";
constexpr char kMessageTable[] = "AuditMsg_tb";

void ShowError(std::string_view text) {
  ui::Current().MessageBox(kCaption, text, ui::BoxKind::kError);
}

void ShowComError(HRESULT hr) {
  ShowError(
      "COM error encountered - The message definition file may be invalid.\n\n"
      "Error Message:  " +
      com::ComError(hr).ErrorMessage());
}

void ShowWriteError(const char* table) {
  ShowError(std::string("Error writing to the database (") + table + ").");
}

// The text of a named child; empty for a missing one, which the caller checks for itself.
std::string TextOf(const std::optional<com::XmlElement>& child) {
  return child ? child->text() : std::string();
}

// Reads the whole file at `path` into `bytes`. False when it cannot be opened, is not a
// regular file, is empty, is too large for the parser, or cannot be read to its end.
bool ReadWholeFile(const char* path, std::string* bytes) {
  // A FIFO named by mistake must not hang the open: only a regular file opens.
  platform::File file;
  std::uint64_t size = 0;
  if (!platform::OpenFile(path, O_RDONLY, &file).ok() || !platform::FileSize(file, &size).ok() ||
      size == 0 || size >= INT_MAX) {
    return false;
  }
  bytes->resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  // Fewer bytes than the size: the file shrank under us.
  return platform::ReadFull(file, bytes->data(), bytes->size(), &got).ok() && got == size;
}

// The MESSAGE elements the upload will visit: those of the COMPONENTs of the SOURCEs directly
// below the root.
std::size_t CountMessages(const com::XmlElement& root) {
  std::size_t count = 0;
  const auto walk = [](const com::XmlElement& parent, const char* tag, auto&& visit) {
    const com::XmlElementCollection items = parent.children();
    for (std::size_t i = 0; i < items.length(); ++i) {
      if (items.item(i).tag_name() == tag) visit(items.item(i));
    }
  };
  walk(root, "SOURCE", [&](const com::XmlElement& source) {
    walk(source, "COMPONENT", [&](const com::XmlElement& component) {
      walk(component, "MESSAGE", [&](const com::XmlElement&) { ++count; });
    });
  });
  return count;
}

}  // namespace

CMsgwright::CMsgwright() = default;

CMsgwright::~CMsgwright() {
  m_document.reset();
  m_connection.reset();
}

bool CMsgwright::LoadDefinitionFile() {
  std::string content;
  if (m_definitionPath == nullptr || !ReadWholeFile(m_definitionPath, &content)) return false;
  m_document = std::make_unique<com::XmlDocument>();
  // Content that does not parse is found out by the upload: the document then has no root.
  (void)m_document->Load(content);
  return true;
}

bool CMsgwright::UploadMessages() {
  m_connection = com::CreateConnection();
  if (!m_connection || Failed(m_connection->Open(m_connectionString, m_userId, m_password))) {
    ShowError("Unable to open database connection.");
    return false;
  }
  const std::optional<com::XmlElement> root =
      m_document ? m_document->root() : std::optional<com::XmlElement>();
  if (!root) {
    ShowComError(E_POINTER);
    return false;
  }
  m_messagesTotal = CountMessages(*root);
  m_messagesDone = 0;
  const com::XmlElementCollection items = root->children();
  for (std::size_t i = 0; i < items.length(); ++i) {
    const com::XmlElement& item = items.item(i);
    if (item.tag_name() == "SOURCE" && !UploadSource(item)) {
      // Best effort: a connection that is gone has nothing left to undo.
      (void)m_connection->Rollback();
      return false;
    }
  }
  const HRESULT hr = m_connection->Commit();
  if (Failed(hr)) {
    ShowComError(hr);
    (void)m_connection->Rollback();
    return false;
  }
  return true;
}

bool CMsgwright::WriteNamedRow(const com::XmlElementCollection& items,
                               std::span<const std::string_view> parent_ids,
                               std::string_view insert_sql, std::string_view update_sql,
                               const char* table, std::string* code_text) {
  const std::optional<com::XmlElement> name = items.item("NAME");
  const std::optional<com::XmlElement> code = items.item("CODE");
  const std::string name_text = TextOf(name);
  *code_text = TextOf(code);
  // A missing child fails the insert step, and the update step that follows reports it.
  if (!name || !code) {
    ShowComError(E_POINTER);
    return false;
  }

  // Update first, then insert where no row matched: a refused insert would abort the whole
  // transaction on PostgreSQL, and in this order no statement is expected to fail. The outcome
  // is that of the insert, refused for an existing row, and the update that follows it.
  std::vector<std::string_view> update_values = {name_text};
  update_values.insert(update_values.end(), parent_ids.begin(), parent_ids.end());
  update_values.push_back(*code_text);
  const auto update = [&](long* rows) {
    return !Failed(m_connection->Execute(update_sql, update_values, rows));
  };
  std::vector<std::string_view> insert_values(parent_ids.begin(), parent_ids.end());
  insert_values.push_back(*code_text);
  insert_values.push_back(name_text);
  const auto run = [&](std::string_view sql) {
    long rows = 0;
    return !Failed(m_connection->Execute(sql, {}, &rows));
  };

  long rows = 0;
  bool ok = update(&rows);
  // A data source that cannot count (-1) gets the insert too, which fails for a stored row.
  if (ok && rows <= 0) {
    // A run at the same time may insert the row first, and this insert then fails: rolled back
    // to before it, the update finds that row. An insert refused for another reason fails as
    // its update would have found no row.
    ok = run(kSavepoint);
    if (ok && Failed(m_connection->Execute(insert_sql, insert_values, &rows))) {
      ok = run(kRollbackToSavepoint) && update(&rows) && rows > 0;
    }
    ok = ok && run(kReleaseSavepoint);
  }
  if (!ok) ShowWriteError(table);
  return ok;
}

bool CMsgwright::UploadSource(const com::XmlElement& source) {
  const com::XmlElementCollection items = source.children();
  std::string code_text;
  if (!WriteNamedRow(items, {}, kSourceInsert, kSourceUpdate, kSourceTable, &code_text))
    return false;
  for (std::size_t i = 0; i < items.length(); ++i) {
    const com::XmlElement& item = items.item(i);
    // The code is handed down whole.
    if (item.tag_name() == "COMPONENT" && !UploadComponent(item, code_text)) return false;
  }
  return true;
}

bool CMsgwright::UploadComponent(const com::XmlElement& component, const std::string& source_id) {
  const com::XmlElementCollection items = component.children();
  const std::string_view parent_ids[] = {source_id};
  std::string code_text;
  if (!WriteNamedRow(items, parent_ids, kComponentInsert, kComponentUpdate, kComponentTable,
                     &code_text))
    return false;

  m_messageIds.clear();
  for (std::size_t i = 0; i < items.length(); ++i) {
    const com::XmlElement& item = items.item(i);
    if (item.tag_name() == "MESSAGE" && !UploadMessage(item, source_id, code_text)) return false;
  }
  if (!WritePendingMessages()) return false;

  // Only after every message of the component is stored.
  const std::string_view values[] = {source_id, code_text};
  for (const std::string& condition : StaleMessageConditions(m_messageIds)) {
    long rows = 0;
    const HRESULT hr =
        m_connection->Execute(std::string(kStaleMessageRemoval) + condition, values, &rows);
    if (Failed(hr)) {
      ShowComError(hr);
      return false;
    }
  }
  return true;
}

bool CMsgwright::UploadMessage(const com::XmlElement& message, const std::string& source_id,
                               const std::string& component_id) {
  // A MESSAGE's NAME is optional and not stored.
  const com::XmlElementCollection items = message.children();
  const std::optional<com::XmlElement> id = items.item("ID");
  const std::optional<com::XmlElement> severity = items.item("SEVERITY");
  const std::optional<com::XmlElement> type = items.item("TYPE");
  const std::optional<com::XmlElement> message_text = items.item("MESSAGETEXT");
  const std::optional<com::XmlElement> system = items.item("SYSTEM");
  const std::optional<com::XmlElement> write_to_audit = items.item("WRITETOAUDIT");
  const std::optional<com::XmlElement> write_to_event = items.item("WRITETOEVENT");

  if (!id) {
    if (WritePendingMessages()) ShowComError(E_POINTER);
    return false;
  }
  const std::string id_text = id->text();
  std::int32_t id_value = 0;
  if (!ParseMessageId(id_text, &id_value)) {
    if (WritePendingMessages()) ShowWriteError(kMessageTable);
    return false;
  }
  m_messageIds.push_back(id_value);

  const std::string severity_text = TextOf(severity);
  const std::string type_text = TextOf(type);
  const std::string message_text_text = TextOf(message_text);
  const std::string system_text = TextOf(system);
  // What the first update needs, and the two flags the insert and the second update add.
  const bool has_values = severity && type && message_text && system;
  const bool has_flags = write_to_audit && write_to_event;

  if (has_values && has_flags) {
    // A message whose row already waits (the same ID twice in a component) follows it.
    if (m_pendingMessages.Holds(id_value) && !WritePendingMessages()) return false;
    m_pendingMessages.Add(
        id_value, {source_id, component_id, id_text, severity_text, type_text, message_text_text,
                   system_text, TextOf(write_to_audit), TextOf(write_to_event)});
    if (m_pendingMessages.full() && !WritePendingMessages()) return false;
    CountMessageDone();
    return true;
  }

  // The message cannot be stored; the messages before it are written first, so that a failure
  // of theirs is the one reported, and then what the insert-else-update order runs before it
  // finds the missing child.
  if (!WritePendingMessages()) return false;
  if (!has_values) {
    ShowComError(E_POINTER);
    return false;
  }
  const std::string_view first[] = {message_text_text, severity_text, type_text, system_text,
                                    source_id,         component_id,  id_text};
  long rows = 0;
  // No row: the insert was refused for a reason other than an existing row, and the message
  // would be missing, so that is a failure too.
  if (Failed(m_connection->Execute(kMessageFirstUpdate, first, &rows)) || rows == 0) {
    ShowWriteError(kMessageTable);
    return false;
  }
  // The flags are found missing only now, after the first update has taken effect.
  ShowComError(E_POINTER);
  return false;
}

bool CMsgwright::WritePendingMessages() {
  if (Failed(m_pendingMessages.Write(*m_connection))) {
    ShowWriteError(kMessageTable);
    return false;
  }
  return true;
}

void CMsgwright::CountMessageDone() {
  ++m_messagesDone;
  if (m_messagesTotal > 0)
    ui::Current().ProgressActivity(static_cast<int>(m_messagesDone * 100 / m_messagesTotal));
}

}  // namespace msgcatalog
