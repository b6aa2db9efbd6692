// Values inside the simulator's line records (manifests, the log): a value from a partner may
// hold any byte, but must neither end its line nor start another. Escaped, every control
// character and the backslash itself becomes printable, and unescaping gives the value back
// exactly.
#pragma once

#include <string>
#include <string_view>

namespace sapsim {

// "\\" for a backslash, "\n", "\r" and "\t" for those, "\xHH" for any other control character
// (below 0x20, and 0x7F); every other byte stands for itself.
std::string EscapeValue(std::string_view value);
// The reverse. A backslash that starts no escape above stands for itself, as in records written
// before values were escaped.
std::string UnescapeValue(std::string_view text);

}  // namespace sapsim
