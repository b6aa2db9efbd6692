// Server side: installed handlers and the dispatch of calls that the system sends back over a
// registered connection. Handlers run on the thread inside RfcListenAndDispatch.
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/nwrfc/connection.h"
#include "platform/nwrfc/containers.h"
#include "platform/nwrfc/error_info.h"
#include "platform/nwrfc/rfc_api.h"
#include "platform/nwrfc/sap_uc.h"
#include "platform/rfc_wire/protocol.h"

namespace {

// Pairs the caller's description handle with its handler. FindFunction copies the pair out of the
// map under the lock, so the handler later runs without holding it.
struct InstalledFunction {
  RFC_FUNCTION_DESC* desc = nullptr;
  RFC_SERVER_FUNCTION handler = nullptr;
};

// RfcInstallTransactionHandlers stores a set only when all four are non-null. A set returned for
// "nothing installed" is all-null, so each call site checks its handler for nullptr.
struct TransactionHandlers {
  RFC_ON_CHECK_TRANSACTION check = nullptr;
  RFC_ON_COMMIT_TRANSACTION commit = nullptr;
  RFC_ON_ROLLBACK_TRANSACTION rollback = nullptr;
  RFC_ON_CONFIRM_TRANSACTION confirm = nullptr;
};

// Keyed by system ID ("" for every system) and module name.
struct Handlers {
  // Guards both maps. It is taken by the two install functions and by the two lookups, and never
  // held while a handler runs.
  std::mutex mutex;
  // The key is (system ID as UTF-8, module name). Installing again under the same pair replaces
  // the earlier entry.
  std::map<std::pair<std::string, std::string>, InstalledFunction> functions;
  std::map<std::string, TransactionHandlers> transactions;
};

// The function-local static is built once, even when the first call comes from several threads at
// once.
Handlers& Installed() {
  static auto* handlers = new Handlers;  // read by listeners until the process ends
  return *handlers;
}

// Tries the exact system ID first, then the "" entry. With only ("", "X") installed, a call for
// "X" from system "SIM" finds the fallback; an entry installed for "SIM" would win over it. When
// neither exists, *out is left untouched.
bool FindFunction(const std::string& sysid, const std::string& name, InstalledFunction* out) {
  Handlers& h = Installed();
  std::lock_guard lock(h.mutex);
  auto it = h.functions.find({sysid, name});
  if (it == h.functions.end()) it = h.functions.find({std::string(), name});
  if (it == h.functions.end()) return false;
  *out = it->second;
  return true;
}

// Uses the same exact-then-"" fallback as FindFunction. It returns a copy, so the caller can use
// the handlers after the lock is released.
TransactionHandlers FindTransactionHandlers(const std::string& sysid) {
  Handlers& h = Installed();
  std::lock_guard lock(h.mutex);
  auto it = h.transactions.find(sysid);
  if (it == h.transactions.end()) it = h.transactions.find(std::string());
  return it == h.transactions.end() ? TransactionHandlers{} : it->second;
}

// Why the transaction handler now running on this thread failed, as it told us.
thread_local std::string transaction_error_text;

// Calls a transaction handler with no reason left over from an earlier one.
RFC_RC CallTransactionHandler(RFC_RC (*handler)(RFC_CONNECTION_HANDLE, const SAP_UC*),
                              RFC_CONNECTION_HANDLE handle, const std::u16string& tid) {
  // Clears the reason first, so text set by an earlier handler on this thread never attaches to
  // this handler's failure. RfcSetTransactionErrorText, called from inside the handler, refills
  // it.
  transaction_error_text.clear();
  // The handler gets a pointer into the caller's tid string, which stays alive for the whole call.
  return handler(handle, tid.c_str());
}

// "<what> of TID <tid> failed", and the handler's reason when it gave one.
std::string TransactionFailure(const char* what, const std::string& tid) {
  // With what = "Check", tid T and a handler that set "db locked", the result is "Check of T
  // failed: db locked"; without a reason it ends at "failed".
  std::string text = std::string(what) + " of TID " + tid + " failed";
  if (!transaction_error_text.empty()) text += ": " + transaction_error_text;
  return text;
}

// Copies field by field: code and group are cast to uint32, and each UTF-16 text field is
// converted to UTF-8 for the wire.
rfc_wire::WireError ToWire(const RFC_ERROR_INFO& e) {
  rfc_wire::WireError w;
  w.code = static_cast<std::uint32_t>(e.code);
  w.group = static_cast<std::uint32_t>(e.group);
  w.key = nwrfc::ToUtf8(e.key);
  w.message = nwrfc::ToUtf8(e.message);
  w.abap_type = nwrfc::ToUtf8(e.abapMsgType);
  w.abap_class = nwrfc::ToUtf8(e.abapMsgClass);
  w.abap_number = nwrfc::ToUtf8(e.abapMsgNumber);
  w.abap_v1 = nwrfc::ToUtf8(e.abapMsgV1);
  w.abap_v2 = nwrfc::ToUtf8(e.abapMsgV2);
  w.abap_v3 = nwrfc::ToUtf8(e.abapMsgV3);
  w.abap_v4 = nwrfc::ToUtf8(e.abapMsgV4);
  return w;
}

// One request being served: the connection, its handle and the caller's error record.
class Dispatch {
 public:
  // The error record is the one given to RfcListenAndDispatch. ServeCall checks it for null before
  // copying into it.
  Dispatch(std::shared_ptr<nwrfc::Connection> c, RFC_CONNECTION_HANDLE h, RFC_ERROR_INFO* e)
      : connection_(std::move(c)), handle_(h), error_(e) {}

