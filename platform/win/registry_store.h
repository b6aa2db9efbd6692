// The registry, read only: a store in the `.reg` text format that answers the open, query and
// close calls the programs make against HKEY_LOCAL_MACHINE and its siblings.
//
// The store is one UTF-8 file at a path fixed at configure time; the environment variable
// EDI_REGISTRY_FILE moves it (tests give each case a file of its own). The file is read again at
// every RegOpenKeyEx, so an opened key holds a snapshot of its values and nothing is cached
// between calls. Key and value names match without regard to ASCII case.
//
// File format, line by line (CR LF or LF):
//   REGEDIT4 | Windows Registry Editor Version 5.00      optional first line
//   ; comment                                             ignored, as are blank lines
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Some\Key]                a key; later lines are its values
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Some\Key]               removes the key and its subkeys
//   "Name"="text"   @="text"                              string (\\ and \" are escapes)
//   "Name"=dword:0000002a                                 32-bit number, stored little-endian
//   "Name"=hex:01,02   "Name"=hex(N):..                   raw bytes of type N (binary: 3)
//   "Name"=-                                              removes the value
// A hex list may go on over further lines, each but the last ending in a backslash. A line the
// format does not allow makes every open of that store fail with ERROR_BADDB, and so does a
// store path that is not a regular file (a FIFO, a device, a directory), which is never opened.
//
// The calls return Windows error codes (0 success) and are safe to call from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

using LSTATUS = long;
using DWORD = std::uint32_t;
using REGSAM = DWORD;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;  // no such key, value or store file
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;   // a write access was asked for
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;  // the data does not fit the buffer
inline constexpr LSTATUS ERROR_BADDB = 1009;     // the store file is unreadable or malformed

// Value types, as the store keeps them.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Access rights. The store grants only reading ones.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;

struct RegKey;
using HKEY = RegKey*;

// The predefined root keys. They need no open and are never closed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_USERS;

// Opens `sub_key` (backslash-separated) below `key`. A key exists when the store names it or
// one of its subkeys. On success *result is a handle the caller closes with RegCloseKey.
LSTATUS RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, REGSAM access, HKEY* result);

// Reads a value of an open key. `value_name` null or empty names the key's default value.
// With `data` null, *data_size gets the size of the data in bytes. Otherwise *data_size is the
// buffer's capacity on entry: data that fits is copied and *data_size becomes its size; data
// that does not fit gives ERROR_MORE_DATA, leaves the buffer unspecified and sets *data_size to
// the size needed. A string's data is its bytes and one terminating NUL. `reserved` must be
// null; `type` may be null.
LSTATUS RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                        unsigned char* data, DWORD* data_size);

// Releases a key that RegOpenKeyEx opened. Closing a root key does nothing.
LSTATUS RegCloseKey(HKEY key);

// Why the last call on this thread that read the store got ERROR_BADDB: "registry file 'PATH'"
// and what is wrong: "line N: ..." for a line the format does not allow, "is not a regular
// file", "cannot be read: <system text>", "is larger than 16 MiB". Empty after a call that
// read the store or found no store file.
std::string RegistryStoreProblem();

// Where the store is read from: EDI_REGISTRY_FILE when it is set and not empty, else the path
// fixed at configure time.
std::string RegistryStorePath();

}  // namespace win
