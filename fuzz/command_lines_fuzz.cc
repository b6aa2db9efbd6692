// The input, cut at its NUL bytes into arguments, through the command-line step of each of the
// six programs, as their entry points run it. For every input:
// - idocharbor, idocferry: after a parse that succeeds, every password the parse took is
//   overwritten with NULs in the argument vector and is the one the settings hold; idocbarge
//   overwrites every password with asterisks whatever the outcome.
// - None of the three prints a byte that only a password holds, on standard output, standard
//   error or idocbarge's trace.
// - msgcatalog: the arguments are wiped from the password's start to their end and nowhere
//   else, and no box shows a byte that only the password holds.
// - taxtally: the error log gets at most one line, of the three kinds the start-up writes, and
//   the run leaves nothing behind but the log and the report file it was told to append to.
// - kitbinder: a switch counts only as a whole argument, both editions give the first, and a
//   directory value follows the quoting rule.
// Paths in the arguments name entries of the target's scratch directory only (every "/" becomes
// "_"), which holds an input file for each program.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit_loader/command_line.h"
#include "audit_loader/win_main.h"
#include "fuzz/fuzz_support.h"
#include "idoc_client_classic/start_up.h"
#include "idoc_client_nw/ferry_command_line.h"
#include "idoc_server/command_line.h"
#include "idoc_server/settings.h"
#include "platform/com/connection.h"
#include "platform/ui/ui.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/text_file.h"
#include "setup_register/registration_switches.h"
#include "vat_report/command_line.h"
#include "vat_report/reader_factory.h"
#include "vat_report/taxtally_app.h"
#include "vat_report/tests/local_time.h"

