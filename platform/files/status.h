// The result of an operation of any layer: a code and a message that names the operation and
// what it worked on ("fsync idocharbor.tid: Input/output error"). errno is turned into text in
// one place, IoError, and kept beside the text for callers that report the number. A Status
// never carries a password or another value that came from outside.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace platform {

enum class StatusCode {
  kOk,
  kTimeout,          // nothing arrived or nothing could be sent within the time-out
  kClosed,           // the peer closed the connection (or it was shut down locally)
  kIoError,          // a system call failed; error_number() is its errno
  kBadFrame,         // a frame that does not decode
  kTooLarge,         // a frame over the cap
  kRequestTooLarge,  // a frame to be sent is over the cap; nothing of it was sent
  kInvalidArgument,
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Timeout(std::string what) { return Status(StatusCode::kTimeout, std::move(what)); }
  static Status Closed(std::string what) { return Status(StatusCode::kClosed, std::move(what)); }
  // `call` names the system call, `path` the file it worked on; the message is
  // "<call> <path>: <errno text>".
  static Status IoError(std::string_view call, std::string_view path, int error_number);
  // For a call that worked on no file (poll, socket): "<op>: <errno text>".
  static Status IoError(std::string_view op, int error_number);
  static Status BadFrame(std::string what) {
    return Status(StatusCode::kBadFrame, std::move(what));
  }
  static Status TooLarge(std::string what) {
    return Status(StatusCode::kTooLarge, std::move(what));
  }
  static Status RequestTooLarge(std::string what) {
    return Status(StatusCode::kRequestTooLarge, std::move(what));
  }
  static Status InvalidArgument(std::string what) {
    return Status(StatusCode::kInvalidArgument, std::move(what));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }
  // The errno of an IoError; 0 for every other status.
  int error_number() const { return error_number_; }
  // The same status with `prefix` put before its message.
  Status WithPrefix(const std::string& prefix) const {
    Status s = *this;
    s.message_.insert(0, prefix);
    return s;
  }

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  StatusCode code_ = StatusCode::kOk;
  int error_number_ = 0;
  std::string message_;
};

}  // namespace platform
