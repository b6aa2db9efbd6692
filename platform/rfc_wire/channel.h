// The request/answer exchange of the loopback protocol: one request frame, then one answer
// frame. Both RFC stand-ins send their requests through it, and the simulator its deliveries.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/socket_io.h"
#include "platform/rfc_wire/status.h"

namespace rfc_wire {

// Time-outs of one exchange, in milliseconds, and the cap on both frames.
struct ExchangeLimits {
  int answer_timeout_ms = -1;              // for the answer to begin once the request is sent
  int frame_timeout_ms = kFrameTimeoutMs;  // for each frame as a whole (extended for its size)
  std::uint32_t cap = kDefaultFrameCap;
};

// Sends `request` with its own tables, then `tables`, as one frame and reads the answer frame.
// Ok with *answer of any kind, or:
//   kRequestTooLarge  the request would exceed the cap; nothing was sent;
//   kClosed, kTimeout, kIoError, kBadFrame, kTooLarge  the transport failed.
// A partner that refuses the request before it is sent whole (as one does with a frame over its
// cap, before it closes) has its error answer read and returned, with Ok: the caller learns
// why. The connection is then out of step and must not carry another exchange.
Status Exchange(int fd, const Message& request, const std::vector<TableRef>& tables,
                const ExchangeLimits& limits, Message* answer, bool* out_of_step = nullptr);

// A client's connection: exchanges one at a time from any thread, and a shutdown that wakes
// whoever waits on it. After a transport failure (or an answer that came too early) it carries
// no further exchange.
class Channel {
 public:
  explicit Channel(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }

  // Takes the largest frame the partner announced (field::kFrameCap of its answer to a logon)
  // as the cap on this channel's requests, when it is below `limits.cap`.
  void TakePartnerCap(const Message& answer);
  // The cap on requests: the default one, or the partner's when lower.
  std::uint32_t cap();

  // Exchange() under the channel's lock, with the partner's cap when it is lower. Ok only for
  // an answer of kind kOk or kError; an answer of another kind is kBadFrame. A channel broken
  // earlier fails with kClosed at once.
  Status Exchange(const Message& request, const std::vector<TableRef>& tables,
                  const ExchangeLimits& limits, Message* answer);

  // Wakes every thread blocked on the socket; the descriptor itself closes with the channel.
  void Shutdown();
  bool is_shut_down() const { return shut_down_.load(); }

 private:
  UniqueFd fd_;
  std::mutex mutex_;
  bool broken_ = false;                           // guarded by mutex_
  std::uint32_t partner_cap_ = kDefaultFrameCap;  // guarded by mutex_
  std::atomic<bool> shut_down_{false};
};

}  // namespace rfc_wire
