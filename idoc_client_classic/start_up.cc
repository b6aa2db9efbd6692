#include "idoc_client_classic/start_up.h"

#include <cstring>
#include <string_view>

#include "platform/classic_rfc/connect_string.h"
#include "platform/win/registry_store.h"
#include "platform/win/time_text.h"

#ifndef IDOCBARGE_DEFAULT_HOME
#error "IDOCBARGE_DEFAULT_HOME must name the home directory chosen at configure time"
#endif

namespace idocbarge {
namespace {

// Reads a registry value as text into a buffer of `capacity` bytes, as the settings have always
// been read: the size is asked for first, then the value is read into the fixed buffer, so a
// value that does not fit it fails. Empty when the key or value is missing or does not fit;
// `*problem` (if given) then says why a store file that exists could not be used.
std::string ReadRegistryText(const char* key_path, const char* value_name, win::DWORD capacity,
                             std::string* problem) {
  std::string text;
  win::HKEY key = nullptr;
  const win::LSTATUS opened =
      win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key_path, 0, win::KEY_QUERY_VALUE, &key);
  if (opened != win::ERROR_SUCCESS) {
    if (opened == win::ERROR_BADDB && problem != nullptr) *problem = win::RegistryStoreProblem();
    return text;
  }
  win::DWORD size = 0;
  if (win::RegQueryValueEx(key, value_name, nullptr, nullptr, nullptr, &size) ==
      win::ERROR_SUCCESS) {
    std::string buffer(capacity + 1, '\0');  // one spare NUL ends data without its own
    win::DWORD read = capacity;
    if (win::RegQueryValueEx(key, value_name, nullptr, nullptr,
                             reinterpret_cast<unsigned char*>(buffer.data()),
                             &read) == win::ERROR_SUCCESS) {
      text = buffer.c_str();
    }
  }
  win::RegCloseKey(key);
  return text;
}

// Overwrites a password in the argument vector once it is copied, so that ps and /proc no longer
// show it.
void WipeArgument(char* text) {
  volatile char* p = text;
  while (*p != '\0') *p++ = '*';
}

bool StartsWith(const char* arg, std::string_view prefix) {
  return std::string_view(arg).starts_with(prefix);
}

// One asterisk for each byte of a password.
std::string Masked(std::string_view password) {
  return std::string(password.size(), '*');
}

// Options that take the argument after them as their value.
bool TakesValue(const char* arg) {
  static constexpr std::string_view kValueOptions[] = {"-u", "-p", "-c", "-l", "-h", "-s", "-g"};
  for (std::string_view option : kValueOptions) {
    if (StartsWith(arg, option)) return true;
  }
  return std::strcmp(arg, "-F") == 0;
}

}  // namespace

Program& program() {
  static Program the_program;
  return the_program;
}

std::string ReadHomeDirectory(std::string* problem) {
  std::string home = ReadRegistryText(kDirectoriesKey, "Home", 260, problem);
  return home.empty() ? IDOCBARGE_DEFAULT_HOME : home;
}

bool ReadTraceSwitch(std::string* problem) {
  const std::string text = ReadRegistryText(kSapKey, "DebugLog", 4, problem);
  return text == "Y" || text == "y";
}

void ScanArguments(int argc, char** argv, Settings* settings, TraceFile* trace) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool is_password = StartsWith(arg, "-p");
    if (StartsWith(arg, "-b")) settings->load_balancing = true;
    // A password glued to its option ("-pSECRET") is masked as one after it would be; any
    // other argument may hold "PASSWD=" too.
    if (is_password) {
      trace->Printf("-p%s ", Masked(arg + 2).c_str());
    } else {
      trace->Printf("%s ", classic_rfc::MaskPasswords(arg).c_str());
    }
    // A value is never taken for an option itself, so a password beginning "-b" switches
    // nothing; an option without its value at the end of the line takes nothing.
    if (TakesValue(arg) && i + 1 < argc) {
      const char* value = argv[++i];
      trace->Printf("%s ",
                    (is_password ? Masked(value) : classic_rfc::MaskPasswords(value)).c_str());
    }
  }
  trace->Printf("\n");
}

