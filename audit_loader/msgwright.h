// The loader object: reads the audit message definition file into an XML document and writes
// its sources, components and messages into the three audit tables of a data source, all in
// one transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audit_loader/message_batch.h"
#include "platform/com/connection.h"
#include "platform/com/xml_document.h"

namespace msgcatalog {

// The caption of every box the loader shows.
inline constexpr char kCaption[] = "Msgwright";

class CMsgwright {
 public:
  CMsgwright();
  virtual ~CMsgwright();
  CMsgwright(const CMsgwright&) = delete;
  CMsgwright& operator=(const CMsgwright&) = delete;

  // Each operation returns true when done and false after it has reported the failure in a
  // box.

  // Reads the file at m_definitionPath whole and hands it to a new document in m_document.
  // False without a box when the file cannot be read (missing, not a regular file, empty, or
  // 2 GiB or more).
  bool LoadDefinitionFile();
  // Opens m_connection and writes every SOURCE directly below the document's root in one
  // transaction: committed once every element is written, rolled back at the first failure, so
  // that the tables hold the whole file or stay as they were.
  bool UploadMessages();
  bool UploadSource(const com::XmlElement& source);
  bool UploadComponent(const com::XmlElement& component, const std::string& source_id);
  bool UploadMessage(const com::XmlElement& message, const std::string& source_id,
                     const std::string& component_id);

  // The message IDs of the component being uploaded, in document order.
  std::vector<std::int32_t> m_messageIds;
  const char* m_definitionPath = nullptr;  // not owned
  std::string m_connectionString;          // "DSN=<name>"
  std::string m_userId;                    // empty: the data source's own login
  std::string m_password;
  std::unique_ptr<com::XmlDocument> m_document;
  std::unique_ptr<com::Connection> m_connection;

 private:
  // Writes the row of a SOURCE or COMPONENT from its NAME and CODE: sets its name where the IDs
  // above it and CODE match, or, when no row matches, inserts it (the IDs above it, CODE, NAME).
  // Leaves the CODE text in *code_text.
  bool WriteNamedRow(const com::XmlElementCollection& items,
                     std::span<const std::string_view> parent_ids, std::string_view insert_sql,
                     std::string_view update_sql, const char* table, std::string* code_text);
  // Writes the messages that wait in m_pendingMessages; a failure shows the message table's
  // write error. Every failure of a message calls this before its own box, so that the box
  // tells of the first failure in document order.
  bool WritePendingMessages();
  // Advances the progress window's bar by one message.
  void CountMessageDone();

  MessageBatch m_pendingMessages;
  std::size_t m_messagesTotal = 0;
  std::size_t m_messagesDone = 0;
};

}  // namespace msgcatalog