  // Only calls and confirmations are served. Any other kind is refused with RFC_INVALID_PROTOCOL,
  // and the partner is told so.
  RFC_RC Serve(rfc_wire::Message& request) {
    switch (request.kind) {
      case rfc_wire::kCall:
        return ServeCall(request);
      case rfc_wire::kConfirmCall:
        return ServeConfirm(request);
      default:
        return Refuse(RFC_INVALID_PROTOCOL, COMMUNICATION_FAILURE,
                      "Unexpected request of kind " + std::to_string(request.kind));
    }
  }

 private:
  // Answers the partner; a failed answer breaks the connection.
  bool Answer(const rfc_wire::Message& answer) {
    // If the send fails, the caller's record is overwritten with RFC_COMMUNICATION_FAILURE,
    // replacing any error set before.
    rfc_wire::Status s = rfc_wire::SendMessage(connection_->fd(), answer, nwrfc::kFrameTimeoutMs);
    if (!s.ok()) {
      nwrfc::SetError(error_, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                      "Answer not sent: " + s.message());
    }
    return s.ok();
  }

  // An empty outcome sends no outcome field. That is the answer to a call without TID and to a
  // confirmation.
  RFC_RC AnswerOk(std::string_view outcome) {
    rfc_wire::Message ok;
    ok.kind = rfc_wire::kOk;
    if (!outcome.empty()) ok.Set(rfc_wire::field::kOutcome, outcome);
    return Answer(ok) ? RFC_OK : RFC_COMMUNICATION_FAILURE;
  }

  // Fills the caller's record, tells the partner, and returns the code.
  RFC_RC Refuse(RFC_RC rc, RFC_ERROR_GROUP group, const std::string& message) {
    // The caller's record may be null, so a local copy is filled as well to build the wire error.
    // If the answer cannot be sent, Answer replaces the caller's record with the send failure,
    // while rc is still returned.
    nwrfc::SetError(error_, rc, group, message);
    RFC_ERROR_INFO e;
    nwrfc::SetError(&e, rc, group, message);
    (void)Answer(rfc_wire::ErrorMessage(ToWire(e)));
    return rc;
  }

