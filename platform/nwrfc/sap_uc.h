// UTF-8 <-> UTF-16 conversions of the NetWeaver RFC stand-in, and its UTF-16 formatted output.
#pragma once

#include <string>
#include <string_view>

#include "platform/nwrfc/rfc_types.h"

// Converts `utf8Length` bytes of UTF-8 into `sapuc`, whose capacity is *sapucSize units.
// Strict: a malformed sequence (overlong, surrogate, above U+10FFFF, truncated, stray
// continuation byte) gives RFC_CONVERSION_FAILURE; a result that does not fit with its
// terminator gives RFC_BUFFER_TOO_SMALL. On every return the target holds the whole characters
// converted so far, terminated (when *sapucSize > 0); *resultLength (may be null) gets their
// number of units and *sapucSize the units the whole result needs, terminator included (on a
// malformed input: what the part before the fault needs). `errorInfo` may be null.
RFC_RC RfcUTF8ToSAPUC(const RFC_BYTE* utf8, unsigned utf8Length, SAP_UC* sapuc, unsigned* sapucSize,
                      unsigned* resultLength, RFC_ERROR_INFO* errorInfo);

// Converts `sapucLength` units of UTF-16 into `utf8`, whose capacity is *utf8Size bytes. Strict
// in the same way: a lone surrogate gives RFC_CONVERSION_FAILURE, a result that does not fit
// with its terminator RFC_BUFFER_TOO_SMALL; the target and the two counts as above, in bytes.
RFC_RC RfcSAPUCToUTF8(const SAP_UC* sapuc, unsigned sapucLength, RFC_BYTE* utf8, unsigned* utf8Size,
                      unsigned* resultLength, RFC_ERROR_INFO* errorInfo);

// printf with a UTF-16 format whose %s arguments are UTF-16 strings (const SAP_UC*). Supports
// the flags, width, precision and length modifiers of printf for d i u o x X c s and %%; widths
// and precisions of %s count UTF-16 units. Writes UTF-8 through stdout, the same stream as the
// program's 8-bit output, so the two keep their order. Returns the bytes written or -1.
int printfU16(const SAP_UC* format, ...);

// Length of a NUL-terminated UTF-16 string, in units.
std::size_t strlenU16(const SAP_UC* s);

namespace nwrfc {

// Lenient conversions for texts the stand-in makes itself: an invalid sequence becomes U+FFFD.
std::u16string Utf8ToU16Lossy(std::string_view utf8);
std::string U16ToUtf8Lossy(std::u16string_view u16);

}  // namespace nwrfc