bool BuildConnectString(int argc, char** argv, Settings* settings, TraceFile* trace,
                        const std::string& stamp, std::string* error) {
  const bool lb = settings->load_balancing;
  std::string& cs = settings->connect_string;
  cs = lb ? "" : "TYPE=3";
  error->clear();
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (TakesValue(arg)) {
      if (arg[1] == 'p') WipeArgument(arg + 2);  // "-pSECRET": the glued part is a password too
      if (i + 1 >= argc) break;
      char* value = argv[++i];
      if (!error->empty()) {  // refused already: the rest of the pass only wipes passwords
        if (arg[1] == 'p') WipeArgument(value);
        continue;
      }
      if (std::strcmp(arg, "-F") == 0) {
        settings->function_module = value;
        trace->Printf("[%s] function_module: %s\n", stamp.c_str(), value);
        continue;
      }
      const char* key = "";
      switch (arg[1]) {
        case 'u':
          key = " USER=";
          break;
        case 'p':
          key = " PASSWD=";
          break;
        case 'c':
          key = " CLIENT=";
          break;
        case 'l':
          key = " LANG=";
          break;
        case 'h':
          key = lb ? " MSHOST=" : " ASHOST=";
          break;
        case 's':
          key = lb ? " R3NAME=" : " SYSNR=";
          break;
        case 'g':
          key = lb ? " GROUP=" : " GWHOST=";
          break;
      }
      const classic_rfc::ValueFault fault = classic_rfc::CheckConnectValue(value);
      if (fault == classic_rfc::ValueFault::kNone) {
        cs += key;
        cs += value;
      }
      if (arg[1] == 'p') WipeArgument(value);  // the copy above is the only one the run needs
      if (fault != classic_rfc::ValueFault::kNone) {
        // The value itself is not shown: it may be a password.
        *error = std::string("idocbarge: the value of -") + arg[1] + " holds " +
                 (fault == classic_rfc::ValueFault::kBlank ? "a blank" : "a control character") +
                 ", which the connect string cannot carry";
      }
    } else if (!error->empty()) {
      continue;
    } else if (StartsWith(arg, "-t")) {
      cs += " TRACE=1";
    } else if (StartsWith(arg, "-DeleteFile")) {
      settings->delete_after_send = true;
    } else if (StartsWith(arg, "file=")) {
      const std::string_view rest = std::string_view(arg).substr(5);
      if (rest.empty()) continue;
      settings->data_file = std::string(rest.substr(0, kMaxDataFile));
      trace->Printf("[%s] data_file: %s\n", stamp.c_str(), settings->data_file.c_str());
    } else if (StartsWith(arg, "version=")) {
      const std::string_view rest = std::string_view(arg).substr(8);
      if (rest.empty() || (rest[0] != '3' && rest[0] != '4') || rest.size() > kMaxVersion) {
        continue;
      }
      settings->cSAP_Version = std::string(rest);
      trace->Printf("[%s] cSAP_Version: %s\n", stamp.c_str(), settings->cSAP_Version.c_str());
    } else if (StartsWith(arg, "-F")) {
      settings->function_module = std::strlen(arg) > 3 ? arg + 3 : "";
      trace->Printf("[%s] function_module: %s\n", stamp.c_str(), settings->function_module.c_str());
    }
  }
  return error->empty();
}

void PrintUsage(std::FILE* out) {
  std::fputs(
      "Syntax:   idocbarge  [options]\n"
      "          options:  -u User  SAP user ID\n"
      "                    -p Password\n"
      "                    -c Client\n"
      "                    -l Language  Single character ie. - e = English\n"
      "                    -balanced  (Specifies load balancing mode)\n"
      "                    -h Application Server (Message Server if load balancing)\n"
      "                    -s System ID Number (System Name if load balancing)\n"
      "                    -g Gateway Server (Group Name if load balancing)\n"
      "                    -t Trace on  Optional - Default is Trace off\n"
      "                    -DeleteFile\n"
      "                    file=<UNC filename to send to SAP>\n"
      "                    version=n  where n is 3 or 4\n\n"
      "                    -F Function Module\n\n",
      out);
}

bool StartUp(int argc, char** argv, std::time_t now, std::FILE* console, Program* program) {
  Settings& s = program->settings;
  TraceFile& trace = program->trace_file;
  s.args_given = argc > 1;
  std::string problem;
  s.home_directory = ReadHomeDirectory(&problem);
  s.trace_on = ReadTraceSwitch(problem.empty() ? &problem : nullptr);
  if (!problem.empty())
    std::fprintf(stderr, "idocbarge: warning: %s; the defaults apply\n", problem.c_str());
  const std::string stamp = win::TraceTimeText(now);

  if (s.trace_on && trace.Open(s.home_directory + "/" + kTraceFileName)) {
    trace.Printf("%s\n", std::string(68, '*').c_str());
    trace.Printf("[%s] idocbarge command-line: ", stamp.c_str());
  }
  ScanArguments(argc, argv, &s, &trace);
  std::string error;
  if (!BuildConnectString(argc, argv, &s, &trace, stamp, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    trace.Printf("[%s] %s\n", stamp.c_str(), error.c_str());
    PrintUsage(console);
    trace.Close();
    return false;
  }
  trace.Printf("[%s] SAP RFC connect_string: %s\n", stamp.c_str(),
               classic_rfc::MaskPasswords(s.connect_string).c_str());
  trace.Flush();

  if (!s.args_given) {
    PrintUsage(console);
    trace.Close();
    return false;
  }
  return true;
}

bool UsesRelease3Sender(const Settings& settings) {
  return settings.cSAP_Version == "3";
}

}  // namespace idocbarge