  // Fills the function's tables from the call; the tables must be laid out as installed.
  RFC_RC AdoptTables(rfc_wire::Message& request, nwrfc::FunctionData* data) {
    // Incoming parts other than 0 are skipped. Incoming tables the function lacks are ignored, and
    // a function table the call does not send keeps no rows.
    for (rfc_wire::Table& incoming : request.tables) {
      if (incoming.part != 0) continue;
      for (rfc_wire::Table& table : data->tables) {
        if (table.name != incoming.name) continue;
        // Columns must match in count, and in name and width position by position.
        bool same = table.columns.size() == incoming.columns.size();
        for (std::size_t i = 0; same && i < table.columns.size(); ++i) {
          same = table.columns[i].name == incoming.columns[i].name &&
                 table.columns[i].width == incoming.columns[i].width;
        }
        if (!same) {
          return Refuse(RFC_EXTERNAL_FAILURE, EXTERNAL_RUNTIME_FAILURE,
                        "Table " + table.name + " of " + data->name +
                            " does not match its installed description");
        }
        // The cells are checked before the rows are taken over. On a failure the function's table
        // keeps no rows.
        rfc_wire::Status s = rfc_wire::CheckCells(incoming);
        if (!s.ok()) return Refuse(RFC_EXTERNAL_FAILURE, EXTERNAL_RUNTIME_FAILURE, s.message());
        // The rows are moved out of the request, which is why the request is passed non-const.
        table.rows = std::move(incoming.rows);
      }
    }
    return RFC_OK;
  }

  RFC_RC ServeCall(rfc_wire::Message& request) {
    // A missing function field yields "", which no install can match, so the call is refused with
    // RFC_NOT_FOUND.
    const std::string name(request.GetOr(rfc_wire::field::kFunction, ""));
    const std::string tid(request.GetOr(rfc_wire::field::kTid, ""));
    InstalledFunction installed;
    if (!FindFunction(connection_->sysid, name, &installed)) {
      return Refuse(RFC_NOT_FOUND, EXTERNAL_RUNTIME_FAILURE,
                    "Function module " + name + " is not installed");
    }
    // An empty TID means a plain call with no transaction handlers involved. A non-empty one must
    // pass IsValidTid.
    if (!tid.empty() && !rfc_wire::IsValidTid(tid)) {
      return Refuse(RFC_EXTERNAL_FAILURE, EXTERNAL_RUNTIME_FAILURE, "Invalid TID received");
    }
    // Fresh data is built from the installed description on each call, so rows never carry over
    // between calls.
    std::shared_ptr<nwrfc::FunctionData> data = nwrfc::NewFunctionData(*installed.desc);
    if (RFC_RC rc = AdoptTables(request, data.get()); rc != RFC_OK) return rc;

    const TransactionHandlers tx = FindTransactionHandlers(connection_->sysid);
    // Each byte becomes one UTF-16 unit.
    const std::u16string tid16(tid.begin(), tid.end());  // letters and digits only
    if (!tid.empty() && tx.check != nullptr) {
      const RFC_RC rc = CallTransactionHandler(tx.check, handle_, tid16);
      // A TID that check reports as done is answered with kOutcomeAlreadyExecuted. The handler and
      // the commit do not run.
      if (rc == RFC_EXECUTED) return AnswerOk(rfc_wire::kOutcomeAlreadyExecuted);
      if (rc != RFC_OK) {
        return Refuse(rc, EXTERNAL_APPLICATION_FAILURE, TransactionFailure("Check", tid));
      }
    }
    nwrfc::FunctionContainer function(data);
    RFC_ERROR_INFO handler_error;
    nwrfc::ClearError(&handler_error);
    // The handler may fill handler_error with its own reason.
    const RFC_RC rc = installed.handler(handle_, &function, &handler_error);
    if (rc == RFC_OK) {
      if (!tid.empty() && tx.commit != nullptr) {
        const RFC_RC commit_rc = CallTransactionHandler(tx.commit, handle_, tid16);
        if (commit_rc != RFC_OK) {
          return Refuse(commit_rc, EXTERNAL_APPLICATION_FAILURE, TransactionFailure("Commit", tid));
        }
      }
      // A call with a TID is answered with kOutcomeExecuted only after commit succeeded; a plain
      // call gets no outcome.
      return AnswerOk(tid.empty() ? std::string_view() : rfc_wire::kOutcomeExecuted);
    }
    // The result of rollback is ignored; the failure reported stays the handler's.
    if (!tid.empty() && tx.rollback != nullptr) {
      (void)CallTransactionHandler(tx.rollback, handle_, tid16);
    }
    // Fills in a text when the handler failed without one. For example, rc 3 from module X gives
    // "Function module X failed with code 3".
    if (handler_error.code == RFC_OK) {
      nwrfc::SetError(&handler_error, rc, EXTERNAL_APPLICATION_FAILURE,
                      "Function module " + name + " failed with code " + std::to_string(rc));
    }
    // The handler's return value wins over any code it wrote in the record, while its message is
    // kept.
    handler_error.code = rc;
    if (error_ != nullptr) *error_ = handler_error;
    (void)Answer(rfc_wire::ErrorMessage(ToWire(handler_error)));
    return rc;
  }

