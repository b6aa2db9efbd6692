// String conversions between the programs' UTF-8 and the RFC library's UTF-16.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/nwrfc/rfc_types.h"

// Returns a new UTF-16 string holding `utf8` converted, with room for as many characters as the
// text has bytes plus the terminator, zero-filled before the conversion. The result of the
// conversion is not tested: text that does not convert leaves the part before the fault. The
// caller owns the result and releases it with free() (or holds it in a SapUcPtr).
SAP_UC* Utf8ToSapUc(const char* utf8);

struct SapUcFree {
  void operator()(SAP_UC* p) const { std::free(p); }
};
using SapUcPtr = std::unique_ptr<SAP_UC, SapUcFree>;
