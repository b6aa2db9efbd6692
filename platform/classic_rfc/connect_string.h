// The connect string of RfcOpenEx: blank-separated KEY=VALUE items, parsed strictly.
#pragma once

#include <string>
#include <string_view>

namespace classic_rfc {

struct ConnectParams {
  std::string user;
  std::string passwd;
  std::string client;
  std::string lang;
  std::string ashost;  // application server, with sysnr
  std::string sysnr;
  std::string mshost;  // message server, with r3name (load balancing)
  std::string r3name;
  std::string group;  // logon group of load balancing
  std::string gwhost;
  bool trace = false;  // TRACE=1: the library's own trace of this connection
  bool load_balancing() const { return !mshost.empty(); }
};

// Parses `text` into *params. Items are separated by one or more blanks; a value runs to the
// next blank and may be empty. Keys are upper case and each may appear once. An address is
// required: ASHOST with SYSNR, or MSHOST with R3NAME (not both). On failure returns false and
// sets *error to a message that names keys only, never a value, since values carry passwords.
bool ParseConnectString(std::string_view text, ConnectParams* params, std::string* error);

// What keeps a value from standing in a KEY=VALUE item as it is: a blank, which would end the
// item and let the rest be read as further keys, or a control character (below 0x20, and DEL),
// which no key's value holds and which would break the lines of the traces that show the
// string. None when the value can stand; "=" can, since an item's key ends at its first "=".
// The string has no quoting, so such a value cannot be carried at all.
enum class ValueFault { kNone, kBlank, kControl };
ValueFault CheckConnectValue(std::string_view value);

// `text` with the value behind every "PASSWD=" in it, up to the next blank, replaced by as many
// asterisks as it has bytes: the form in which a connect string, or anything that may hold one,
// is shown or traced.
std::string MaskPasswords(std::string_view text);

}  // namespace classic_rfc
