// The wire layer reports through the Status that every layer shares.
#pragma once

#include "platform/files/status.h"

namespace rfc_wire {

using platform::Status;
using platform::StatusCode;

}  // namespace rfc_wire
