// The program-wide state of one idocbarge run. Start-up fills it; the senders and the error
// report read it.
#pragma once

#include <cstddef>
#include <string>

#include "idoc_client_classic/trace_file.h"
#include "platform/classic_rfc/classic_rfc.h"

namespace idocbarge {

// Text limits of the settings, in bytes.
inline constexpr std::size_t kMaxDataFile = 255;
inline constexpr std::size_t kMaxVersion = 3;

struct Settings {
  std::string data_file;           // file=, at most kMaxDataFile bytes
  std::string cSAP_Version = "3";  // version=, at most kMaxVersion bytes
  std::string function_module;     // -F; empty: the release-4 sender's default module
  std::string connect_string;      // handed to RfcOpenEx
  bool load_balancing = false;     // any argument beginning "-b"
  bool delete_after_send = false;  // -DeleteFile
  bool args_given = false;         // at least one argument follows the program name
  bool trace_on = false;           // registry value DebugLog
  std::string home_directory;      // registry value Home, or the configured default
};

struct Program {
  Settings settings;
  TraceFile trace_file;
  RFC_HANDLE rfc_handle = 0;
};

// The one Program of this process.
Program& program();

}  // namespace idocbarge