namespace {

using fuzz::ArgumentVector;
using fuzz::Check;

// Input files of the programs, read from the source tree once: an IDoc file (idocferry opens
// it), an interchange file (taxtally reads it) and a definition file (msgcatalog loads it).
struct Fixtures {
  std::string idoc = win_test::ReadFile(EDI_SOURCE_DIR "/fuzz/corpus/idoc_file/release4.idoc");
  std::string interchange = win_test::ReadFile(EDI_SOURCE_DIR "/vat_report/samples/invoices.edi");
  std::string definitions =
      win_test::ReadFile(EDI_SOURCE_DIR "/audit_loader/samples/audit_messages.xml");
};

const Fixtures& TheFixtures() {
  static const Fixtures* const fixtures = new Fixtures();
  Check(!fixtures->idoc.empty() && !fixtures->interchange.empty() &&
        !fixtures->definitions.empty());
  return *fixtures;
}

// idocbarge's registry: its home is the scratch directory and tracing is on.
std::string Registry() {
  return "[HKEY_LOCAL_MACHINE\\" + std::string(idocbarge::kDirectoriesKey) + "]\n\"Home\"=\"" +
         fuzz::ScratchDirectory() + "\"\n[HKEY_LOCAL_MACHINE\\" + idocbarge::kSapKey +
         "]\n\"DebugLog\"=\"Y\"\n";
}

constexpr const char* kFixtureNames[] = {"in.idoc", "in.edi", "defs.xml", "registry.reg"};

// Every run starts in a scratch directory that holds the fixtures and nothing else, since a run
// may append to any file the arguments name.
void ResetScratchDirectory() {
  fuzz::EmptyScratchDirectory();
  const Fixtures& f = TheFixtures();
  Check(win_test::WriteFile(fuzz::ScratchPath("in.idoc"), f.idoc) &&
        win_test::WriteFile(fuzz::ScratchPath("in.edi"), f.interchange) &&
        win_test::WriteFile(fuzz::ScratchPath("defs.xml"), f.definitions) &&
        win_test::WriteFile(fuzz::ScratchPath("registry.reg"), Registry()));
}

bool AllBytesAre(std::string_view text, char c) {
  return std::all_of(text.begin(), text.end(), [c](char x) { return x == c; });
}

// The texts of `args` other than those at `secret` (the program name included).
std::vector<std::string_view> OtherArguments(const ArgumentVector& args,
                                             const std::vector<int>& secret) {
  std::vector<std::string_view> shown;
  for (int i = 0; i < args.argc(); ++i) {
    if (std::find(secret.begin(), secret.end(), i) == secret.end()) shown.push_back(args.given(i));
  }
  return shown;
}

std::vector<std::string_view> Texts(const ArgumentVector& args, const std::vector<int>& at) {
  std::vector<std::string_view> texts;
  for (int i : at) texts.push_back(args.given(i));
  return texts;
}

// No byte that only the passwords at `passwords` hold is in `output`; after a parse that
// succeeded, each of them is wiped with NULs and the last is the one the settings hold.
void CheckPasswords(const ArgumentVector& args, const std::vector<int>& passwords,
                    std::string_view output, bool parsed, const char* setting) {
  Check(fuzz::HoldsNoneOf(
      output, fuzz::SecretOnlyBytes(Texts(args, passwords), OtherArguments(args, passwords))));
  if (!parsed) return;
  Check(!passwords.empty() && args.given(passwords.back()) == setting);
  for (int i : passwords) Check(AllBytesAre(args.now(i), '\0'));
}

// --- idocharbor: options from the front; the first word that is no option ends the parse.
std::vector<int> HarborPasswords(const ArgumentVector& args) {
  std::vector<int> passwords;
  for (int i = 1; i < args.argc(); ++i) {
    const std::string& a = args.given(i);
    if (a.size() != 2 || a[0] != '-') break;
    if (a[1] == 't') continue;
    if (std::strchr("agxcupfiv", a[1]) == nullptr || i + 1 >= args.argc()) break;
    if (a[1] == 'p') passwords.push_back(i + 1);
    ++i;
  }
  return passwords;
}

void CheckHarbor(const std::uint8_t* data, std::size_t size) {
  ArgumentVector args("idocharbor", data, size, false);
  const std::vector<int> passwords = HarborPasswords(args);
  int rc = 0;
  std::string output;
  {
    fuzz::CapturedOutput captured;
    rc = idocharbor::ParseCommandLine(args.argc(), args.argv());
    output = captured.Text();
  }
  Check(rc == 0 || rc == 1);
  CheckPasswords(args, passwords, output, rc == 0, idocharbor::passwd);
}

// --- idocferry: options, file=, version= and -bala...; anything else ends the parse.
std::vector<int> FerryPasswords(const ArgumentVector& args) {
  std::vector<int> passwords;
  for (int i = 1; i < args.argc(); ++i) {
    const std::string& a = args.given(i);
    if (a.size() == 2 && a[0] == '-') {
      if (a[1] == 't' || a[1] == '3') continue;
      if (std::strchr("cuphsgaFlv", a[1]) == nullptr || i + 1 >= args.argc()) break;
      if (a[1] == 'p') passwords.push_back(i + 1);
      ++i;
    } else if (!a.starts_with("file=") && !a.starts_with("version=") && !a.starts_with("-bala")) {
      break;
    }
  }
  return passwords;
}

void CheckFerry(const std::uint8_t* data, std::size_t size) {
  ArgumentVector args("idocferry", data, size, true);
  const std::vector<int> passwords = FerryPasswords(args);
  int rc = 0;
  std::string output;
  {
    fuzz::CapturedOutput captured;
    fuzz::InScratchDirectory in_scratch;  // file= names an entry there
    rc = idocferry::ParseCommandLine(args.argc(), args.argv());
    output = captured.Text();
  }
  idocferry::ClientSettings& s = idocferry::client_settings;
  Check(rc == 0 || rc == -1);
  Check((rc == 0) == (s.input_file != nullptr));
  if (s.input_file != nullptr) std::fclose(s.input_file);
  s.input_file = nullptr;
  CheckPasswords(args, passwords, output, rc == 0, s.passwd);
}

// --- idocbarge: every argument is looked at; "-p..." holds a password behind its two
// characters, and each option that takes a value takes the next argument.
bool BargeTakesValue(std::string_view a) {
  for (std::string_view option : {"-u", "-p", "-c", "-l", "-h", "-s", "-g"}) {
    if (a.starts_with(option)) return true;
  }
  return a == "-F";
}

void CheckBarge(const std::uint8_t* data, std::size_t size) {
  ArgumentVector args("idocbarge", data, size, false);
  std::vector<int> passwords;  // whole arguments that are passwords
  std::vector<std::string_view> secrets;
  std::vector<int> glued;  // "-pSECRET" arguments
  for (int i = 1; i < args.argc(); ++i) {
    const std::string& a = args.given(i);
    const bool is_password = a.starts_with("-p");
    if (is_password) {
      glued.push_back(i);
      secrets.push_back(std::string_view(a).substr(2));
    }
    if (BargeTakesValue(a) && i + 1 < args.argc()) {
      ++i;
      if (is_password) {
        passwords.push_back(i);
        secrets.push_back(args.given(i));
      }
    }
  }
  std::string output;
  {
    fuzz::CapturedOutput captured;
    idocbarge::Program program;
    (void)idocbarge::StartUp(args.argc(), args.argv(), 1706702405, stdout, &program);
    output = captured.Text();
  }  // the trace closes with the program
  const std::string trace_path = fuzz::ScratchPath(idocbarge::kTraceFileName);
  const std::string trace = win_test::ReadFile(trace_path);
  Check(::unlink(trace_path.c_str()) == 0);
  Check(!trace.empty());  // the registry switches it on
  std::vector<std::string_view> shown;
  for (int i = 0; i < args.argc(); ++i) {
    if (std::find(passwords.begin(), passwords.end(), i) != passwords.end()) continue;
    const bool is_glued = std::find(glued.begin(), glued.end(), i) != glued.end();
    shown.push_back(std::string_view(args.given(i)).substr(0, is_glued ? 2 : std::string::npos));
  }
  const std::string secret_bytes = fuzz::SecretOnlyBytes(secrets, shown);
  Check(fuzz::HoldsNoneOf(output, secret_bytes) && fuzz::HoldsNoneOf(trace, secret_bytes));
  for (int i : passwords) Check(AllBytesAre(args.now(i), '*'));
  for (int i : glued) Check(AllBytesAre(args.now(i).substr(2), '*'));
}

// --- msgcatalog: the arguments joined by blanks make its command line.
class RefusingConnection : public com::Connection {
 public:
  com::HRESULT Open(std::string_view, std::string_view, std::string_view) override {
    return com::E_FAIL;
  }
  com::HRESULT Execute(std::string_view, std::span<const std::string_view>, long*) override {
    return com::E_FAIL;
  }
  com::HRESULT Commit() override { return com::E_FAIL; }
  com::HRESULT Rollback() override { return com::S_OK; }
  const std::string& last_error() const override { return error_; }

