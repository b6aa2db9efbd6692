// IDoc records and the simulator's tables: a release-4 IDoc file read into a module's two
// tables, and the two tables written back as release-4 lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/status.h"
#include "tools/sapsim/repository.h"

namespace sapsim {

// Reads the text of a release-4 IDoc file (lines end in CR LF or LF; empty lines are skipped)
// into the control and data tables of `desc`, one row per record. Each field goes to the column
// of its name as the file holds it, trailing blanks included; a column narrower than the field
// takes it without the trailing blanks that do not fit. A control line begins "EDI_DC40", or
// begins "EDI_DC" and is 524 bytes wide (a release-4 line whose TABNAM came from an older
// release, as the simulator stores them). Refused: any other line beginning "EDI_DC" (a
// release-2/3 control line), a data line before the first control line, a line longer than its
// record, text that is not UTF-8, a field whose content does not fit its column. A path that is
// not a regular file is refused before it is read.
rfc_wire::Status ReadIdocText(std::string_view text, const FunctionDescription& desc,
                              std::vector<rfc_wire::Table>* tables);
rfc_wire::Status ReadIdocFile(const std::string& path, const FunctionDescription& desc,
                              std::vector<rfc_wire::Table>* tables);

// Emits the release-4 lines (524 and 1063 bytes, CR LF) of a control table and a data table
// (null for none): each control row, then the data rows that carry its DOCNUM, in table order;
// a data row goes with the first control row of its DOCNUM. Data rows whose DOCNUM no control
// row carries follow at the end, and their number is returned. Fields are read by release-4
// name, cut at a character boundary to the field's width in bytes and padded with blanks; CR,
// LF and NUL inside a value become blanks, so every line keeps its length.
std::size_t EmitIdocLines(const rfc_wire::Table& control, const rfc_wire::Table* data,
                          const std::function<void(std::string_view line)>& emit);

}  // namespace sapsim
