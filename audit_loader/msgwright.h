// The loader object: reads the audit message definition file into an XML document and writes
// its sources, components and messages into the three audit tables of a data source.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/connection.h"
#include "platform/com/xml_document.h"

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
  // Opens m_connection and writes every SOURCE directly below the document's root.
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
  // Writes the row of a SOURCE or COMPONENT from its NAME and CODE: inserts it (the IDs above
  // it, CODE, NAME), or, when the insert fails, sets its name where the IDs and CODE match.
  // Leaves the CODE text in *code_text.
  bool WriteNamedRow(const com::XmlElementCollection& items,
                     std::span<const std::string_view> parent_ids, std::string_view insert_sql,
                     std::string_view update_sql, const char* table, std::string* code_text);
  // Runs an UPDATE that must find its row; a failure or no row shows the table's write error.
  bool UpdateRow(std::string_view sql, std::span<const std::string_view> values, const char* table);
  // Advances the progress window's bar by one message.
  void CountMessageDone();

  std::size_t m_messagesTotal = 0;
  std::size_t m_messagesDone = 0;
};
