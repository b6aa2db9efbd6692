// The IDoc writer: the two function handlers of the receiving server hand a packet's control
// and data tables to WriteIDocFile, which appends every IDoc of the packet to the IDoc file as
// release-4 lines (EDI_DC40, then its EDI_DD40 lines), each ending in CR LF.
#pragma once

#include "platform/nwrfc/nwrfc.h"

namespace idocharbor {

// Whether the packet last written went to the archive file instead of data_file; the commit
// and rollback handlers record that file's name. Starts cleared; only the dispatch thread
// touches it.
extern bool archive_in_use;

// Function handlers for INBOUND_IDOC_PROCESS (release-3 table names) and
// IDOC_INBOUND_ASYNCHRONOUS (release-4 table names). The connection is not used.
RFC_RC HandleInboundIdocProcess(RFC_CONNECTION_HANDLE rfcHandle, RFC_FUNCTION_HANDLE funcHandle,
                                RFC_ERROR_INFO* errorInfo);
RFC_RC HandleIdocInboundAsynchronous(RFC_CONNECTION_HANDLE rfcHandle,
                                     RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo);

// Appends the packet of `funcHandle` to data_file (or the archive file). `IDocVersion` 3 reads
// the tables "IDOC_CONTROL" and "IDOC_DATA", 4 "IDOC_CONTROL_REC_40" and "IDOC_DATA_REC_40";
// the lines are release-4 lines either way. RFC_OK when the packet was written whole or was
// empty; RFC_EXTERNAL_FAILURE with the error record filled (or as the library filled it)
// otherwise, and then nothing of the packet is in the file.
RFC_RC WriteIDocFile(RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo, int IDocVersion);

}  // namespace idocharbor
