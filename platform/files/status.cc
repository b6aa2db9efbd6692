/*
 * Builds IoError statuses whose message joins the call, the path if given and the strerror text of
 * the errno, and keeps that errno for error_number().
 */
#include "platform/files/status.h"

#include <cstring>

namespace platform {

Status Status::IoError(std::string_view call, std::string_view path, int error_number) {
  std::string text;
  // Only a size hint: a longer errno text just grows the string.
  text.reserve(call.size() + path.size() + 40);
  text.append(call).append(" ").append(path).append(": ").append(std::strerror(error_number));
  Status s(StatusCode::kIoError, std::move(text));
  s.error_number_ = error_number;
  return s;
}

Status Status::IoError(std::string_view op, int error_number) {
  std::string text(op);
  text.append(": ").append(std::strerror(error_number));
  Status s(StatusCode::kIoError, std::move(text));
  s.error_number_ = error_number;
  return s;
}

}  // namespace platform
