#include "idoc_client_nw/ferry_command_line.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/files/file_io.h"

namespace idocferry {

ClientSettings client_settings;

namespace {

// The shortest complete command line: the program name, -c -u -p -h -s with their values, and
// file=.
constexpr int kMinArgumentCount = 12;

constexpr char kFilePrefix[] = "file=";
constexpr char kVersionPrefix[] = "version=";
// Any argument that begins with the first five characters of "-balanced" switches it on.
constexpr char kBalancedPrefix[] = "-bala";

// Copies `value` into a setting buffer of `capacity` bytes. False, with the buffer untouched,
// when the value does not fit: a cut value would name another host, user or file.
bool CopySetting(char* setting, std::size_t capacity, const char* value) {
  const std::size_t length = std::strlen(value);
  if (length >= capacity) return false;
  std::memcpy(setting, value, length + 1);
  return true;
}

// The decimal value at the start of `text`: leading white space, an optional sign, digits; 0
// when no digit follows. Saturates at the 32-bit limits instead of overflowing.
std::int32_t ParseVerboseLevel(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > -kMin) value = -kMin;  // the text is at most 19 digits, so no overflow here
  }
  if (negative) value = -value;
  if (value > kMax) value = kMax;
  if (value < kMin) value = kMin;
  return static_cast<std::int32_t>(value);
}

// The setting an option letter fills with the next argument, and its buffer size; null for a
// letter that takes no value (or is unknown).
char* ValueSetting(char letter, std::size_t* capacity) {
  ClientSettings& s = client_settings;
  *capacity = kSettingBytes;
  switch (letter) {
    case 'c':
      return s.client;
    case 'u':
      return s.user;
    case 'p':
      return s.passwd;
    case 'h':
      return s.sap_host;
    case 's':
      return s.sap_system;
    case 'g':
      return s.group;
    case 'a':
      return s.program_id;
    case 'F':
      return s.function_module;
    case 'l':
      *capacity = kLanguageBytes;
      return s.sap_language;
    default:
      return nullptr;
  }
}

// Overwrites an argument in place, so that the text no longer shows in /proc/PID/cmdline.
void WipeArgument(char* argument) {
  volatile char* p = argument;
  while (*p != '\0') *p++ = '\0';
}

// Opens data_file as input_file; a directory counts as a file that cannot be opened. A FIFO
// that no writer holds open reads as empty rather than holding the open.
bool OpenInputFile() {
  ClientSettings& s = client_settings;
  const platform::Status opened = platform::OpenInputStream(s.data_file, &s.input_file);
  int error = opened.error_number();
  if (s.input_file != nullptr) {
    struct stat info {};
    if (::fstat(::fileno(s.input_file), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::fclose(s.input_file);
      s.input_file = nullptr;
      error = EISDIR;
    }
  }
  if (s.input_file != nullptr) return true;
  std::printf("Unable to open input file %s\n", s.data_file);
  std::printf("Error: %s", std::strerror(error));
  return false;
}

void PrintSettings() {
  const ClientSettings& s = client_settings;
  std::printf("     Client = %s\n", s.client);
  std::printf("     User = %s\n", s.user);
  std::printf("     User  Password = *****\n");
  std::printf("     Host = %s\n", s.sap_host);
  std::printf("     System = %s\n", s.sap_system);
  std::printf("     Group = %s\n", s.group);
  std::printf("     SAP Program ID = %s\n", s.program_id);
  std::printf("     Function Module = %s\n", s.function_module);
  std::printf("     FileName = %s\n", s.data_file);
}

}  // namespace

int PrintUsage() {
  std::fputs(
      "\n"
      "usage: idocferry -c clnt -u user -p password [-balanced] -h host\n"
      "                 -s system [-g group] [-l lang] [-t] \n"
      "                 [-v lvl] [-F Fcn] [version=n] file=<UNC filename>\n"
      "\n"
      "     Send an IDOC file via ALE for processing\n"
      "\n"
      "       c - SAP client number\n"
      "       u - SAP user ID\n"
      "       p - SAP password\n"
      "       -balanced  (Specifies load balancing mode)\n"
      "       h - Application Server (Message Server if load balancing)\n"
      "       s - System ID Number (System Name if load balancing)\n"
      "       g - Group Name (If load balancing)\n"
      "       l - SAP language\n"
      "       t - enable RFC tracing\n"
      "       v - set verbosity level\n"
      "       F - SAP Function Module to invoke\n"
      "       version=n  where n is 3 or 4\n"
      "       file=<UNC filename to send to SAP>\n"
      "\n",
      stderr);
  return -1;
}

int ParseCommandLine(int argc, char** argv) {
  ClientSettings& s = client_settings;
  s = ClientSettings{};
  s.cSAP_Version = 4;

  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg[0] == '-' && arg[1] != '\0' && arg[2] == '\0') {
      const char letter = arg[1];
      if (letter == 't') {
        s.rfc_trace = true;
        continue;
      }
      if (letter == '3') continue;
      std::size_t capacity = 0;
      char* setting = ValueSetting(letter, &capacity);
      if (setting == nullptr && letter != 'v') return PrintUsage();
      if (i + 1 >= argc) return PrintUsage();  // a value option needs a value after it
      char* value = argv[++i];
      if (letter == 'v') {
        if (std::strlen(value) > kVerboseTextMax) return PrintUsage();
        s.verbose_level = ParseVerboseLevel(value);
        std::printf("Set verbose level to %d\n", s.verbose_level);
        continue;
      }
      const bool fits = CopySetting(setting, capacity, value);
      if (letter == 'p') WipeArgument(value);
      if (!fits) return PrintUsage();
    } else if (std::strncmp(arg, kFilePrefix, sizeof kFilePrefix - 1) == 0) {
      if (!CopySetting(s.data_file, kSettingBytes, arg + sizeof kFilePrefix - 1)) {
        return PrintUsage();
      }
    } else if (std::strncmp(arg, kVersionPrefix, sizeof kVersionPrefix - 1) == 0) {
      const char* version = arg + sizeof kVersionPrefix - 1;
      if ((version[0] != '3' && version[0] != '4') || version[1] != '\0') return PrintUsage();
      if (version[0] == '3') s.cSAP_Version = 3;
    } else if (std::strncmp(arg, kBalancedPrefix, sizeof kBalancedPrefix - 1) == 0) {
      s.load_balancing = true;
    } else {
      return PrintUsage();
    }
  }

  if (argc < kMinArgumentCount || s.data_file[0] == '\0' || s.client[0] == '\0' ||
      s.user[0] == '\0' || s.passwd[0] == '\0' || s.sap_host[0] == '\0' ||
      s.sap_system[0] == '\0') {
    return PrintUsage();
  }
  if (!OpenInputFile()) return -1;
  if (s.verbose_level != 0) PrintSettings();
  return 0;
}

}  // namespace idocferry
