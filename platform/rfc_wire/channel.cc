#include "platform/rfc_wire/channel.h"

#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/rfc_wire/protocol.h"

namespace rfc_wire {

namespace {

// How long an answer that is already on its way may take to arrive whole, once the partner has
// stopped taking the request.
constexpr int kEarlyAnswerTimeoutMs = 5000;

}  // namespace

Status Exchange(int fd, const Message& request, const std::vector<TableRef>& tables,
                const ExchangeLimits& limits, Message* answer, bool* out_of_step) {
  if (out_of_step != nullptr) *out_of_step = false;
  EncodedFrame frame = EncodeFrame(request, tables);
  Status s = CheckFrameSize(frame.body_size, limits.cap);
  if (!s.ok()) return s;
  s = SendPieces(fd, frame.pieces,
                 Deadline::In(limits.frame_timeout_ms).ExtendedFor(frame.body_size),
                 /*stop_on_input=*/true);
  FrameLimits answer_limits;
  answer_limits.cap = limits.cap;
  answer_limits.frame_timeout_ms = limits.frame_timeout_ms;
  if (s.code() == StatusCode::kClosed) {
    // The partner stopped taking the request. A refusal it sent before it closed is still in
    // our buffer and says why; without one (and no partner can have carried out a request it
    // has not read whole), the lost connection is the news.
    answer_limits.first_byte_timeout_ms = 0;
    answer_limits.frame_timeout_ms = kEarlyAnswerTimeoutMs;
    Message early;
    if (ReceiveMessage(fd, answer_limits, &early).ok() && early.kind == kError) {
      if (out_of_step != nullptr) *out_of_step = true;
      *answer = std::move(early);
      return Status::Ok();
    }
    return s;
  }
  if (!s.ok()) return s;
  answer_limits.first_byte_timeout_ms = limits.answer_timeout_ms;
  return ReceiveMessage(fd, answer_limits, answer);
}

Status Channel::Exchange(const Message& request, const std::vector<TableRef>& tables,
                         const ExchangeLimits& limits, Message* answer) {
  std::lock_guard lock(mutex_);
  if (broken_ || shut_down_) return Status::Closed("the connection was lost earlier");
  ExchangeLimits capped = limits;
  capped.cap = std::min(limits.cap, partner_cap_);
  bool out_of_step = false;
  Status s = rfc_wire::Exchange(fd_.get(), request, tables, capped, answer, &out_of_step);
  if (s.code() == StatusCode::kRequestTooLarge) return s;  // nothing went out
  if (s.ok() && answer->kind != kOk && answer->kind != kError) {
    s = Status::BadFrame("an answer of unknown kind " + std::to_string(answer->kind));
  }
  broken_ = !s.ok() || out_of_step;
  return s;
}

void Channel::TakePartnerCap(const Message& answer) {
  const std::optional<std::uint32_t> cap = answer.GetNumber(field::kFrameCap);
  std::lock_guard lock(mutex_);
  if (cap && *cap > 0) partner_cap_ = std::min(partner_cap_, *cap);
}

std::uint32_t Channel::cap() {
  std::lock_guard lock(mutex_);
  return partner_cap_;
}

void Channel::Shutdown() {
  shut_down_ = true;
  (void)::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace rfc_wire
