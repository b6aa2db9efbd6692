// Socket helpers of the loopback transport. Each does one act, takes its time-out in
// milliseconds (-1 waits without limit) as one deadline for the whole act rather than for each
// wait, loops over EINTR and partial transfers, and says which happened: time-out, peer
// closed, or error. Sends never raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/unique_fd.h"
#include "platform/rfc_wire/bytes.h"
#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/status.h"

namespace rfc_wire {

// Largest frame body accepted unless the caller names another cap.
inline constexpr std::uint32_t kDefaultFrameCap = 512u << 20;

using platform::UniqueFd;

// Resolves `host` (a name or an IPv4/IPv6 literal) and connects to the first address that
// answers within the time-out.
Status ConnectWithTimeout(const std::string& host, std::uint16_t port, int timeout_ms,
                          UniqueFd* out);

// Listens on 127.0.0.1:port (0 picks a free port) and reports the port bound.
Status ListenLoopback(std::uint16_t port, UniqueFd* out, std::uint16_t* bound_port);

// A point in time by which a whole transfer must be done. Transfers of one frame share one
// deadline, so a partner that trickles a byte now and then is cut off all the same.
class Deadline {
 public:
  // `timeout_ms` from now; -1 never passes.
  static Deadline In(int timeout_ms);
  // The same deadline moved later by the time a transfer of `bytes` may take at the slowest
  // rate accepted (16 MiB a second), so that a large frame moving at loopback speed is not
  // cut off while a trickle still is.
  Deadline ExtendedFor(std::uint64_t bytes) const;
  // Milliseconds left, for poll: -1 without limit, 0 once passed.
  int LeftMs() const;
  // The time-out the deadline was set with, for messages.
  int timeout_ms() const { return timeout_ms_; }

 private:
  bool never_ = true;
  std::chrono::steady_clock::time_point at_{};
  int timeout_ms_ = -1;
};

// Waits until `fd` is readable (data, end of stream or an error to report).
Status WaitReadable(int fd, int timeout_ms);

// Reads exactly `size` bytes; the time-out covers the whole read (extended for its size).
Status ReadExactly(int fd, char* data, std::size_t size, int timeout_ms);
Status ReadExactly(int fd, char* data, std::size_t size, const Deadline& deadline);

// Sends every piece in order with gathering writes; the time-out covers the whole send
// (extended for its size).
Status SendPieces(int fd, const std::vector<std::string_view>& pieces, int timeout_ms);
// The same with a deadline. With `stop_on_input`, a send that has to wait for room also watches
// for input: when the partner answers or closes before the pieces are all sent (as a partner
// that refuses a frame does), the send stops with kClosed instead of filling the buffers.
Status SendPieces(int fd, const std::vector<std::string_view>& pieces, const Deadline& deadline,
                  bool stop_on_input = false);

// Time-outs of one frame, in milliseconds; the default for a whole frame.
inline constexpr int kFrameTimeoutMs = 30000;

// Time-outs and the size cap of reading one frame.
struct FrameLimits {
  int first_byte_timeout_ms = -1;          // wait for the frame to begin
  int frame_timeout_ms = kFrameTimeoutMs;  // the whole frame once begun (extended for its size)
  std::uint32_t cap = kDefaultFrameCap;
};

// A frame body read off the socket, held in a buffer that is not zero-filled first.
struct FrameBody {
  Bytes data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
  // Hands the buffer to whoever decodes rows out of it, who then keeps it alive.
  Rows::Block Share() {
    const FreeBytes free_bytes = data.get_deleter();
    return Rows::Block(data.release(), free_bytes);
  }
};

// Reads one frame in steps, for a reader that looks at the start of a body before it takes the
// rest. A body of a megabyte or more gets address space for the size the partner announced,
// but memory only as its bytes arrive: at most twice what has come, in whole huge pages.
class FrameReader {
 public:
  FrameReader(int fd, const FrameLimits& limits) : fd_(fd), limits_(limits) {}
  // Waits for the frame to begin, then reads its length under the frame's deadline. kTooLarge
  // when the length is over the cap; the body is then left unread.
  Status ReadHeader();
  std::uint32_t size() const { return size_; }
  // Reads on until the first `bytes` of the body (at most size()) have arrived.
  Status ReadBody(std::size_t bytes);
  // The body received so far.
  std::string_view received() const { return body_.view(); }
  // The body once ReadBody(size()) has succeeded.
  FrameBody Take() { return std::move(body_); }

 private:
  int fd_;
  FrameLimits limits_;
  Deadline deadline_;
  std::uint32_t size_ = 0;
  FrameBody body_;            // body_.size: bytes received
  std::size_t capacity_ = 0;  // bytes of body_.data usable so far
};

Status ReadFrame(int fd, const FrameLimits& limits, FrameBody* body);
// DecodeBody on a frame read off the socket; the message's rows stay in the frame's buffer.
Status DecodeFrame(FrameBody body, Message* message);

// The frame over the cap that a request of `body_bytes` would make, as kRequestTooLarge; Ok
// when it fits. Its message names the size and the limit.
Status CheckFrameSize(std::uint64_t body_bytes, std::uint32_t cap);

// Sends one frame; nothing is sent when it would exceed `cap` (kRequestTooLarge).
Status SendMessage(int fd, const Message& message, int timeout_ms,
                   std::uint32_t cap = kDefaultFrameCap);
// ReadFrame, then DecodeFrame.
Status ReceiveMessage(int fd, const FrameLimits& limits, Message* message);

// Makes the coming close of `fd` end the connection with a reset, so the partner's sends fail
// at once instead of filling buffers.
void AbortConnection(int fd);

}  // namespace rfc_wire
