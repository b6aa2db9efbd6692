#include "platform/nwrfc/error_info.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/nwrfc/sap_uc.h"

namespace nwrfc {

void ClearError(RFC_ERROR_INFO* info) {
  if (info == nullptr) return;
  // Every text ends at its first zero, so emptying each one resets the record for any reader;
  // a program filling a table calls this for every field, too often to wipe two kilobytes.
  info->code = RFC_OK;
  info->group = RFC_OK_GROUP;
  info->key[0] = 0;
  info->message[0] = 0;
  info->abapMsgClass[0] = 0;
  info->abapMsgType[0] = 0;
  info->abapMsgNumber[0] = 0;
  info->abapMsgV1[0] = 0;
  info->abapMsgV2[0] = 0;
  info->abapMsgV3[0] = 0;
  info->abapMsgV4[0] = 0;
}

void CopyText(SAP_UC* field, std::size_t capacity, std::u16string_view text) {
  if (capacity == 0) return;
  std::size_t n = std::min(text.size(), capacity - 1);
  // Never leave half a surrogate pair at the cut.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy_n(text.data(), n, field);
  field[n] = 0;
}

RFC_RC SetError(RFC_ERROR_INFO* info, RFC_RC rc, RFC_ERROR_GROUP group, std::string_view message) {
  if (info == nullptr) return rc;
  ClearError(info);
  info->code = rc;
  info->group = group;
  CopyText(info->message, std::size(info->message), Utf8ToU16Lossy(message));
  return rc;
}

}  // namespace nwrfc
