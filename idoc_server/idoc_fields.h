// Reading one field of an RFC table row into its fixed-width place in an IDoc line.
#pragma once

#include "platform/nwrfc/nwrfc.h"

namespace idocharbor {

// While an object of this class lives, the field lines that GetFieldString and
// ConvertFieldToUtf8 print on this thread are gathered and written to standard output in large
// pieces: the same bytes in the same order, without one system call per field on an unbuffered
// console. Whatever else is about to be printed meanwhile must call FlushFieldLines first.
class GatheredFieldLines {
 public:
  GatheredFieldLines();
  ~GatheredFieldLines();  // flushes
  GatheredFieldLines(const GatheredFieldLines&) = delete;
  GatheredFieldLines& operator=(const GatheredFieldLines&) = delete;
};

// Writes out the field lines gathered so far; does nothing when none are.
void FlushFieldLines();

// Reads the field `name` of the table's current row and leaves it in `target` (room for
// `width` + 1 bytes) as exactly `width` bytes of UTF-8, through ConvertFieldToUtf8. A field
// that cannot be read is reported on the console and becomes `width` blanks.
void GetFieldString(RFC_TABLE_HANDLE table, const char* name, unsigned width, char* target);

// Converts the UTF-16 `value` (its first `length` characters, at most `width`) to UTF-8 into
// `target` (room for `width` + 1 bytes) and fills it with blanks to exactly `width` bytes, so a
// line built from fields keeps its length. A value whose UTF-8 form is longer is cut at a
// character boundary; NUL, CR and LF inside a value become blanks (a NUL would cut the value
// short, a line break would split the line). Prints the field line "NAME:length=...".
// `length` is the value's length as it was read.
void ConvertFieldToUtf8(const SAP_UC* value, char* target, unsigned width, const char* name,
                        unsigned length);

}  // namespace idocharbor
