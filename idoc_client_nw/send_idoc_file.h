// The whole work of idocferry after the command line: log on, read every IDoc of input_file
// into the two tables of one function call, and send them as one transactional call.
#pragma once

#include "platform/nwrfc/nwrfc.h"

namespace idocferry {

// Set when the function module's interface could not be looked up; the result of a run that
// reaches its end.
extern bool metadata_failed;

// The IDoc number sent for the `idoc_count`-th IDoc of the file, counting from 1: 16 digits
// with leading zeros.
struct RunningDocnum {
  explicit RunningDocnum(int idoc_count);
  char text[17];
};

// Reads every IDoc of client_settings.input_file into the two tables of the call: one control
// row per IDoc and one data row per data record that is not blank, each with the IDoc's running
// number as DOCNUM (and as SERIAL where the control line does not reach it). 0, or 1 after the
// failure's message.
int LoadIDocs(RFC_TABLE_HANDLE control_table, RFC_TABLE_HANDLE data_table,
              RFC_ERROR_INFO* errorInfo);

// Reads client_settings and input_file. Returns 1 on any failure, after its message; a run
// that reaches its end returns metadata_failed. Nothing is retried, and nothing is sent unless
// every IDoc of the file was loaded.
int SendIDocFile();

}  // namespace idocferry