 private:
  std::string error_ = "the data source refused the login";
};

void CheckMsgcatalog(const std::uint8_t* data, std::size_t size) {
  ArgumentVector args("msgcatalog", data, size, true);
  std::string line;
  for (int i = 1; i < args.argc(); ++i) {
    if (i > 1) line += ' ';
    line += args.given(i);
  }
  msgcatalog::CommandLineValues values;
  const bool valid = msgcatalog::ParseCommandLine(line, &values);
  const std::size_t offset = valid ? values.password_offset : std::string::npos;

  ui::RecordingUi recorder;
  std::optional<std::size_t> wiped_from;
  {
    ui::ScopedUi scoped_ui(&recorder);
    com::ScopedConnectionFactory scoped_connection(
        [] { return std::make_unique<RefusingConnection>(); });
    fuzz::InScratchDirectory in_scratch;  // the definition file's path names an entry there
    (void)msgcatalog::WinMain(line, [&](std::size_t from) {
      wiped_from = from;
      msgcatalog::WipeArgumentsFrom(args.argc(), args.argv(), from);
    });
  }
  Check(wiped_from.has_value() == (offset != std::string::npos));
  Check(!wiped_from || *wiped_from == offset);
  std::size_t start = 0;  // where argument i begins in the line
  for (int i = 1; i < args.argc(); ++i) {
    const std::string& given = args.given(i);
    for (std::size_t k = 0; k < given.size(); ++k) {
      Check(args.now(i)[k] == (start + k >= offset ? '\0' : given[k]));
    }
    start += given.size() + 1;
  }
  if (offset == std::string::npos) return;
  Check(std::string_view(line).substr(offset).find(values.password) != std::string_view::npos);
  std::string boxes;
  for (const std::string& box : recorder.Boxes()) boxes += box;
  Check(
      fuzz::HoldsNoneOf(boxes, fuzz::SecretOnlyBytes({std::string_view(line).substr(offset)},
                                                     {std::string_view(line).substr(0, offset)})));
}

// --- taxtally: the arguments after the program's name.
class CountingPrinter : public taxtally::ReportPrinter {
 public:
  void PrintReport(std::string_view, const std::string&) override { ++jobs; }
  int jobs = 0;
};

std::tm FixedLocalTime() {
  return taxtally::LocalTime(2024, 1, 31, 12, 0, 5);
}

void CheckTaxtally(const std::uint8_t* data, std::size_t size) {
  ArgumentVector argument_vector("taxtally", data, size, true);
  const std::vector<std::string> args(argument_vector.all_given().begin() + 1,
                                      argument_vector.all_given().end());
  CountingPrinter printer;
  std::string diagnostics;
  {
    fuzz::CapturedOutput captured;
    fuzz::InScratchDirectory in_scratch;
    taxtally::TaxtallyEnvironment env;
    env.local_time = FixedLocalTime;
    env.create_reader = taxtally::CreateVatReader;
    env.printer = &printer;
    env.diagnostics = stderr;
    taxtally::CTAXTALLYApp app(std::move(env));
    Check(!app.InitInstance(args));
    diagnostics = captured.Text();
  }
  Check(diagnostics.empty());

  const taxtally::CommandLineTokens tokens = taxtally::SplitCommandLine(args);
  const bool file_form = tokens.option == "/F" || tokens.option == "/f";
  const std::string report =
      file_form ? taxtally::StampReportName(tokens.first_path, FixedLocalTime()) : "";
  if (!file_form) Check(printer.jobs == 0 || tokens.option == "/P" || tokens.option == "/p");
  if (file_form) Check(printer.jobs == 0);
  for (const std::string& name : fuzz::ScratchNames()) {
    const bool fixture = std::find(std::begin(kFixtureNames), std::end(kFixtureNames), name) !=
                         std::end(kFixtureNames);
    Check(fixture || name == "VAT.ERR" || name == report);
  }
  if (report == "VAT.ERR") return;  // the reports went into the log
  const std::string log = win_test::ReadFile(fuzz::ScratchPath("VAT.ERR"));
  if (log.empty()) return;
  bool known = false;
  for (const char* kind : {"Invalid Command Line", "Invalid Input File", "Invalid Output File"}) {
    for (const std::string& name :
         {taxtally::JoinArguments(args), tokens.first_path, tokens.second_path, report}) {
      known |=
          log == win::ToTextMode(std::string("01/31/24 12:00:05 ") + kind + " - " + name + "\n");
    }
  }
  Check(known);
}

// --- kitbinder: the arguments as the installer passes them, against a start directory.
void CheckKitbinder(const std::uint8_t* data, std::size_t size) {
  const ArgumentVector args("kitbinder", data, size, false);
  const std::vector<std::string>& given = args.all_given();
  const auto present = [&](std::string_view name) {
    return std::find(given.begin() + 1, given.end(), name) != given.end();
  };
  const std::optional<kitbinder::RegistrationSwitches> s = kitbinder::ReadSwitches(given, "/start");
  Check(s.has_value() == ((present("-Server") || present("-Vantrope")) && present("-Path") &&
                          present("-WinSysPath")));
  if (!s) return;
  Check(s->register_only == present("-Z") && s->client == present("-C") &&
        s->server == present("-U") && s->server_pair == present("-P"));
  Check(s->edition == (present("-Server") ? 1 : 2));
  for (const auto& [name, path] :
       {std::pair<const char*, const std::string&>{"-Path", s->install_path},
        {"-WinSysPath", s->system_path}}) {
    const auto at = std::find(given.begin() + 1, given.end(), name);
    std::string value = at + 1 == given.end() ? "" : *(at + 1);
    if (value.starts_with('"')) {
      const std::size_t close = value.find('"', 1);
      value = close == std::string::npos ? "" : value.substr(1, close - 1);
    }
    Check(value.empty() ? path.empty() : path == value || path == "/start/" + value);
    Check(value.empty() || (path.starts_with('/') && path.ends_with(value)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::KeepArtifactsInStartDirectory(argc, argv);
  ::setenv("EDI_REGISTRY_FILE", fuzz::ScratchPath("registry.reg").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetScratchDirectory();
  CheckHarbor(data, size);
  CheckFerry(data, size);
  CheckBarge(data, size);
  CheckMsgcatalog(data, size);
  CheckTaxtally(data, size);
  CheckKitbinder(data, size);
  return 0;
}
