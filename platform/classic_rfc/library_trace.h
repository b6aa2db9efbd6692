// The library's own trace, asked for with TRACE=1 in the connect string: one line per
// operation on such a connection, appended to rfc<pid>.trc in the working directory. It names
// operations, partners, function modules, TIDs, tables and row counts, and errors; never a
// password or a row's contents.
#pragma once

#include <string_view>

namespace classic_rfc {

// Appends "<local time> <text>\n", with every PASSWD= value of the text masked. A trace file that
// cannot be opened or written is not an error of the traced operation; the line is lost.
void WriteLibraryTrace(std::string_view text);

}  // namespace classic_rfc
