// Client transactions: a TID from the system, calls collected, one submit, one confirmation.
#include <memory>
#include <string>
#include <vector>

#include "platform/nwrfc/connection.h"
#include "platform/nwrfc/containers.h"
#include "platform/nwrfc/error_info.h"
#include "platform/nwrfc/rfc_api.h"
#include "platform/nwrfc/sap_uc.h"
#include "platform/rfc_wire/protocol.h"

// Holds the connection handle rather than the connection. Submit and confirm look the connection
// up again, so a closed connection gives an invalid-handle error there.
struct RFC_TRANSACTION {
  RFC_CONNECTION_HANDLE connection;
  std::string tid;
  // The shared pointers keep each call's data alive until the transaction is destroyed, even if
  // the function handle goes first.
  std::vector<std::shared_ptr<nwrfc::FunctionData>> calls;
};

namespace {

// Fills the record and always returns RFC_INVALID_HANDLE.
RFC_RC InvalidHandle(RFC_ERROR_INFO* errorInfo, const char* what) {
  return nwrfc::SetError(errorInfo, RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
                         std::string("Invalid ") + what + " handle");
}

// The client connection behind a handle; any other result has the record filled.
RFC_RC ConnectionOf(RFC_CONNECTION_HANDLE handle, RFC_ERROR_INFO* errorInfo,
                    std::shared_ptr<nwrfc::Connection>* out) {
  *out = nwrfc::FindConnection(handle);
  if (*out == nullptr) return InvalidHandle(errorInfo, "connection");
  if ((*out)->role() != nwrfc::Connection::Role::kClient) {
    // A server connection is dropped from `out`, so callers never see a connection when the result
    // is not RFC_OK.
    out->reset();
    return nwrfc::SetError(errorInfo, RFC_ILLEGAL_STATE, EXTERNAL_RUNTIME_FAILURE,
                           "A server connection cannot send transactions");
  }
  return RFC_OK;
}

}  // namespace

RFC_RC RfcGetTransactionID(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid,
                           RFC_ERROR_INFO* errorInfo) {
  // Cleared first, so a successful call leaves a reset record.
  nwrfc::ClearError(errorInfo);
  std::shared_ptr<nwrfc::Connection> c;
  if (RFC_RC rc = ConnectionOf(rfcHandle, errorInfo, &c); rc != RFC_OK) return rc;
  if (tid == nullptr) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No TID buffer given");
  }
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kNewTid;
  if (RFC_RC rc = c->Exchange(request, {}, &answer, errorInfo); rc != RFC_OK) return rc;
  // A missing field yields the empty string, which IsValidTid rejects like any malformed TID.
  const std::string_view new_tid = answer.GetOr(rfc_wire::field::kTid, "");
  if (!rfc_wire::IsValidTid(new_tid)) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PROTOCOL, COMMUNICATION_FAILURE,
                           "The partner sent an invalid TID");
  }
  // Widens each byte into one SAP_UC unit and terminates. The caller's buffer must hold RFC_TID_LN
  // + 1 units.
  for (std::size_t i = 0; i < RFC_TID_LN; ++i) tid[i] = static_cast<SAP_UC>(new_tid[i]);
  tid[RFC_TID_LN] = 0;
  return RFC_OK;
}

RFC_TRANSACTION_HANDLE RfcCreateTransaction(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid,
                                            const SAP_UC* queueName, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  std::shared_ptr<nwrfc::Connection> c;
  if (ConnectionOf(rfcHandle, errorInfo, &c) != RFC_OK) return nullptr;
  // A null TID becomes empty text and is rejected with the same error as a malformed one.
  const std::string text = tid == nullptr ? std::string() : nwrfc::ToUtf8(tid);
  if (!rfc_wire::IsValidTid(text)) {
    nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                    "A TID has 24 letters or digits");
    return nullptr;
  }
  // An empty queue name counts as no queue.
  if (queueName != nullptr && queueName[0] != 0) {
    nwrfc::SetError(errorInfo, RFC_NOT_SUPPORTED, EXTERNAL_RUNTIME_FAILURE,
                    "Queued transactions are not supported");
    return nullptr;
  }
  // The caller owns the new handle and must release it with RfcDestroyTransaction.
  return new RFC_TRANSACTION{rfcHandle, text, {}};
}

RFC_RC RfcInvokeInTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_FUNCTION_HANDLE funcHandle,
                              RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (tHandle == nullptr) return InvalidHandle(errorInfo, "transaction");
  nwrfc::FunctionContainer* function = nwrfc::AsFunction(funcHandle);
  if (function == nullptr) return InvalidHandle(errorInfo, "function");
  // Calls are kept in the order they are invoked. The same function can be added more than once.
  tHandle->calls.push_back(function->data());
  return RFC_OK;
}

RFC_RC RfcSubmitTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (tHandle == nullptr) return InvalidHandle(errorInfo, "transaction");
  std::shared_ptr<nwrfc::Connection> c;
  if (RFC_RC rc = ConnectionOf(tHandle->connection, errorInfo, &c); rc != RFC_OK) return rc;
  if (tHandle->calls.empty()) {
    return nwrfc::SetError(errorInfo, RFC_ILLEGAL_STATE, EXTERNAL_RUNTIME_FAILURE,
                           "The transaction holds no function call");
  }
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kSubmit;
  request.Set(rfc_wire::field::kTid, tHandle->tid);
  // The partner gets the call count, then each name under the field for its index i. Each table is
  // tagged with the index of its call.
  request.Set(rfc_wire::field::kFunctionCount, std::to_string(tHandle->calls.size()));
  std::vector<rfc_wire::TableRef> tables;
  for (std::uint32_t i = 0; i < tHandle->calls.size(); ++i) {
    request.Set(rfc_wire::FunctionField(i), tHandle->calls[i]->name);
    // The table references point into the call data, which the shared pointers in `calls` keep
    // alive during the exchange.
    for (const auto& table : tHandle->calls[i]->tables) tables.push_back({i, &table});
  }
  // The result is Exchange's code. `calls` is not cleared, so a second submit resends the same TID
  // and calls.
  return c->Exchange(request, tables, &answer, errorInfo);
}

RFC_RC RfcConfirmTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (tHandle == nullptr) return InvalidHandle(errorInfo, "transaction");
  std::shared_ptr<nwrfc::Connection> c;
  if (RFC_RC rc = ConnectionOf(tHandle->connection, errorInfo, &c); rc != RFC_OK) return rc;
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kConfirm;
  request.Set(rfc_wire::field::kTid, tHandle->tid);
  // Only the TID is sent. Nothing here checks that the transaction was submitted first.
  return c->Exchange(request, {}, &answer, errorInfo);
}

RFC_RC RfcDestroyTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (tHandle == nullptr) return InvalidHandle(errorInfo, "transaction");
  // Releases the transaction's hold on the call data. The connection itself is not touched.
  delete tHandle;
  return RFC_OK;
}
