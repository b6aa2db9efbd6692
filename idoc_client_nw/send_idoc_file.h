// The whole work of idocferry after the command line: log on, read every IDoc of input_file
// into the two tables of one function call, and send them as one transactional call.
#pragma once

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

// Reads client_settings and input_file. Returns 1 on any failure, after its message; a run
// that reaches its end returns metadata_failed. Nothing is retried, and nothing is sent unless
// every IDoc of the file was loaded.
int SendIDocFile();

}  // namespace idocferry
