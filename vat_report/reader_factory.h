// The interchange readers by syntax letter.
#pragma once

#include <memory>

#include "vat_report/vat_doc_print.h"

namespace taxtally {

// A new reader for one interchange: 'A' TRADACOMS, 'E' UN/EDIFACT. Null when no reader for that
// syntax is built into the program; the driver then treats the interchange as one it cannot
// read.
std::unique_ptr<CVatDocPrint> CreateVatReader(char syntax_letter);

}  // namespace taxtally
