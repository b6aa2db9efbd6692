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

}  // namespace classic_rfc
