/*
 * Runs one RFC transaction through create, invoke, submit, confirm and destroy, and on the first
 * failing step destroys the handle and keeps a UTF-8 copy of the library's message in
 * transmit_error_text for the caller's report. The caller's errorInfo carries the failing step's
 * message into FailTransaction.
 */
#include "idoc_client_nw/send_transaction.h"

#include <algorithm>
#include <cstring>

namespace idocferry {

char transmit_error_text[kTransmitErrorBytes];

namespace {

constexpr char kTransmitFallback[] = "Error transmitting the IDoc";

int FailTransaction(RFC_TRANSACTION_HANDLE transaction, const RFC_ERROR_INFO& errorInfo) {
  (void)RfcDestroyTransaction(transaction, nullptr);  // also when none was created
  // The message is cut to its first kTransmitErrorUnits UTF-16 units before conversion.
  const unsigned units = static_cast<unsigned>(
      std::min<std::size_t>(strlenU16(errorInfo.message), kTransmitErrorUnits));
  unsigned size = kTransmitErrorBytes;
  unsigned length = 0;
  if (RfcSAPUCToUTF8(errorInfo.message, units, reinterpret_cast<RFC_BYTE*>(transmit_error_text),
                     &size, &length, nullptr) != RFC_OK) {
    // If conversion fails, a fixed text with its terminator is used, so the buffer always holds a
    // string.
    std::memcpy(transmit_error_text, kTransmitFallback, sizeof kTransmitFallback);
  }
  return 1;
}

}  // namespace

int SendTransaction(RFC_CONNECTION_HANDLE connection, RFC_TID tid, RFC_FUNCTION_HANDLE function,
                    RFC_ERROR_INFO* errorInfo) {
  RFC_TRANSACTION_HANDLE transaction = RfcCreateTransaction(connection, tid, nullptr, errorInfo);
  if (transaction == nullptr) {
    printfU16(u"Error creating a transaction handle: %s\n", errorInfo->message);
    return FailTransaction(transaction, *errorInfo);
  }
  if (RfcInvokeInTransaction(transaction, function, errorInfo) != RFC_OK) {
    printfU16(u"Error adding IDoc to transaction: %s\n", errorInfo->message);
    return FailTransaction(transaction, *errorInfo);
  }
  if (RfcSubmitTransaction(transaction, errorInfo) != RFC_OK) {
    printfU16(u"Error sending IDoc: %s\n", errorInfo->message);
    return FailTransaction(transaction, *errorInfo);
  }
  // Confirmation only follows a successful submit; its result and the destroy's result do not
  // change the return value.
  printfU16(u"IDoc successfully sent using TID %s\n", tid);
  (void)RfcConfirmTransaction(transaction, nullptr);
  (void)RfcDestroyTransaction(transaction, nullptr);
  return 0;
}

}  // namespace idocferry
