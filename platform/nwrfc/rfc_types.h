// Basic types of the NetWeaver RFC stand-in: the UTF-16 character, return codes and the error
// record every failing operation fills.
#pragma once

#include <cstdint>

using SAP_UC = char16_t;  // one UTF-16 code unit; strings are NUL-terminated
using RFC_BYTE = unsigned char;
using RFC_CHAR = SAP_UC;
using RFC_INT = std::int32_t;

// Return codes. The programs act on 0, 1, 4, 6, 15, 16 and 17; the rest name the other ways an
// operation of this stand-in can fail.
enum RFC_RC : int {
  RFC_OK = 0,
  RFC_COMMUNICATION_FAILURE = 1,
  RFC_LOGON_FAILURE = 2,
  RFC_ABAP_RUNTIME_FAILURE = 3,
  RFC_ABAP_MESSAGE = 4,
  RFC_ABAP_EXCEPTION = 5,
  RFC_CLOSED = 6,
  RFC_CANCELED = 7,
  RFC_TIMEOUT = 8,
  RFC_MEMORY_INSUFFICIENT = 9,
  RFC_VERSION_MISMATCH = 10,
  RFC_INVALID_PROTOCOL = 11,
  RFC_SERIALIZATION_FAILURE = 12,
  RFC_INVALID_HANDLE = 13,
  RFC_RETRY = 14,
  RFC_EXTERNAL_FAILURE = 15,
  RFC_EXECUTED = 16,
  RFC_NOT_FOUND = 17,
  RFC_NOT_SUPPORTED = 18,
  RFC_ILLEGAL_STATE = 19,
  RFC_INVALID_PARAMETER = 20,
  RFC_CODEPAGE_CONVERSION_FAILURE = 21,
  RFC_CONVERSION_FAILURE = 22,
  RFC_BUFFER_TOO_SMALL = 23,
  RFC_TABLE_MOVE_BOF = 24,
  RFC_TABLE_MOVE_EOF = 25,
};

// Groups of errors, as the partner or the stand-in classify them.
enum RFC_ERROR_GROUP : int {
  RFC_OK_GROUP = 0,
  ABAP_APPLICATION_FAILURE = 1,
  ABAP_RUNTIME_FAILURE = 2,
  LOGON_FAILURE = 3,
  COMMUNICATION_FAILURE = 4,
  EXTERNAL_RUNTIME_FAILURE = 5,
  EXTERNAL_APPLICATION_FAILURE = 6,
  EXTERNAL_AUTHORIZATION_FAILURE = 7,
};

// Filled by a failing operation; every operation that takes one resets it on entry. Texts are
// NUL-terminated UTF-16; a longer text is cut to fit.
struct RFC_ERROR_INFO {
  RFC_RC code;
  RFC_ERROR_GROUP group;
  SAP_UC key[128];
  SAP_UC message[512];
  SAP_UC abapMsgClass[20 + 1];
  SAP_UC abapMsgType[1 + 1];
  SAP_UC abapMsgNumber[3 + 1];
  SAP_UC abapMsgV1[50 + 1];
  SAP_UC abapMsgV2[50 + 1];
  SAP_UC abapMsgV3[50 + 1];
  SAP_UC abapMsgV4[50 + 1];
};

// The name of a return code ("RFC_OK", "RFC_COMMUNICATION_FAILURE", ...); an unknown code gives
// "RFC_UNKNOWN_ERROR". The text is static.
const SAP_UC* RfcGetRcAsString(RFC_RC rc);

namespace nwrfc {
// True for the codes after which RfcListenAndDispatch has given up the server connection (1, 4,
// 6, 15 and 17): its handle is not used again, and a server registers anew. The gateway of the
// simulator drops its side after the same codes; one list serves both.
bool EndsServerConnection(RFC_RC rc);
}  // namespace nwrfc

// Handles. The programs only pass them back; what they point to is the stand-in's own.
struct RFC_CONNECTION;  // never defined: a connection handle is a number in pointer form
typedef RFC_CONNECTION* RFC_CONNECTION_HANDLE;
struct RFC_FUNCTION_DESC;
typedef RFC_FUNCTION_DESC* RFC_FUNCTION_DESC_HANDLE;
// Functions, tables and table rows are all data containers, as the field operations take any.
struct RFC_DATA_CONTAINER;
typedef RFC_DATA_CONTAINER* DATA_CONTAINER_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_FUNCTION_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_TABLE_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_STRUCTURE_HANDLE;
struct RFC_TRANSACTION;
typedef RFC_TRANSACTION* RFC_TRANSACTION_HANDLE;

// One logon parameter: name and value, NUL-terminated UTF-16.
struct RFC_CONNECTION_PARAMETER {
  const SAP_UC* name;
  const SAP_UC* value;
};

// A transaction identifier: 24 characters and the terminator.
inline constexpr unsigned RFC_TID_LN = 24;
typedef SAP_UC RFC_TID[RFC_TID_LN + 1];

// What RfcGetConnectionAttributes reports; every member a NUL-terminated UTF-16 text.
struct RFC_ATTRIBUTES {
  SAP_UC dest[64 + 1];
  SAP_UC host[100 + 1];         // this side
  SAP_UC partnerHost[100 + 1];  // the system or gateway
  SAP_UC sysNumber[2 + 1];
  SAP_UC sysId[8 + 1];
  SAP_UC client[3 + 1];
  SAP_UC user[12 + 1];
  SAP_UC language[2 + 1];
  SAP_UC trace[1 + 1];
  SAP_UC isoLanguage[2 + 1];
  SAP_UC codepage[4 + 1];
  SAP_UC partnerCodepage[4 + 1];
  SAP_UC rfcRole[1 + 1];  // "C" client, "S" server
  SAP_UC type[1 + 1];     // "E" external program
  SAP_UC partnerType[1 + 1];
  SAP_UC rel[4 + 1];
  SAP_UC partnerRel[4 + 1];
  SAP_UC kernelRel[4 + 1];
  SAP_UC cpicConvId[8 + 1];
  SAP_UC progName[128 + 1];
};

// A function module's implementation in a server program.
typedef RFC_RC (*RFC_SERVER_FUNCTION)(RFC_CONNECTION_HANDLE rfcHandle,
                                      RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo);
// Transaction handlers; each gets the TID as 24 UTF-16 characters and the terminator. The check
// answers RFC_OK for a new TID, RFC_EXECUTED for one already executed, RFC_EXTERNAL_FAILURE
// when it cannot tell.
typedef RFC_RC (*RFC_ON_CHECK_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
typedef RFC_RC (*RFC_ON_COMMIT_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
typedef RFC_RC (*RFC_ON_ROLLBACK_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
typedef RFC_RC (*RFC_ON_CONFIRM_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
