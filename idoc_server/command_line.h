// The receiving server's command line: options into the settings of settings.h, the usage
// text, and the settings echo.
#pragma once

namespace idocharbor {

// Sets the defaults, then reads the options of argv[1..argc-1] into the settings. 0 when the
// settings are complete; 1 after the error (if it has a text of its own) has gone to standard
// error and the usage text to standard output. Once the password is copied, its argument is
// overwritten with NULs so that it does not show in the process list.
int ParseCommandLine(int argc, char** argv);

// Prints the usage text to standard output; returns 1.
int PrintUsage();

// argv[index], or null when `index` is not below `argc`.
char* GetArgument(char** argv, int index, int argc);

}  // namespace idocharbor