  RFC_RC ServeConfirm(const rfc_wire::Message& request) {
    const std::string tid(request.GetOr(rfc_wire::field::kTid, ""));
    // A confirmation must carry a valid TID; an empty one is refused.
    if (!rfc_wire::IsValidTid(tid)) {
      return Refuse(RFC_EXTERNAL_FAILURE, EXTERNAL_RUNTIME_FAILURE, "Invalid TID received");
    }
    const TransactionHandlers tx = FindTransactionHandlers(connection_->sysid);
    // With no confirm handler installed, the confirmation is still answered OK.
    if (tx.confirm != nullptr) {
      const std::u16string tid16(tid.begin(), tid.end());
      const RFC_RC rc = CallTransactionHandler(tx.confirm, handle_, tid16);
      if (rc != RFC_OK) {
        return Refuse(rc, EXTERNAL_APPLICATION_FAILURE, TransactionFailure("Confirmation", tid));
      }
    }
    return AnswerOk({});
  }

  // The shared pointer keeps the connection object alive for the whole request, even if the handle
  // is retired meanwhile.
  std::shared_ptr<nwrfc::Connection> connection_;
  RFC_CONNECTION_HANDLE handle_;
  RFC_ERROR_INFO* error_;
};

RFC_RC InvalidParameter(RFC_ERROR_INFO* errorInfo, const char* message) {
  return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE, message);
}

}  // namespace

RFC_RC RfcInstallServerFunction(const SAP_UC* sysId, RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                RFC_SERVER_FUNCTION serverFunction, RFC_ERROR_INFO* errorInfo) {
  // The record is cleared first, so success leaves no stale error in it.
  nwrfc::ClearError(errorInfo);
  if (funcDescHandle == nullptr)
    return InvalidParameter(errorInfo, "No function description given");
  if (serverFunction == nullptr) return InvalidParameter(errorInfo, "No server function given");
  Handlers& h = Installed();
  std::lock_guard lock(h.mutex);
  // funcDescHandle->name is the module half of the key. The handle itself is stored as given, not
  // copied.
  h.functions[{nwrfc::ToUtf8(sysId), funcDescHandle->name}] = {funcDescHandle, serverFunction};
  return RFC_OK;
}

RFC_RC RfcInstallTransactionHandlers(const SAP_UC* sysId, RFC_ON_CHECK_TRANSACTION onCheckFunction,
                                     RFC_ON_COMMIT_TRANSACTION onCommitFunction,
                                     RFC_ON_ROLLBACK_TRANSACTION onRollbackFunction,
                                     RFC_ON_CONFIRM_TRANSACTION onConfirmFunction,
                                     RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (onCheckFunction == nullptr || onCommitFunction == nullptr || onRollbackFunction == nullptr ||
      onConfirmFunction == nullptr) {
    return InvalidParameter(errorInfo, "All four transaction handlers are needed");
  }
  Handlers& h = Installed();
  std::lock_guard lock(h.mutex);
  // Replaces the whole set for this system ID.
  h.transactions[nwrfc::ToUtf8(sysId)] = {onCheckFunction, onCommitFunction, onRollbackFunction,
                                          onConfirmFunction};
  return RFC_OK;
}

void RfcSetTransactionErrorText(const SAP_UC* text) {
  // Null clears the text. The text is thread-local, so it reaches only the transaction handler
  // running on this thread.
  transaction_error_text = text == nullptr ? std::string() : nwrfc::ToUtf8(text);
}

