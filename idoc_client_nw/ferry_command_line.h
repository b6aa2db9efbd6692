// Command line of idocferry: the settings record every later step reads, its parser and the
// usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace idocferry {

// Text settings are NUL-terminated 8-bit strings in fixed buffers: 255 characters at most
// (the language: 2), copied from the argument unchanged.
inline constexpr std::size_t kSettingBytes = 256;
inline constexpr std::size_t kLanguageBytes = 3;
// The longest text -v takes, in characters.
inline constexpr std::size_t kVerboseTextMax = 19;

// One process-wide record: ParseCommandLine clears and fills it; afterwards it is only read.
struct ClientSettings {
  char client[kSettingBytes];
  char user[kSettingBytes];
  char passwd[kSettingBytes];      // never printed
  char sap_host[kSettingBytes];    // ashost, or mshost when load balancing
  char sap_system[kSettingBytes];  // sysnr, or sysid when load balancing
  char group[kSettingBytes];
  char program_id[kSettingBytes];
  char function_module[kSettingBytes];  // empty stands for IDOC_INBOUND_ASYNCHRONOUS
  char data_file[kSettingBytes];
  char sap_language[kLanguageBytes];  // read by nothing: the logon language is always EN
  std::int32_t verbose_level;
  bool rfc_trace;
  bool load_balancing;
  int cSAP_Version;  // 3 or 4
  // data_file, open for reading once the parse succeeded; SendIDocFile reads and closes it.
  std::FILE* input_file;
};

extern ClientSettings client_settings;

// Clears and fills client_settings from the arguments and opens the input file. Returns 0 when
// the settings are complete and the file is open; -1 after the usage text (standard error) or
// the open failure (standard output) has been printed. The -p value is wiped from `argv` once
// copied, so the password does not stay visible in the process list.
int ParseCommandLine(int argc, char** argv);

// Prints the usage text to standard error; returns -1.
int PrintUsage();

}  // namespace idocferry
