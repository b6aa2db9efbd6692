/*
 * Gives the name of each return code and decides which listener results end a server connection.
 * For the second question it defers to the wire protocol's list.
 */
#include "platform/nwrfc/rfc_types.h"

#include "platform/rfc_wire/protocol.h"

// Each enumerator returns its own name as a UTF-16 string literal with static storage, so a caller
// may keep the pointer. The switch has no default, so any int outside the enum, such as a cast 99,
// falls out of it to the unknown name.
const SAP_UC* RfcGetRcAsString(RFC_RC rc) {
  switch (rc) {
    case RFC_OK:
      return u"RFC_OK";
    case RFC_COMMUNICATION_FAILURE:
      return u"RFC_COMMUNICATION_FAILURE";
    case RFC_LOGON_FAILURE:
      return u"RFC_LOGON_FAILURE";
    case RFC_ABAP_RUNTIME_FAILURE:
      return u"RFC_ABAP_RUNTIME_FAILURE";
    case RFC_ABAP_MESSAGE:
      return u"RFC_ABAP_MESSAGE";
    case RFC_ABAP_EXCEPTION:
      return u"RFC_ABAP_EXCEPTION";
    case RFC_CLOSED:
      return u"RFC_CLOSED";
    case RFC_CANCELED:
      return u"RFC_CANCELED";
    case RFC_TIMEOUT:
      return u"RFC_TIMEOUT";
    case RFC_MEMORY_INSUFFICIENT:
      return u"RFC_MEMORY_INSUFFICIENT";
    case RFC_VERSION_MISMATCH:
      return u"RFC_VERSION_MISMATCH";
    case RFC_INVALID_PROTOCOL:
      return u"RFC_INVALID_PROTOCOL";
    case RFC_SERIALIZATION_FAILURE:
      return u"RFC_SERIALIZATION_FAILURE";
    case RFC_INVALID_HANDLE:
      return u"RFC_INVALID_HANDLE";
    case RFC_RETRY:
      return u"RFC_RETRY";
    case RFC_EXTERNAL_FAILURE:
      return u"RFC_EXTERNAL_FAILURE";
    case RFC_EXECUTED:
      return u"RFC_EXECUTED";
    case RFC_NOT_FOUND:
      return u"RFC_NOT_FOUND";
    case RFC_NOT_SUPPORTED:
      return u"RFC_NOT_SUPPORTED";
    case RFC_ILLEGAL_STATE:
      return u"RFC_ILLEGAL_STATE";
    case RFC_INVALID_PARAMETER:
      return u"RFC_INVALID_PARAMETER";
    case RFC_CODEPAGE_CONVERSION_FAILURE:
      return u"RFC_CODEPAGE_CONVERSION_FAILURE";
    case RFC_CONVERSION_FAILURE:
      return u"RFC_CONVERSION_FAILURE";
    case RFC_BUFFER_TOO_SMALL:
      return u"RFC_BUFFER_TOO_SMALL";
    case RFC_TABLE_MOVE_BOF:
      return u"RFC_TABLE_MOVE_BOF";
    case RFC_TABLE_MOVE_EOF:
      return u"RFC_TABLE_MOVE_EOF";
  }
  return u"RFC_UNKNOWN_ERROR";
}

// The rc > 0 test answers false for RFC_OK. It also keeps a negative value from becoming a huge
// unsigned number in the cast.
bool nwrfc::EndsServerConnection(RFC_RC rc) {
  return rc > 0 && rfc_wire::EndsConnection(static_cast<std::uint32_t>(rc));
}
