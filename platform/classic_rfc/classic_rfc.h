// Stand-in for the classic RFC library: connections opened by connect string, internal tables
// of fixed-width rows, structure installation, transaction identifiers, indirect transactional
// calls and the last error. It speaks the loopback protocol of platform/rfc_wire.
//
// Failures: an operation that has a result reports its failure through it (a null handle, a
// null row, a non-zero code) and sets the last error, which RfcLastErrorEx hands out. The error
// handler of the environment is called only by operations without a result to report through
// (ItFill, RfcClose), never in addition to a result. The last error belongs to the thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A connection; 0 is the null handle and means failure where a handle is returned.
using RFC_HANDLE = std::uint32_t;
// An installed structure; 0 names none.
using RFC_TYPEHANDLE = std::uint32_t;
// An internal table; null means failure.
struct ItTable;
using ITAB_H = ItTable*;

// A transaction identifier: 24 characters and a NUL.
inline constexpr std::size_t kRfcTidSize = 25;

// Results of the operations that return a code.
inline constexpr int kRfcOk = 0;
inline constexpr int kRfcFailure = 1;       // communication, program, protocol, resource
inline constexpr int kRfcException = 2;     // the called module raised an exception
inline constexpr int kRfcSysException = 3;  // the partner system failed the request

// Error groups of the error information record.
enum RfcErrorGroup : std::int32_t {
  kRfcGroupProgram = 101,        // wrong use of the library: handles, arguments, connect string
  kRfcGroupCommunication = 102,  // no connection, connection lost, time-out
  kRfcGroupLogon = 103,          // logon refused
  kRfcGroupSystem = 104,         // system failure in the partner
  kRfcGroupException = 105,      // exception raised by the called module
  kRfcGroupResource = 106,       // memory or another resource exhausted
  kRfcGroupProtocol = 107,       // a frame that does not decode or does not belong
  kRfcGroupInternal = 108,       // an inner fault of the library
  kRfcGroupCancelled = 109,      // the partner cancelled the conversation
  kRfcGroupBusy = 110,           // the partner is busy
};

// The last error: group, key and message, each text NUL-terminated and cut to fit.
struct RfcErrorInfoEx {
  std::int32_t group;
  char key[33];
  char message[513];
};

// Called with the name of the failed operation. The program's handler does not return; when a
// handler does return, the operation goes on as documented for its failure.
using RfcErrorHandler = void (*)(const char* operation);

// The environment: the error handler, then an allocator slot that must stay null (rows are
// allocated by the library itself).
struct RfcEnv {
  RfcErrorHandler errorhandler;
  void* (*allocate)(void* old, std::size_t size);
};

// One row of a structure description: a field of `length` characters of type 0 (character),
// 1 (date, 8), 3 (time, 6) or 6 (numeric text). `decimals` is 0; `offset` is 0 or the sum of
// the lengths before the field.
struct StructureElement {
  const char* name;
  std::int32_t type;
  std::int32_t length;
  std::int32_t decimals;
  std::int32_t offset;
};

// One entry of the table list of a call; an entry whose name is null ends the list. `name` has
// `name_length` characters and needs no NUL. `row_length` 0 means the table's own; `type` 0 lets
// the partner map the rows by its own definition of the table.
struct RfcTable {
  const char* name;
  unsigned name_length;
  RFC_TYPEHANDLE type;
  unsigned row_length;
  ITAB_H table;
  int mode;      // 0
  int reserved;  // 0
};

// One entry of the parameter list of a call; an entry whose name is null ends the list. This
// library passes tables only, so the list must be empty.
struct RfcParameter {
  const char* name;
  unsigned name_length;
  RFC_TYPEHANDLE type;
  unsigned length;
  void* address;
};

// Sets the error handler (null: none). Call before opening connections.
void RfcEnvironment(const RfcEnv* env);

// Opens a connection as `connect_string` describes it: blank-separated KEY=VALUE items with the
// keys TYPE (3), USER, PASSWD, CLIENT, LANG, ASHOST and SYSNR, or MSHOST, R3NAME and GROUP, and
// GWHOST and TRACE (1), each at most once. Returns 0 on failure with *error_info (may be null)
// and the last error filled; a connect-string message names keys only, never a value.
RFC_HANDLE RfcOpenEx(const char* connect_string, RfcErrorInfoEx* error_info);

// Describes a structure to the library. On success returns 0 and sets *type_handle; installing
// a name again replaces its description under the same handle.
int RfcInstallStructure(const char* name, const StructureElement* elements, unsigned count,
                        RFC_TYPEHANDLE* type_handle);

// Creates an empty table of rows of `row_length` characters (1 to 65535). The two reserved
// arguments are 0.
ITAB_H ItCreate(const char* name, unsigned row_length, unsigned reserved1, unsigned reserved2);

// Appends a zero-filled row and returns its address; the program fills it directly. The row
// stays where it is while the table lives.
void* ItAppLine(ITAB_H table);

// The number of rows of the table. An unknown handle calls the error handler, then gives 0.
int ItFill(ITAB_H table);

// Frees the table and its rows; 0 on success.
int ItDelete(ITAB_H table);

// Asks the partner for a transaction identifier and writes it, with its NUL, into `tid`
// (kRfcTidSize bytes).
int RfcCreateTransID(RFC_HANDLE handle, char* tid);

// Calls `function` in the partner under `tid`, passing the tables of `tables`. Returns 0 only
// once the partner has stored the call; the same TID is executed there at most once.
int RfcIndirectCall(RFC_HANDLE handle, const char* function, RfcParameter* exporting,
                    RfcTable* tables, const char* tid);

// Copies the last error of this thread into *error_info; with none, group 0 and empty texts.
void RfcLastErrorEx(RfcErrorInfoEx* error_info);

// Closes the connection. The null handle closes every connection this process holds open. An
// unknown handle calls the error handler.
void RfcClose(RFC_HANDLE handle);
