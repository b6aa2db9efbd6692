// The transaction handlers of the receiving server, installed for every system and called by
// the RFC library on the dispatch thread: check, then the function, then commit (or rollback
// when the function failed), and later the confirmation. Each takes the TID as 24 UTF-16
// characters and its terminator; the connection is not used. None prints anything.
#pragma once

#include "platform/nwrfc/nwrfc.h"

// RFC_OK: the TID was new and is now recorded as CREATED with data_file. RFC_EXECUTED: it has
// an active entry, so its function must not run again. RFC_EXTERNAL_FAILURE: no valid TID, or
// the lock or the file failed.
RFC_RC Check_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);

// RFC_OK when the TID's active entry was rewritten as EXECUTED, ROLLBACK or CONFIRMED;
// RFC_EXTERNAL_FAILURE otherwise. Commit and rollback record the file the packet went to
// (data_file or the archive file); the confirmation keeps the file name the entry holds.
RFC_RC Commit_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
RFC_RC Rollback_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
RFC_RC Confirm_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
