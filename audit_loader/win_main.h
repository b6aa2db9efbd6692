// One whole run of the loader: command line, load, upload and the result boxes.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace msgcatalog {

// Told where the password begins in the command line (it runs to the line's end) as soon as the
// line is read, before the file is loaded: the caller overwrites its own copy of those bytes,
// the process's argument list, which other users can read for as long as the run lasts.
using WipePassword = std::function<void(std::size_t offset)>;

// Runs the loader on `command_line` (the arguments joined by single blanks). The outcome is
// told only in boxes; the result is always 0, the process's exit status.
int WinMain(std::string_view command_line, const WipePassword& wipe_password = {});

}  // namespace msgcatalog