RFC_RC RfcListenAndDispatch(RFC_CONNECTION_HANDLE rfcHandle, int timeout,
                            RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  std::shared_ptr<nwrfc::Connection> connection = nwrfc::FindConnection(rfcHandle);
  if (connection == nullptr) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
                           "Invalid connection handle");
  }
  if (connection->role() != nwrfc::Connection::Role::kServer) {
    return nwrfc::SetError(errorInfo, RFC_ILLEGAL_STATE, EXTERNAL_RUNTIME_FAILURE,
                           "Not a registered server connection");
  }
  // try_to_lock makes a second concurrent listener fail at once instead of queueing behind the
  // first.
  std::unique_lock listening(connection->listen_mutex, std::try_to_lock);
  if (!listening.owns_lock()) {
    return nwrfc::SetError(errorInfo, RFC_ILLEGAL_STATE, EXTERNAL_RUNTIME_FAILURE,
                           "Another thread listens on this connection");
  }
  // Converts seconds to milliseconds: 5 gives 5000, and a negative timeout gives -1 (wait without
  // limit). Anything above INT_MAX/1000 (2147483) is clamped to INT_MAX instead of overflowing.
  const int wait_ms = timeout < 0 ? -1 : (timeout > INT_MAX / 1000 ? INT_MAX : timeout * 1000);
  rfc_wire::Status s = rfc_wire::WaitReadable(connection->fd(), wait_ms);
  auto closed = [&] {
    return nwrfc::SetError(errorInfo, RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
                           "Connection closed while listening");
  };
  // Shutdown is checked before the timeout, so a close from another thread that ended the wait
  // reports a closed connection, not RFC_RETRY.
  if (connection->is_shut_down()) return closed();
  // A timeout leaves the connection as it was; the caller may listen again.
  if (s.code() == rfc_wire::StatusCode::kTimeout) {
    return nwrfc::SetError(errorInfo, RFC_RETRY, EXTERNAL_RUNTIME_FAILURE,
                           "No request within " + std::to_string(timeout) + " seconds");
  }
  rfc_wire::Message request;
  if (s.ok()) {
    rfc_wire::FrameLimits limits;
    // The first byte is already waiting, so no first-byte wait is needed; kFrameTimeoutMs bounds
    // the rest of the frame.
    limits.first_byte_timeout_ms = 0;
    limits.frame_timeout_ms = nwrfc::kFrameTimeoutMs;
    rfc_wire::FrameBody body;
    s = rfc_wire::ReadFrame(connection->fd(), limits, &body);
    if (s.ok()) {
      s = rfc_wire::DecodeFrame(std::move(body), &request);
      if (!s.ok()) {
        // The frame boundaries still hold, so the connection stays usable.
        (void)rfc_wire::SendMessage(
            connection->fd(),
            rfc_wire::ErrorMessage(rfc_wire::kCodeInvalidProtocol, rfc_wire::kGroupCommunication,
                                   "Request does not decode: " + s.message()),
            nwrfc::kFrameTimeoutMs);
        // Returns without retiring the handle, so the next listen can still read.
        return nwrfc::SetError(errorInfo, RFC_INVALID_PROTOCOL, COMMUNICATION_FAILURE,
                               "Request does not decode: " + s.message());
      }
    }
  }
  // A broken read on a connection shut down meanwhile is reported as closed. Any other failure
  // retires the handle.
  if (!s.ok()) {
    if (connection->is_shut_down()) return closed();
    if (s.code() == rfc_wire::StatusCode::kTooLarge) {
      // Refused unread: the partner hears why before the connection goes.
      (void)rfc_wire::SendMessage(
          connection->fd(),
          rfc_wire::ErrorMessage(rfc_wire::kCodeCommunicationFailure, rfc_wire::kGroupCommunication,
                                 "Request refused: " + s.message()),
          nwrfc::kFrameTimeoutMs);
    }
    // After retirement the handle is unknown, so later calls with it return RFC_INVALID_HANDLE, as
    // the tests expect.
    nwrfc::RetireConnection(rfcHandle);
    return nwrfc::SetError(errorInfo, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                           "Connection to the partner broken: " + s.message());
  }
  // The Dispatch lives only for this one request.
  const RFC_RC rc = Dispatch(connection, rfcHandle, errorInfo).Serve(request);
  // The tests expect the handle gone after RFC_NOT_FOUND and after a handler's
  // RFC_EXTERNAL_FAILURE.
  if (nwrfc::EndsServerConnection(rc)) nwrfc::RetireConnection(rfcHandle);
  return rc;
}
