// The audit tables in the test data source (see platform/com/tests/odbc_sandbox.h), and files
// for the loader to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgcatalog {

namespace audit_test {

// Drops the three audit tables and creates them again from the DDL for the data source's kind.
void ResetAuditTables();

// Every row of the three tables in key order, as "S|SourceID|SourceIDName",
// "C|SourceID|ComponentID|ComponentIDName" and "M|SourceID|ComponentID|MsgID|Severity|
// AuditMsgType|MsgText|SystemMsg|WriteToAuditLog|WriteToEventLog".
std::vector<std::string> AuditRows();

// Writes `content` to `name` in the scratch directory and returns the file's path.
std::string WriteScratchFile(std::string_view name, std::string_view content);

// Definition file pieces: a MESSAGE with all its children, and the elements around it.
std::string Message(std::string_view id, std::string_view text, std::string_view system = "0",
                    std::string_view audit = "1", std::string_view event = "0",
                    std::string_view severity = "1", std::string_view type = "2");
std::string Component(std::string_view code, std::string_view name, std::string_view body = "");
std::string Source(std::string_view code, std::string_view name, std::string_view body = "");
std::string Definitions(std::string_view body);

}  // namespace audit_test

}  // namespace msgcatalog
