// kitbinder: registers the suite's components at the end of setup.
//   kitbinder -Server|-Vantrope -Path DIR -WinSysPath DIR [-C] [-U] [-P] [-Z]
// The exit status carries no result; the boxes tell the outcome.
#include "setup_register/registration_app.h"

namespace {

CRegistrationApp theApp;

}  // namespace

int main(int argc, char** argv) {
  theApp.SetCommandLine(std::vector<std::string>(argv, argv + argc));
  theApp.InitInstance();
  return 0;
}
