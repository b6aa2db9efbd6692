// One whole run of the loader: command line, load, upload and the result boxes.
#pragma once

#include <string_view>

// Runs the loader on `command_line` (the arguments joined by single blanks). The outcome is
// told only in boxes; the result is always 0, the process's exit status.
int WinMain(std::string_view command_line);
