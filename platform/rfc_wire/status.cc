/*
 * Builds a kIoError status whose message is the operation's name, a colon and strerror's text for
 * the error number.
 */
#include "platform/rfc_wire/status.h"

#include <cstring>

namespace rfc_wire {

Status Status::IoError(const std::string& op, int error_number) {
  return Status(StatusCode::kIoError, op + ": " + std::strerror(error_number));
}

}  // namespace rfc_wire
