// The transaction handlers of the receiving server, installed for every system and called by
// the RFC library on the dispatch thread: check, then the function, then commit (or rollback
// when the function failed), and later the confirmation. Each takes the TID as 24 UTF-16
// characters and its terminator; the connection is not used. None prints anything.
#pragma once

#include "platform/nwrfc/nwrfc.h"

namespace idocharbor {

// RFC_OK: the TID's packet is to be taken: the TID was new and is now recorded as CREATED with
// data_file, or its entry says CREATED (an earlier delivery never reached the IDoc file).
// RFC_EXECUTED: its entry says EXECUTED or CONFIRMED, so its function must not run again.
// RFC_EXTERNAL_FAILURE: no valid TID, or the lock or the file failed; a lock that was not
// obtained is named in the partner's error text.
RFC_RC Check_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);

// RFC_OK when the TID's active entry says EXECUTED, ROLLBACK or CONFIRMED afterwards;
// RFC_EXTERNAL_FAILURE otherwise. The function stores the packet and marks the entry EXECUTED in
// one step, so a commit normally finds that done and leaves it; a rollback leaves an entry that
// says EXECUTED (its packet is in the file), and a confirmation needs one. Commit and rollback
// record the file the packet went to (data_file or the archive file); the confirmation keeps
// the file name the entry holds.
RFC_RC Commit_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
RFC_RC Rollback_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
RFC_RC Confirm_TID(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);

}  // namespace idocharbor
