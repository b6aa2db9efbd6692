// Socket helpers of the loopback transport. Each does one act, takes its time-out in
// milliseconds (-1 waits without limit), loops over EINTR and partial transfers, and says which
// happened: time-out, peer closed, or error. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rfc_wire/bytes.h"
#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/status.h"

namespace rfc_wire {

// Largest frame body accepted unless the caller names another cap.
inline constexpr std::uint32_t kDefaultFrameCap = 512u << 20;

// Owns one file descriptor; closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// Resolves `host` (a name or an IPv4/IPv6 literal) and connects to the first address that
// answers within the time-out.
Status ConnectWithTimeout(const std::string& host, std::uint16_t port, int timeout_ms,
                          UniqueFd* out);

// Listens on 127.0.0.1:port (0 picks a free port) and reports the port bound.
Status ListenLoopback(std::uint16_t port, UniqueFd* out, std::uint16_t* bound_port);

// Waits until `fd` is readable (data, end of stream or an error to report).
Status WaitReadable(int fd, int timeout_ms);

// Reads exactly `size` bytes; the time-out applies to each wait for more bytes.
Status ReadExactly(int fd, char* data, std::size_t size, int timeout_ms);

// Sends every piece in order with gathering writes; the time-out applies to each wait for room.
Status SendPieces(int fd, const std::vector<std::string_view>& pieces, int timeout_ms);

// Time-outs and the size cap of reading one frame.
struct FrameLimits {
  int first_byte_timeout_ms = -1;   // wait for the frame to begin
  int progress_timeout_ms = 30000;  // wait for each further part of it
  std::uint32_t cap = kDefaultFrameCap;
};

// A frame body read off the socket, held in a buffer that is not zero-filled first.
struct FrameBody {
  Bytes data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
  // Hands the buffer to whoever decodes rows out of it, who then keeps it alive.
  Rows::Block Share() { return Rows::Block(data.release(), FreeBytes()); }
};

Status ReadFrame(int fd, const FrameLimits& limits, FrameBody* body);
// DecodeBody on a frame read off the socket; the message's rows stay in the frame's buffer.
Status DecodeFrame(FrameBody body, Message* message);

Status SendMessage(int fd, const Message& message, int timeout_ms);
// ReadFrame, then DecodeFrame.
Status ReceiveMessage(int fd, const FrameLimits& limits, Message* message);

// Makes the coming close of `fd` end the connection with a reset, so the partner's sends fail
// at once instead of filling buffers.
void AbortConnection(int fd);

}  // namespace rfc_wire
