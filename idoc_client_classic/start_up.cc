#include "idoc_client_classic/start_up.h"

#include <cstring>
#include <string_view>

#include "platform/win/registry_store.h"

#ifndef IDOCBARGE_DEFAULT_HOME
#error "IDOCBARGE_DEFAULT_HOME must name the home directory chosen at configure time"
#endif

namespace idocbarge {
namespace {

// Reads a registry value as text into a buffer of `capacity` bytes, as the settings have always
// been read: the size is asked for first, then the value is read into the fixed buffer, so a
// value that does not fit it fails. Empty when the key or value is missing or does not fit.
std::string ReadRegistryText(const char* key_path, const char* value_name, win::DWORD capacity) {
  std::string text;
  win::HKEY key = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key_path, 0, win::KEY_QUERY_VALUE, &key) !=
      win::ERROR_SUCCESS) {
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

bool StartsWith(const char* arg, std::string_view prefix) {
  return std::string_view(arg).starts_with(prefix);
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

std::string ReadHomeDirectory() {
  std::string home = ReadRegistryText(kDirectoriesKey, "Home", 260);
  return home.empty() ? IDOCBARGE_DEFAULT_HOME : home;
}

bool ReadTraceSwitch() {
  const std::string text = ReadRegistryText(kSapKey, "DebugLog", 4);
  return text == "Y" || text == "y";
}

void ScanArguments(int argc, char** argv, Settings* settings, TraceFile* trace) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (StartsWith(arg, "-b")) settings->load_balancing = true;
    trace->Printf("%s ", arg);
    // A value is never taken for an option itself, so a password beginning "-b" switches
    // nothing; an option without its value at the end of the line takes nothing.
    if (TakesValue(arg) && i + 1 < argc) {
      const char* value = argv[++i];
      if (StartsWith(arg, "-p")) {
        trace->Printf("%s ", std::string(std::strlen(value), '*').c_str());
      } else {
        trace->Printf("%s ", value);
      }
    }
  }
  trace->Printf("\n");
}

void BuildConnectString(int argc, char** argv, Settings* settings, TraceFile* trace,
                        const std::string& stamp) {
  const bool lb = settings->load_balancing;
  std::string& cs = settings->connect_string;
  cs = lb ? "" : "TYPE=3";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (TakesValue(arg)) {
      if (i + 1 >= argc) break;
      char* value = argv[++i];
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
      cs += key;
      const std::size_t begin = cs.size();
      cs += value;
      if (arg[1] == 'p') {
        settings->password_spans.emplace_back(begin, cs.size());
        // The copy above is the only one the run needs; ps and /proc no longer show it.
        std::memset(value, '*', std::strlen(value));
      }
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
}

std::string MaskedConnectString(const Settings& settings) {
  std::string masked = settings.connect_string;
  for (const auto& [first, last] : settings.password_spans) {
    masked.replace(first, last - first, last - first, '*');
  }
  return masked;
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
  s.home_directory = ReadHomeDirectory();
  s.trace_on = ReadTraceSwitch();
  const std::string stamp = TraceStamp(now);

  if (s.trace_on && trace.Open(s.home_directory + "/" + kTraceFileName)) {
    trace.Printf("%s\n", std::string(68, '*').c_str());
    trace.Printf("[%s] idocbarge command-line: ", stamp.c_str());
  }
  ScanArguments(argc, argv, &s, &trace);
  BuildConnectString(argc, argv, &s, &trace, stamp);
  trace.Printf("[%s] SAP RFC connect_string: %s\n", stamp.c_str(), MaskedConnectString(s).c_str());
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
