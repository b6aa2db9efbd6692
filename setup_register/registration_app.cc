/*
 * Turns the stored command line into switches and, only when they are complete, runs the progress
 * dialog once. The working directory is read here, before the registration sequence changes it.
 */
#include "setup_register/registration_app.h"

#include <unistd.h>

#include <climits>

#include "setup_register/registration_dlg.h"
#include "setup_register/registration_switches.h"

namespace {

std::string WorkingDirectory() {
  char cwd[PATH_MAX];
  // Empty when getcwd fails, for example on a path longer than PATH_MAX; relative directories are
  // then passed on unchanged.
  return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

}  // namespace

bool CRegistrationApp::InitInstance() {
  const auto switches = kitbinder::ReadSwitches(m_args, WorkingDirectory());
  if (!switches) return false;

  CRegistrationDlg dlg(switches->register_only, switches->client, switches->server,
                       switches->server_pair, switches->edition, switches->install_path,
                       switches->system_path);
  (void)dlg.DoModal();  // the outcome is told in the dialog's boxes, not to the caller
  return false;
}
