#include "idoc_server/tid_handlers.h"

#include "idoc_server/idoc_writer.h"
#include "idoc_server/packet_file.h"
#include "idoc_server/sap_strings.h"
#include "idoc_server/settings.h"
#include "idoc_server/tid_management.h"

namespace idocharbor {

namespace {

// Converts the TID into current_tid. False, with current_tid empty, for anything but 24
// printable ASCII characters without blanks.
bool TakeTid(const SAP_UC* tid) {
  current_tid[0] = '\0';
  if (tid == nullptr) return false;
  unsigned units = 0;
  while (units <= kTidWidth && tid[units] != 0) ++units;
  if (units != kTidWidth) return false;
  unsigned size = sizeof current_tid;
  if (RfcSAPUCToUTF8(tid, kTidWidth, reinterpret_cast<RFC_BYTE*>(current_tid), &size, nullptr,
                     nullptr) != RFC_OK ||
      !IsValidTid(current_tid)) {
    current_tid[0] = '\0';
    return false;
  }
  return true;
}

// Tells the partner why the TID lock was not obtained; the console stays silent.
RFC_RC LockFailed() {
  const SapUcPtr text(Utf8ToSapUc(LastTidLockFailure().c_str()));
  RfcSetTransactionErrorText(text.get());
  return RFC_EXTERNAL_FAILURE;
}

// Ends the transaction step: the mark is emptied, so that a later call of a function module
// outside a transaction is refused.
RFC_RC Update(const SAP_UC* tid, int state, const char* file_name) {
  if (!TakeTid(tid)) return RFC_EXTERNAL_FAILURE;
  const int result = UpdateTIDEntry(current_tid, state, file_name);
  current_tid[0] = '\0';
  if (result == 0) return RFC_OK;
  return LastTidLockFailure().empty() ? RFC_EXTERNAL_FAILURE : LockFailed();
}

const char* PacketFileName() {
  return archive_in_use ? kArchiveFileName : data_file;
}

}  // namespace

RFC_RC Check_TID(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  if (!TakeTid(tid)) return RFC_EXTERNAL_FAILURE;
  switch (CreateTIDEntry(current_tid, data_file)) {
    case 0:
      return RFC_OK;
    case 1:
      current_tid[0] = '\0';
      return RFC_EXECUTED;
    case 2:
      current_tid[0] = '\0';
      return LockFailed();
    default:
      current_tid[0] = '\0';
      return RFC_EXTERNAL_FAILURE;
  }
}

RFC_RC Commit_TID(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  return Update(tid, kTidExecuted, PacketFileName());
}

RFC_RC Rollback_TID(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  return Update(tid, kTidRollback, PacketFileName());
}

RFC_RC Confirm_TID(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  return Update(tid, kTidConfirmed, nullptr);
}

}  // namespace idocharbor
