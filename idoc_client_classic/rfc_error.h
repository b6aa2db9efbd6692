// The RFC error report: the one way idocbarge ends on a failure of the RFC library or of one of
// its tables.
#pragma once

#include <cstdint>

namespace idocbarge {

// The text of an error group of the library ("SAP logon error", ...; "Unknown RFC group").
const char* RfcGroupText(std::int32_t group);

// Prints the library's last error under `operation` to standard output and the trace, closes
// the trace and every connection, and ends the program with status 1. Also the library's error
// handler.
[[noreturn]] void ReportRfcError(const char* operation);

}  // namespace idocbarge
