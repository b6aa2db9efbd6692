#include "idoc_server/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "idoc_server/settings.h"

namespace idocharbor {

namespace {

// Longest value of a text setting other than data_file, in bytes.
constexpr std::size_t kTextSettingMaxLength = kTextSettingSize - 1;

// Longest -i value in seconds whose milliseconds still fit below kCheckIntervalForever.
constexpr long long kMaxCheckSeconds = (kCheckIntervalForever - 1) / 1000;

// Reads a decimal integer as atoi does (leading blanks, an optional sign, digits; no digits
// give 0), but saturates instead of overflowing: the result stays within +-10^15.
long long ReadInteger(const char* text) {
  constexpr long long kLimit = 1000000000000000LL;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value < kLimit) value = value * 10 + (*text - '0');
  }
  if (value > kLimit) value = kLimit;
  return negative ? -value : value;
}

// A negative interval, or one whose milliseconds do not fit, means no limit.
std::uint32_t CheckIntervalFrom(const char* seconds_text) {
  const long long seconds = ReadInteger(seconds_text);
  if (seconds < 0 || seconds > kMaxCheckSeconds) return kCheckIntervalForever;
  return static_cast<std::uint32_t>(seconds * 1000);
}

std::int32_t VerboseLevelFrom(const char* text) {
  const long long value = ReadInteger(text);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// The text setting an option letter fills; null for other letters.
char* TextSettingFor(char letter) {
  switch (letter) {
    case 'a':
      return program_id;
    case 'g':
      return gwhost;
    case 'x':
      return gwserv;
    case 'c':
      return client;
    case 'u':
      return user;
    case 'p':
      return passwd;
    default:
      return nullptr;
  }
}

void SetDefaults() {
  for (char* setting : {program_id, gwhost, gwserv, client, user, passwd}) setting[0] = '\0';
  std::strcpy(data_file, "ALEOUTBOUND.DAT");
  check_interval = kCheckIntervalForever;
  verbose_level = 0;
  rfc_trace = false;
}

// The first required setting that is empty, reported; false when all are given.
bool ReportMissingSetting() {
  const struct {
    const char* value;
    const char* text;
  } kRequired[] = {
      {gwhost, "SAP gateway service host name must be specified\n"},
      {gwserv, "SAP TCP service name must be specified\n"},
      {program_id,
       "Program ID to register as must be specified\ntypically as <hostname>.idocharbor\n"},
      {client, "Client must be specified\ntypically as a number\n"},
      {user, "User Name must be specified\ntypically SAP User ID\n"},
      {passwd, "Password must be specified\ntypically SAP User ID's password\n"},
  };
  for (const auto& setting : kRequired) {
    if (setting.value[0] == '\0') {
      std::fputs(setting.text, stderr);
      return true;
    }
  }
  return false;
}

void PrintSettingsEcho() {
  std::fprintf(stderr, "     Gateway Host = %s\n", gwhost);
  std::fprintf(stderr, "     Gateway Service = %s\n", gwserv);
  std::fprintf(stderr, "     SAP Program ID = %s\n", program_id);
  std::fprintf(stderr, "     Data File = %s\n", data_file);
  std::fprintf(stderr, "     Client = %s\n", client);
  std::fprintf(stderr, "     User = %s\n", user);
  std::fputs("     User Password = *****\n", stderr);
}

}  // namespace

char* GetArgument(char** argv, int index, int argc) {
  return index < argc ? argv[index] : nullptr;
}

int PrintUsage() {
  std::fputs(
      "\n"
      "Command line syntax( <required args> [optional args] ):\n"
      " \n"
      "  idocharbor -a <program ID> -g <SAP Gateway Host Name| IP Addr> -x <SAP gateway service> "
      "-c <Client> -u <User> -p <Password> [-v <Verbose Level> [-t] [-f <Output File Name>] "
      "[-i <seconds>]\n"
      " \n"
      "  args = <required> -a <program ID>  e.g. edihost.idocharbor\n"
      "       = <required> -g <SAP Gateway Host Name | IP Addr>\n"
      "       = <required> -x <SAP gateway service> (e.g. sapgw00 )\n"
      "       = <required> -c <SAP System Client ID> \n"
      "       = <required> -u <SAP User ID> \n"
      "       = <required> -p <SAP User Password> \n"
      "       = [optional] -v <Verbose Logging Level> (1 - 3)\n"
      "       = [optional] -t (RFC-Trace On - creates at least 3 .trc files)\n"
      "       = [optional] -f <Output File Name> e.g. "
      "\\\\edihost\\malvorsv\\imports\\Sapidoc.dat\n"
      "       = [optional] -i <seconds> (Checks the SAP R/3 Connection every interval)\n"
      " \n",
      stdout);
  return 1;
}

int ParseCommandLine(int argc, char** argv) {
  SetDefaults();
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    // Only a two-character option selects a letter; a stray word is refused rather than read
    // under whatever letter came before it.
    if (option[0] != '-' || std::strlen(option) != 2) return PrintUsage();
    const char letter = option[1];
    if (letter == 't') {
      rfc_trace = true;
      continue;
    }
    if (std::strchr("agxcupfiv", letter) == nullptr) return PrintUsage();
    char* value = GetArgument(argv, ++i, argc);
    if (value == nullptr) return PrintUsage();
    const std::size_t length = std::strlen(value);
    if (char* setting = TextSettingFor(letter); setting != nullptr) {
      const bool fits = length <= kTextSettingMaxLength;
      if (fits) std::memcpy(setting, value, length + 1);
      // A password leaves the process list whether it is taken or refused as too long.
      if (letter == 'p') std::memset(value, '\0', length);
      if (!fits) return PrintUsage();
    } else if (letter == 'f') {
      if (length > kDataFileMaxLength) {
        std::fprintf(stderr, "File name %s", value);
        std::fprintf(stderr, " longer than max %d\n", static_cast<int>(kDataFileMaxLength));
        return PrintUsage();
      }
      // A line feed would split every TID line that names the file; no control character
      // belongs in a file name that is written into a line.
      if (std::any_of(value, value + length,
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        std::fputs("File name must not hold control characters\n", stderr);
        return PrintUsage();
      }
      std::memcpy(data_file, value, length + 1);
    } else if (letter == 'i') {
      check_interval = CheckIntervalFrom(value);
    } else {
      verbose_level = VerboseLevelFrom(value);
    }
  }
  if (ReportMissingSetting()) return PrintUsage();
  if (verbose_level != 0) PrintSettingsEcho();
  return 0;
}

}  // namespace idocharbor
