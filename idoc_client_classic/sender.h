// Opening the connection and sending one IDoc file of release 3 or 4 in one transactional call.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/classic_rfc/classic_rfc.h"

namespace idocbarge {

// What sets the release-3 and the release-4 sender apart.
struct SenderRelease {
  const char* tag;            // the routine's name in its trace tag line
  const char* control_key;    // a line beginning with it is a control line
  std::size_t control_width;  // row widths, in characters
  std::size_t data_width;
  std::size_t data_docnum_pos;    // where DOCNUM stands in a data row (control rows: 13)
  bool is_release4;               // EDI_DC40 at the head of control rows, structures installed
  const char* control_call_name;  // table names in the call
  const char* data_call_name;
};

extern const SenderRelease kRelease3;
extern const SenderRelease kRelease4;

// The IDoc number that replaces DOCNUM: `position` (1-based among the file's control lines)
// written as 16 digits with leading zeros.
std::string RunningDocnum(int position);

// Reads every line of `in` into one row each: control lines into `control`, all others into
// `data`, each IDoc numbered by its position. A table operation that fails goes to the error
// report. Returns false when reading the file failed, which is not its end.
bool FillTables(std::FILE* in, const SenderRelease& release, ITAB_H control, ITAB_H data);

// Opens the connection with connect_string into rfc_handle; a failure goes to the error report.
int rfc_open();
// The two senders: they return 0 when they reach their end, sent or not; any failure ends the
// program with status 1.
int srfctran3();
int srfctran4();

}  // namespace idocbarge
