// The last error of each thread and the environment's error handler. Inside the library only.
#pragma once

#include <string_view>

#include "platform/classic_rfc/classic_rfc.h"

namespace classic_rfc {

// The key the library gives an error of `group` when it has no more exact one.
const char* DefaultKey(RfcErrorGroup group);

// Makes group, key and message (each cut to fit) this thread's last error and copies it into
// *error_info when that is not null.
void SetLastError(RfcErrorGroup group, std::string_view key, std::string_view message,
                  RfcErrorInfoEx* error_info = nullptr);
// The same with the group's default key.
void SetLastError(RfcErrorGroup group, std::string_view message,
                  RfcErrorInfoEx* error_info = nullptr);

// Calls the environment's error handler, when one is set, with the operation's name. For
// operations that have no result to report a failure through.
void CallErrorHandler(const char* operation);

}  // namespace classic_rfc
