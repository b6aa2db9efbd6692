// Result of a wire-layer operation: a code and a message naming the operation. Never carries a
// password or another field value from a frame.
#pragma once

#include <string>
#include <utility>

namespace rfc_wire {

enum class StatusCode {
  kOk,
  kTimeout,          // nothing arrived or nothing could be sent within the time-out
  kClosed,           // the peer closed the connection (or it was shut down locally)
  kIoError,          // a system call failed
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
  // `op` names the system call and what it worked on; errno is turned into its text.
  static Status IoError(const std::string& op, int error_number);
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
  // The same status with `prefix` put before its message.
  Status WithPrefix(const std::string& prefix) const { return Status(code_, prefix + message_); }

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

}  // namespace rfc_wire
