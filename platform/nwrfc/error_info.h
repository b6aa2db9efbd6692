// Helpers the stand-in uses to fill error records. Not called by the programs.
#pragma once

#include <string_view>

#include "platform/nwrfc/rfc_types.h"

namespace nwrfc {

// Empties the record (code RFC_OK, every text empty). Null is allowed.
void ClearError(RFC_ERROR_INFO* info);

// Sets code, group and message (UTF-8, converted and cut to fit). Null is allowed. Returns rc.
RFC_RC SetError(RFC_ERROR_INFO* info, RFC_RC rc, RFC_ERROR_GROUP group, std::string_view message);

// Copies a UTF-16 text into a fixed field of `capacity` units, cut to fit and terminated.
void CopyText(SAP_UC* field, std::size_t capacity, std::u16string_view text);

}  // namespace nwrfc
