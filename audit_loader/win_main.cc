/*
 * Runs one load of a message definition file into an ODBC data source: it parses the command line,
 * lets the caller wipe the password, reads the file through a CMsgwright and uploads its messages.
 * Every failure ends with a warning box. Success is shown only when g_bSilent is false.
 */
#include "audit_loader/win_main.h"

#include "audit_loader/command_line.h"
#include "audit_loader/msgwright.h"
#include "platform/ui/ui.h"

namespace msgcatalog {

namespace {

constexpr char kUsage[] =
    "Invalid command line\n\nUsage:  msgcatalog.exe <path to message definition file> <DSN> "
    "[-u <UserID>] [-p <Password>]";
constexpr char kProgressTitle[] = "Uploading Audit Messages. . .";

}  // namespace

int WinMain(std::string_view command_line, const WipePassword& wipe_password) {
  ui::Ui& screen = ui::Current();
  // Reset before parsing, so the progress window and success box are shown unless something sets
  // it during the run.
  g_bSilent = false;
  bool succeeded = true;

  CommandLineValues values;
  if (!ParseCommandLine(command_line, &values)) {
    screen.MessageBox(kCaption, kUsage, ui::BoxKind::kError);
    // A bad command line shows the usage error and then the same failure warning that a failed
    // load ends with.
    screen.MessageBox(kCaption, "Message loading failed.", ui::BoxKind::kWarning);
    return 0;
  }
  if (wipe_password && values.password_offset != std::string::npos)
    wipe_password(values.password_offset);

  {
    CMsgwright loader;
    loader.m_definitionPath = values.path.c_str();
    if (!loader.LoadDefinitionFile()) {
      succeeded = false;
      screen.MessageBox(kCaption, "Error reading message definition file:  " + values.path,
                        ui::BoxKind::kError);
    } else {
      // Without a login on the command line the data source's own configured login is used.
      if (g_bHaveCredentials) {
        loader.m_userId = values.user_id;
        loader.m_password = values.password;
      }
      // For example, DSN "Audit" gives "DSN=Audit".
      loader.m_connectionString = "DSN=" + values.dsn;
      if (!g_bSilent) screen.ProgressOpen(kProgressTitle);
      if (!loader.UploadMessages()) succeeded = false;
      if (!g_bSilent) screen.ProgressClose();
    }
    // The loader goes, and with it the connection and the document, before the result shows.
  }

  if (!succeeded) {
    screen.MessageBox(kCaption, "Message loading failed.", ui::BoxKind::kWarning);
  } else if (!g_bSilent) {
    // A silent successful run shows no box at all.
    screen.MessageBox(kCaption, "Message loading completed successfully.",
                      ui::BoxKind::kInformation);
  }
  return 0;
}

}  // namespace msgcatalog
