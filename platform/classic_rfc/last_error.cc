/*
 * Stores each thread's last error in a thread-local record that SetLastError overwrites and
 * RfcLastErrorEx copies out. Also keeps one process-wide error handler that RfcEnvironment sets
 * and CallErrorHandler invokes.
 */
#include "platform/classic_rfc/last_error.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace classic_rfc {
namespace {

thread_local RfcErrorInfoEx t_last_error{};
// Atomic, so RfcEnvironment on one thread and CallErrorHandler on another can write and read it
// without a data race.
std::atomic<RfcErrorHandler> g_error_handler{nullptr};

template <std::size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
  // Copies at most N-1 bytes so the terminator always fits: a text of N bytes or more keeps its
  // first N-1.
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

const char* DefaultKey(RfcErrorGroup group) {
  switch (group) {
    case kRfcGroupProgram:
      return "RFC_ERROR_PROGRAM";
    case kRfcGroupCommunication:
      return "RFC_ERROR_COMMUNICATION";
    case kRfcGroupLogon:
      return "RFC_ERROR_LOGON_FAILURE";
    case kRfcGroupSystem:
      return "RFC_ERROR_SYSTEM_FAILURE";
    case kRfcGroupException:
      return "RFC_ERROR_APPLICATION_EXCEPTION";
    case kRfcGroupResource:
      return "RFC_ERROR_RESOURCE";
    case kRfcGroupProtocol:
      return "RFC_ERROR_PROTOCOL";
    case kRfcGroupInternal:
      return "RFC_ERROR_INTERNAL";
    case kRfcGroupCancelled:
      return "RFC_ERROR_CANCELLED";
    case kRfcGroupBusy:
      return "RFC_ERROR_SYSTEM_BUSY";
  }
  // A group value outside the listed ones falls through to here.
  return "RFC_ERROR_UNKNOWN";
}

void SetLastError(RfcErrorGroup group, std::string_view key, std::string_view message,
                  RfcErrorInfoEx* error_info) {
  t_last_error.group = group;
  CopyCut(t_last_error.key, key);
  CopyCut(t_last_error.message, message);
  if (error_info != nullptr) *error_info = t_last_error;
}

void SetLastError(RfcErrorGroup group, std::string_view message, RfcErrorInfoEx* error_info) {
  SetLastError(group, DefaultKey(group), message, error_info);
}

void CallErrorHandler(const char* operation) {
  // Loaded once, so the handler called is the one set at that moment, even if another thread
  // replaces it meanwhile.
  const RfcErrorHandler handler = g_error_handler.load();
  if (handler != nullptr) handler(operation);
}

}  // namespace classic_rfc

void RfcEnvironment(const RfcEnv* env) {
  // A null environment clears the handler.
  classic_rfc::g_error_handler.store(env == nullptr ? nullptr : env->errorhandler);
}

void RfcLastErrorEx(RfcErrorInfoEx* error_info) {
  if (error_info != nullptr) *error_info = classic_rfc::t_last_error;
}
