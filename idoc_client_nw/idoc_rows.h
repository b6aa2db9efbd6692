// Filling the rows of the two IDoc tables of a function call from a loaded IDoc. Every IDoc
// goes as release-4 rows: each column is taken by its release-4 name from the positions of the
// IDoc's own release.
#pragma once

#include "idoc_client_nw/idoc_file.h"
#include "platform/nwrfc/nwrfc.h"

namespace idocferry {

// Why a row could not be filled.
struct RowFault {
  const char* field = nullptr;  // the column that could not be set; none when no row was added
  bool not_utf8 = false;        // its bytes are not UTF-8; else the table refused the value
};

// Appends one row to the control table (IDOC_CONTROL_REC_40) and sets its 36 columns from the
// IDoc's control record. Returns 0, or 1 when no row could be appended or a column could not
// be set (a value that is not UTF-8, or one the table refuses): a row with a column silently
// left empty is never sent. `*fault` (if given) then says which column and why.
int AppendControlRow(RFC_TABLE_HANDLE table, RFC_ERROR_INFO* errorInfo, const IDoc& idoc,
                     RowFault* fault = nullptr);

// The same for the data table (IDOC_DATA_REC_40), from the IDoc's current data record.
int AppendDataRow(RFC_TABLE_HANDLE table, RFC_ERROR_INFO* errorInfo, const IDoc& idoc,
                  RowFault* fault = nullptr);

}  // namespace idocferry
