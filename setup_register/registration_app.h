// The kitbinder application: reads the installer's switches and runs the progress dialog.
#pragma once

#include <string>
#include <vector>

class CRegistrationApp {
 public:
  // The process's arguments, args[0] being the program.
  void SetCommandLine(std::vector<std::string> args) { m_args = std::move(args); }

  // Runs the dialog when an edition switch, -Path and -WinSysPath are given; otherwise does
  // nothing at all. Always false: the program has no message loop of its own and ends after.
  bool InitInstance();

 private:
  std::vector<std::string> m_args;
};
