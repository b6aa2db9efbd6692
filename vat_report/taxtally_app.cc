#include "vat_report/taxtally_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/files/file_io.h"
#include "platform/win/time_text.h"
#include "vat_report/command_line.h"
#include "vat_report/run_files.h"

namespace taxtally {

namespace {

constexpr const char* kLogName = "VAT.ERR";

// Whether `path` opens for reading, as the start-up's read test does. Never waits: a FIFO
// without a writer opens at once (and is refused as a document later).
bool CanRead(const std::string& path) {
  platform::File file;
  return platform::OpenFile(path, O_RDONLY, &file, platform::Accept::kAny).ok();
}

// Opens the report file for appending (created when absent) and removes it again when it is
// empty, so that a run that appends nothing leaves no empty report behind. Only a regular file
// under its own name is removed, and only the one that was opened: a symbolic link stays, and
// the reports go to its target. A FIFO or socket is refused: appending to it could wait without
// end. False when it cannot be opened or is refused.
bool PrepareReportFile(const std::string& path) {
  platform::File file;
  bool created = false;
  if (!platform::OpenOrCreateFile(path, O_RDWR | O_APPEND, 0666, &file, &created,
                                  platform::Accept::kAny)
           .ok()) {
    return false;
  }
  struct stat opened {};
  struct stat named {};
  const bool usable = platform::Files().Stat(file, &opened).ok() && !S_ISFIFO(opened.st_mode) &&
                      !S_ISSOCK(opened.st_mode);
  if (usable && S_ISREG(opened.st_mode) && opened.st_size == 0 &&
      ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    (void)platform::RemoveFile(path);
  }
  return usable;
}

std::optional<std::tm> LocalTimeNow() {
  return win::LocalTime(std::time(nullptr));
}

}  // namespace

void CTAXTALLYApp::Log(const char* what, const std::string& name) {
  const std::string line = stamp_ + " " + what + " - " + name + "\n";
  if (log_.is_open()) {
    const int error = log_.AppendText(line, /*sync=*/true);
    if (error == 0) return;
    std::fprintf(env_.diagnostics, "taxtally: cannot write to %s: %s\n", kLogName,
                 std::strerror(error));
  }
  // The line is not lost: it goes where the user sees it.
  std::fputs(line.c_str(), env_.diagnostics);
}

bool CTAXTALLYApp::OpenDocumentFile(const std::string& path) {
  // A document is a file: a directory, FIFO, socket or device is none.
  platform::File document;
  if (!platform::OpenFile(path, O_RDONLY, &document).ok()) return false;
  (void)document.Close();
  CTAXTALLYView view(env_);
  view.OnInitialUpdate();
  return true;
}

bool CTAXTALLYApp::InitInstance(const std::vector<std::string>& args) {
  if (const int error = log_.Open(kLogName); error != 0) {
    std::fprintf(env_.diagnostics, "taxtally: cannot open %s: %s\n", kLogName,
                 std::strerror(error));
  }
  stamp_ = LogTimeStamp(env_.local_time());
  if (args.empty()) return false;

  g_szOption.clear();
  g_szFirstPath.clear();
  g_szSecondPath.clear();
  g_szCommandLine = JoinArguments(args);
  const CommandLineTokens tokens = SplitCommandLine(args);
  g_szOption = tokens.option;
  g_szFirstPath = tokens.first_path;
  g_szSecondPath = tokens.second_path;

  // The letter decides the form and is made upper case in place; beyond that only the exact
  // options "/P" and "/F" (either case) are accepted, since the driver acts on nothing else.
  char form = g_szOption.size() >= 2 ? g_szOption[1] : '\0';
  if (form == 'p') form = 'P';
  if (form == 'f') form = 'F';
  if (form == 'P' || form == 'F') g_szOption[1] = form;
  const bool exact = g_szOption == "/P" || g_szOption == "/F";
  const bool print_form = exact && form == 'P' && !g_szFirstPath.empty() && g_szSecondPath.empty();
  const bool file_form = exact && form == 'F' && !g_szFirstPath.empty() && !g_szSecondPath.empty();
  if (!print_form && !file_form) {
    Log("Invalid Command Line", g_szCommandLine);
    log_.Close();
    return false;
  }

  if (print_form) {
    if (!CanRead(g_szFirstPath)) {
      Log("Invalid Input File", g_szFirstPath);
      return false;
    }
    g_szSecondPath = g_szFirstPath;
  } else {
    g_szFirstPath = StampReportName(g_szFirstPath, env_.local_time());
    if (!PrepareReportFile(g_szFirstPath)) {
      Log("Invalid Output File", g_szFirstPath);
      return false;
    }
    if (!CanRead(g_szSecondPath)) {
      Log("Invalid Input File", g_szSecondPath);
      return false;
    }
  }

  if (!OpenDocumentFile(g_szSecondPath)) {
    Log("Invalid Input File", g_szSecondPath);
    log_.Close();
  }
  return false;
}

int TaxtallyMain(int argc, char** argv,
                 std::function<std::unique_ptr<CVatDocPrint>(char)> create_reader) {
  InstallInterruptHandlers();
  CupsReportPrinter printer;
  TaxtallyEnvironment env;
  env.local_time = LocalTimeNow;
  env.create_reader = std::move(create_reader);
  env.printer = &printer;
  CTAXTALLYApp app(std::move(env));
  (void)app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
  return 0;
}

}  // namespace taxtally
