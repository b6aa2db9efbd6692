// The one transactional call that carries all IDocs of a file.
#pragma once

#include <cstddef>

#include "platform/nwrfc/nwrfc.h"

namespace idocferry {

// The UTF-8 text of the last failed transaction: at most the first 100 UTF-16 characters of the
// library's message, in at most 121 bytes with the terminator.
inline constexpr std::size_t kTransmitErrorBytes = 121;
inline constexpr unsigned kTransmitErrorUnits = 100;
extern char transmit_error_text[kTransmitErrorBytes];

// Creates a transaction under `tid`, adds the function call with its tables, submits it, and
// confirms and destroys it. Returns 0 once submitted; else 1, after printing which step failed,
// with transmit_error_text set from the error record.
int SendTransaction(RFC_CONNECTION_HANDLE connection, RFC_TID tid, RFC_FUNCTION_HANDLE function,
                    RFC_ERROR_INFO* errorInfo);

}  // namespace idocferry
