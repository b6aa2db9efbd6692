/*
 * Test helpers for the loader's audit tables in the ODBC sandbox. ResetAuditTables drops the three
 * tables and recreates them from the schema file that matches the sandbox's kind. AuditRows dumps
 * their contents as tagged lines for comparison. The string builders nest Message inside
 * Component, Component inside Source, and Source inside Definitions to make a definition file,
 * which WriteScratchFile then stores.
 */
#include "audit_loader/tests/audit_tables.h"

#include <stdexcept>

#include "platform/com/tests/odbc_sandbox.h"
#include "platform/win/tests/scratch.h"

namespace msgcatalog {

namespace audit_test {

using com::testing::OdbcSandbox;

void ResetAuditTables() {
  const OdbcSandbox& sandbox = OdbcSandbox::Get();
  for (const char* table : {"AuditMsg_tb", "AuditComponentID_tb", "AuditSourceID_tb"})
    sandbox.Exec(std::string("DROP TABLE IF EXISTS \"") + table + "\"");
  // The schema file is picked by name: AUDIT_SCHEMA_DIR, a slash, the sandbox's kind, then ".sql".
  sandbox.ExecFile(std::string(AUDIT_SCHEMA_DIR) + "/" + sandbox.kind() + ".sql");
}

// Each line is prefixed with S, C or M and the rows are ordered by their keys. So the whole state
// compares as one vector: sources, then components, then messages.
std::vector<std::string> AuditRows() {
  const OdbcSandbox& sandbox = OdbcSandbox::Get();
  std::vector<std::string> rows;
  for (const std::string& row :
       sandbox.Rows(R"(SELECT "SourceID", "SourceIDName" FROM "AuditSourceID_tb" ORDER BY 1)"))
    rows.push_back("S|" + row);
  for (const std::string& row : sandbox.Rows(
           R"(SELECT "SourceID", "ComponentID", "ComponentIDName" FROM "AuditComponentID_tb" )"
           R"(ORDER BY 1, 2)"))
    rows.push_back("C|" + row);
  for (const std::string& row : sandbox.Rows(
           R"(SELECT "SourceID", "ComponentID", "MsgID", "Severity", "AuditMsgType", "MsgText", )"
           R"("SystemMsg", "WriteToAuditLog", "WriteToEventLog" FROM "AuditMsg_tb" )"
           R"(ORDER BY 1, 2, 3)"))
    rows.push_back("M|" + row);
  return rows;
}

std::string WriteScratchFile(std::string_view name, std::string_view content) {
  const std::string path = OdbcSandbox::Get().scratch_dir() + "/" + std::string(name);
  // A failed write throws, so a test stops instead of loading a file that is not there.
  if (!win_test::WriteFile(path, std::string(content)))
    throw std::runtime_error("cannot write " + path);
  return path;
}

std::string Message(std::string_view id, std::string_view text, std::string_view system,
                    std::string_view audit, std::string_view event, std::string_view severity,
                    std::string_view type) {
  // The seven children always come out in this fixed order, whatever the parameter order. Values
  // go in as given, with no XML escaping.
  std::string xml = "<MESSAGE>";
  xml += "<ID>" + std::string(id) + "</ID>";
  xml += "<SEVERITY>" + std::string(severity) + "</SEVERITY>";
  xml += "<TYPE>" + std::string(type) + "</TYPE>";
  xml += "<MESSAGETEXT>" + std::string(text) + "</MESSAGETEXT>";
  xml += "<SYSTEM>" + std::string(system) + "</SYSTEM>";
  xml += "<WRITETOAUDIT>" + std::string(audit) + "</WRITETOAUDIT>";
  xml += "<WRITETOEVENT>" + std::string(event) + "</WRITETOEVENT>";
  return xml + "</MESSAGE>";
}

std::string Component(std::string_view code, std::string_view name, std::string_view body) {
  return "<COMPONENT><NAME>" + std::string(name) + "</NAME><CODE>" + std::string(code) + "</CODE>" +
         std::string(body) + "</COMPONENT>";
}

std::string Source(std::string_view code, std::string_view name, std::string_view body) {
  return "<SOURCE><NAME>" + std::string(name) + "</NAME><CODE>" + std::string(code) + "</CODE>" +
         std::string(body) + "</SOURCE>";
}

std::string Definitions(std::string_view body) {
  // The SOURCE elements in `body` sit directly below this root, which is where UploadMessages
  // looks for them.
  return "<?xml version=\"1.0\"?>\n<AUDITMESSAGES>" + std::string(body) + "</AUDITMESSAGES>\n";
}

}  // namespace audit_test

}  // namespace msgcatalog
