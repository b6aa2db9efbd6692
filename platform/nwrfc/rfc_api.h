// The operations of the NetWeaver RFC stand-in. Every operation that takes an error record
// resets it on entry and fills it on failure; a null record is allowed. Strings are UTF-16.
#pragma once

#include "platform/nwrfc/rfc_types.h"

// --- Connections -------------------------------------------------------------------------
// Logs on to the system. Parameters (names in any case): client, user, passwd, lang, and one
// address: ashost + sysnr, mshost + sysid [+ msserv] [+ group], or gwhost + gwserv. A sysnr or
// service of more than two digits is the port itself; "sapgwNN" and a two-digit sysnr give 33NN.
// Null on failure.
RFC_CONNECTION_HANDLE RfcOpenConnection(const RFC_CONNECTION_PARAMETER* connectionParams,
                                        unsigned paramCount, RFC_ERROR_INFO* errorInfo);
// Registers a server program: program_id, gwhost, gwserv (no logon; client, user and passwd are
// not sent). The gateway calls back over this one connection. One program ID may be registered
// several times at once. Null on failure.
RFC_CONNECTION_HANDLE RfcRegisterServer(const RFC_CONNECTION_PARAMETER* connectionParams,
                                        unsigned paramCount, RFC_ERROR_INFO* errorInfo);
// Closes the connection and frees the handle. Safe from another thread: a listener blocked on
// the connection wakes at once and returns RFC_INVALID_HANDLE.
RFC_RC RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO* errorInfo);
RFC_RC RfcGetConnectionAttributes(RFC_CONNECTION_HANDLE rfcHandle, RFC_ATTRIBUTES* attr,
                                  RFC_ERROR_INFO* errorInfo);

// --- Metadata and functions ----------------------------------------------------------------
// The description of a function module: its table parameters and their columns. Cached per
// system ID and name for the life of the process, so it stays valid after the connection
// closes. Null when the system does not know the module.
RFC_FUNCTION_DESC_HANDLE RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* funcName,
                                            RFC_ERROR_INFO* errorInfo);
// A new, empty function call; null (RFC_INVALID_PARAMETER) for a null description.
RFC_FUNCTION_HANDLE RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                      RFC_ERROR_INFO* errorInfo);
RFC_RC RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo);

// --- Tables and fields ---------------------------------------------------------------------
// The table parameter `tableName` of a function. The handle lives as long as the function.
RFC_RC RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* tableName,
                   RFC_TABLE_HANDLE* tableHandle, RFC_ERROR_INFO* errorInfo);
RFC_RC RfcGetRowCount(RFC_TABLE_HANDLE tableHandle, unsigned* rowCount, RFC_ERROR_INFO* errorInfo);
// RFC_OK with a current row, RFC_TABLE_MOVE_EOF for an empty table or past the last row (the
// current row then stays where it was).
RFC_RC RfcMoveToFirstRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo);
RFC_RC RfcMoveToNextRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo);
// Appends an empty row and makes it the current row; returns a handle of that row (the
// table's current row), or null.
RFC_STRUCTURE_HANDLE RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo);
// A field of the current row of a table (or of the row a row handle names). `bufferLength`
// counts characters, terminator included; *stringLength gets the value's length. A value that
// does not fit gives RFC_BUFFER_TOO_SMALL with the length it needs. An unknown field gives
// RFC_INVALID_PARAMETER.
RFC_RC RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_UC* stringBuffer,
                    unsigned bufferLength, unsigned* stringLength, RFC_ERROR_INFO* errorInfo);
// Sets a field of the current row to `valueLength` characters of `value`. A value longer than
// the field, or one that is not well-formed UTF-16, gives RFC_CONVERSION_FAILURE and leaves the
// field as it was.
RFC_RC RfcSetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_UC* value,
                    unsigned valueLength, RFC_ERROR_INFO* errorInfo);

// --- Server side ---------------------------------------------------------------------------
// Installs the implementation of a function module, for the system `sysId` or, when null, for
// every system.
RFC_RC RfcInstallServerFunction(const SAP_UC* sysId, RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                RFC_SERVER_FUNCTION serverFunction, RFC_ERROR_INFO* errorInfo);
RFC_RC RfcInstallTransactionHandlers(const SAP_UC* sysId, RFC_ON_CHECK_TRANSACTION onCheckFunction,
                                     RFC_ON_COMMIT_TRANSACTION onCommitFunction,
                                     RFC_ON_ROLLBACK_TRANSACTION onRollbackFunction,
                                     RFC_ON_CONFIRM_TRANSACTION onConfirmFunction,
                                     RFC_ERROR_INFO* errorInfo);
// Waits up to `timeout` seconds (negative: no limit) for one request and serves it on the
// calling thread. A transactional call runs check, function, then commit, or rollback when the
// function failed; a check answering RFC_EXECUTED skips the rest and the partner hears "already
// executed". The confirmation comes as a request of its own. Returns RFC_OK after a request
// served, RFC_RETRY after the time-out, RFC_NOT_FOUND for a module not installed, a handler's
// failure code (its error record copied into `errorInfo`), RFC_COMMUNICATION_FAILURE when the
// connection broke, RFC_INVALID_HANDLE when it was closed. After RFC_COMMUNICATION_FAILURE,
// RFC_ABAP_MESSAGE, RFC_CLOSED, RFC_EXTERNAL_FAILURE or RFC_NOT_FOUND the handle is dead: the
// stand-in has freed it and the caller registers anew.
RFC_RC RfcListenAndDispatch(RFC_CONNECTION_HANDLE rfcHandle, int timeout,
                            RFC_ERROR_INFO* errorInfo);
// Stand-in extension. A transaction handler that is about to return a failure may leave here
// why (UTF-16, null or empty for none); the partner's error text then ends ": <text>". Only for
// the handler running on the calling thread; every handler call starts without one.
void RfcSetTransactionErrorText(const SAP_UC* text);

// Stand-in extension for a process that is stopping. Shuts down every connection, open or being
// opened (a logon or registration waiting for its partner's answer), so that every thread
// blocked on one returns at once, and makes every later RfcOpenConnection and RfcRegisterServer
// fail at once with RFC_CANCELED. Cannot be undone. Thread-safe; not for signal handlers.
void RfcCancelConnections();

// --- Client transactions -------------------------------------------------------------------
// A new TID from the system into `tid`.
RFC_RC RfcGetTransactionID(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid, RFC_ERROR_INFO* errorInfo);
// A transaction under `tid` (24 letters or digits). A queue name is not supported; pass null or
// an empty text. Null on failure.
RFC_TRANSACTION_HANDLE RfcCreateTransaction(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid,
                                            const SAP_UC* queueName, RFC_ERROR_INFO* errorInfo);
// Adds a function call. The transaction sends the function as it stands at the submit.
RFC_RC RfcInvokeInTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_FUNCTION_HANDLE funcHandle,
                              RFC_ERROR_INFO* errorInfo);
// Sends the transaction; the system executes it once per TID (a resent TID is not executed
// again and still answers RFC_OK).
RFC_RC RfcSubmitTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo);
RFC_RC RfcConfirmTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo);
// Frees the transaction; a null handle gives RFC_INVALID_HANDLE and nothing else happens.
RFC_RC RfcDestroyTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo);
