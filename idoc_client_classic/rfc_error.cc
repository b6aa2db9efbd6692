/*
 * Turns the RFC library's last error into a report and ends the run. RfcGroupText maps a group
 * number to fixed text. ReportRfcError fetches the last error, prints it to standard output and
 * the trace, closes the trace and the connection, and exits with status 1.
 */
#include "idoc_client_classic/rfc_error.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "idoc_client_classic/settings.h"
#include "platform/classic_rfc/classic_rfc.h"
#include "platform/win/time_text.h"

namespace idocbarge {

const char* RfcGroupText(std::int32_t group) {
  switch (group) {
    case 101:
      return "Error in RFC program";
    case 102:
      return "Error in Network and Communications";
    case 103:
      return "SAP logon error";
    case 104:
      return "SAP system exception raised";
    case 105:
      return "The called function module raised an exception";
    case 106:
      return "Resource not available";
    case 107:
      return "RFC Protocol error";
    case 108:
      return "RFC Internal error";
    case 109:
      return "RFC Registered Server was cancelled";
    case 110:
      return "System is busy, try later";
    // Any group outside 101 to 110 gets this text, so the report always has a non-null group line.
    default:
      return "Unknown RFC group";
  }
}

void ReportRfcError(const char* operation) {
  // One stamp is taken up front, so every trace line of this report carries the same time.
  const std::string stamp = win::TraceTimeText(std::time(nullptr));
  const char* s = stamp.c_str();
  TraceFile& trace = program().trace_file;
  // Zero-initialised, so `key` and `message` are empty if RfcLastErrorEx leaves them unset.
  RfcErrorInfoEx error_info{};

  std::printf("\n<==  RFC Last Error\n");
  trace.Printf("[%s] <==  RFC Last Error\n", s);
  RfcLastErrorEx(&error_info);
  const char* group = RfcGroupText(error_info.group);

  std::printf("\nRFC Operation/Code %s\n", operation);
  std::printf("ERROR/EXCEPTION\n");
  std::printf("group   : %s\n", group);
  std::printf("key     : %s\n", error_info.key);
  std::printf("message : %s\n", error_info.message);
  std::printf("\n<==  RfcClose\n");

  trace.Printf("[%s] RFC Operation/Code %s\n", s, operation);
  trace.Printf("[%s] ERROR/EXCEPTION\n", s);
  trace.Printf("[%s] group   : %s\n", s, group);
  trace.Printf("[%s] key     : %s\n", s, error_info.key);
  trace.Printf("[%s] message : %s\n", s, error_info.message);
  trace.Printf("[%s] <==  RfcClose\n", s);
  trace.Close();

  // Control never returns to the caller.
  RfcClose(0);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace idocbarge
