/*
 * Socket I/O for frames that are a 4-byte length word followed by a body. Transfers never block:
 * recv and sendmsg use MSG_DONTWAIT, and every wait goes through WaitFor and poll against a
 * Deadline. ExtendedFor stretches a deadline in proportion to the bytes to move, so a large
 * transfer gets more time than a small one. FrameReader needs a successful ReadHeader before
 * ReadBody, and ReadBody grows its buffer as bytes arrive. A zero-byte recv or a reset during a
 * send becomes Closed, and an expired poll becomes Timeout.
 */
#include "platform/rfc_wire/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/rfc_wire/byte_codec.h"

namespace rfc_wire {

namespace {

// Waits for `events` on fd until the deadline. Ok when they (or an error or hang-up) came,
// with *revents (when given) saying which; Timeout otherwise; `what` names what did not come.
Status WaitFor(int fd, short events, const Deadline& deadline, const char* what,
               short* revents = nullptr) {
  pollfd p{fd, events, 0};
  for (;;) {
    // LeftMs is recomputed on each pass, so an EINTR does not restart the full timeout; a deadline
    // that never ends gives -1, which poll takes as no limit.
    const int n = ::poll(&p, 1, deadline.LeftMs());
    if (n > 0) {
      if (revents != nullptr) *revents = p.revents;
      return Status::Ok();
    }
    if (n == 0) {
      return Status::Timeout(std::string("no ") + what + " within " +
                             std::to_string(deadline.timeout_ms()) + " ms");
    }
    if (errno != EINTR) return Status::IoError("poll", errno);
  }
}

void SetNoDelay(int fd) {
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Status ConnectOne(const addrinfo* ai, int timeout_ms, UniqueFd* out) {
  UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
  if (!fd.valid()) return Status::IoError("socket", errno);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // The socket is nonblocking only for the connect, so that the connect can be bounded; the old
  // flags are kept to restore afterwards.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return Status::IoError("fcntl", errno);
  }
  if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return Status::IoError("connect", errno);
    // Writability means the handshake ended, in success or failure; SO_ERROR tells which.
    Status s = WaitFor(fd.get(), POLLOUT, Deadline::In(timeout_ms), "connection");
    if (!s.ok()) return s;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return Status::IoError("connect", error);
  }
  // Back to blocking: every later wait goes through poll, and transfers use MSG_DONTWAIT.
  if (::fcntl(fd.get(), F_SETFL, flags) != 0) return Status::IoError("fcntl", errno);
  // Disables Nagle's algorithm so that small frames leave at once; a failure is ignored.
  SetNoDelay(fd.get());
  *out = std::move(fd);
  return Status::Ok();
}

}  // namespace

Status ConnectWithTimeout(const std::string& host, std::uint16_t port, int timeout_ms,
                          UniqueFd* out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV because the service is always a port number; AI_ADDRCONFIG skips address
  // families the host has no address for.
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    return Status::InvalidArgument("cannot resolve host " + host + ": " + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, ::freeaddrinfo);
  // Each address is tried in turn with its own full timeout; the status of the last attempt is
  // returned, or this one if no address was tried.
  Status last = Status::InvalidArgument("no address for host " + host);
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    last = ConnectOne(ai, timeout_ms, out);
    if (last.ok()) return last;
  }
  return last.WithPrefix("connect to " + host + ":" + service + ": ");
}

Status ListenLoopback(std::uint16_t port, UniqueFd* out, std::uint16_t* bound_port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Status::IoError("socket", errno);
  int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose, and getsockname then reports the chosen port through
  // bound_port.
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Status::IoError("bind 127.0.0.1:" + std::to_string(port), errno);
  }
  if (::listen(fd.get(), 64) != 0) return Status::IoError("listen", errno);
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return Status::IoError("getsockname", errno);
  }
  *bound_port = ntohs(addr.sin_port);
  *out = std::move(fd);
  return Status::Ok();
}

Deadline Deadline::In(int timeout_ms) {
  Deadline d;
  d.timeout_ms_ = timeout_ms;
  // With a negative timeout, at_ is left unset and LeftMs returns -1.
  d.never_ = timeout_ms < 0;
  if (!d.never_) d.at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  return d;
}

Deadline Deadline::ExtendedFor(std::uint64_t bytes) const {
  // 16 MiB per second, which is 16777 bytes per millisecond after integer division.
  constexpr std::uint64_t kSlowestBytesPerMs = (16u << 20) / 1000;
  Deadline d = *this;
  if (never_) return d;
  // For example, 100,000,000 bytes add 100000000 / 16777 = 5960 ms.
  const std::uint64_t extra_ms = bytes / kSlowestBytesPerMs;
  d.at_ += std::chrono::milliseconds(extra_ms);
  d.timeout_ms_ = static_cast<int>(std::min<std::uint64_t>(timeout_ms_ + extra_ms, INT_MAX));
  return d;
}

int Deadline::LeftMs() const {
  if (never_) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
}

Status WaitReadable(int fd, int timeout_ms) {
  return WaitFor(fd, POLLIN, Deadline::In(timeout_ms), "data");
}

Status ReadExactly(int fd, char* data, std::size_t size, int timeout_ms) {
  // The deadline includes extra time for size bytes, so a large read is not cut off by the base
  // timeout.
  return ReadExactly(fd, data, size, Deadline::In(timeout_ms).ExtendedFor(size));
}

namespace {

// Reads until `size` bytes are in, counting them in *done, so that a failure can say how far
// it came.
Status ReadCounting(int fd, char* data, std::size_t size, const Deadline& deadline,
                    std::size_t* done) {
  *done = 0;
  while (*done < size) {
    // recv returns at once; only when nothing is ready does the loop poll, against the one
    // deadline for the whole read.
    const ssize_t n = ::recv(fd, data + *done, size - *done, MSG_DONTWAIT);
    if (n > 0) {
      *done += static_cast<std::size_t>(n);
      continue;
    }
    // A zero return before size bytes have come means the partner shut the connection down.
    if (n == 0) return Status::Closed("connection closed by the partner");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::IoError("recv", errno);
    Status s = WaitFor(fd, POLLIN, deadline, "data");
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status ClosedAfter(std::size_t done, std::size_t size) {
  return Status::Closed("connection closed by the partner after " + std::to_string(done) + " of " +
                        std::to_string(size) + " bytes");
}

}  // namespace

Status ReadExactly(int fd, char* data, std::size_t size, const Deadline& deadline) {
  std::size_t done = 0;
  Status s = ReadCounting(fd, data, size, deadline, &done);
  // Closed is reworded to say how many of the bytes came; any other status passes through
  // unchanged.
  return s.code() == StatusCode::kClosed ? ClosedAfter(done, size) : s;
}

namespace {

std::uint64_t TotalSize(const std::vector<std::string_view>& pieces) {
  std::uint64_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  return total;
}

// Waits for room to send, and with `watch_input` also for input. Ok when there is room;
// kClosed when input came first.
Status WaitForRoom(int fd, const Deadline& deadline, bool watch_input) {
  short revents = 0;
  const Status s =
      WaitFor(fd, watch_input ? POLLOUT | POLLIN : POLLOUT, deadline, "room to send", &revents);
  // poll reports POLLHUP and POLLERR even when they are not requested, so a dead connection also
  // ends the wait as Closed, but only when input is watched.
  if (s.ok() && watch_input && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    return Status::Closed("the partner answered or closed before the request was sent whole");
  }
  return s;
}

}  // namespace

Status SendPieces(int fd, const std::vector<std::string_view>& pieces, int timeout_ms) {
  return SendPieces(fd, pieces, Deadline::In(timeout_ms).ExtendedFor(TotalSize(pieces)));
}

Status SendPieces(int fd, const std::vector<std::string_view>& pieces, const Deadline& deadline,
                  bool stop_on_input) {
  constexpr std::size_t kBatch = 256;  // well under IOV_MAX
  std::size_t index = 0;
  std::size_t offset = 0;  // bytes of pieces[index] already sent
  while (index < pieces.size()) {
    iovec iov[kBatch];
    std::size_t count = 0;
    for (std::size_t i = index; i < pieces.size() && count < kBatch; ++i) {
      const std::size_t skip = i == index ? offset : 0;
      // Empty pieces get no iovec entry, and neither does the current piece once it is fully sent.
      if (pieces[i].size() == skip) continue;
      iov[count].iov_base = const_cast<char*>(pieces[i].data() + skip);
      iov[count].iov_len = pieces[i].size() - skip;
      ++count;
    }
    if (count == 0) break;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        Status s = WaitForRoom(fd, deadline, stop_on_input);
        if (!s.ok()) return s;
        continue;
      }
      if (errno == EPIPE || errno == ECONNRESET) {
        return Status::Closed(std::string("connection closed by the partner while sending: ") +
                              std::strerror(errno));
      }
      return Status::IoError("sendmsg", errno);
    }
    std::size_t sent = static_cast<std::size_t>(n);
    // Moves index and offset past what was sent; for example, pieces of 10 and 20 bytes with 15
    // bytes sent leave index 1 and offset 5.
    while (sent > 0 && index < pieces.size()) {
      const std::size_t left = pieces[index].size() - offset;
      if (sent < left) {
        offset += sent;
        sent = 0;
      } else {
        sent -= left;
        ++index;
        offset = 0;
      }
    }
  }
  return Status::Ok();
}

Status FrameReader::ReadHeader() {
  // Waiting for the first byte uses first_byte_timeout_ms; from then on the whole frame has
  // frame_timeout_ms, extended below by its size.
  Status s = WaitFor(fd_, POLLIN, Deadline::In(limits_.first_byte_timeout_ms), "frame");
  if (!s.ok()) return s;
  deadline_ = Deadline::In(limits_.frame_timeout_ms);
  char header[4];
  s = ReadExactly(fd_, header, sizeof header, deadline_);
  if (!s.ok()) return s;
  size_ = LoadU32(header);
  // The size is checked against the cap before any memory is allocated for the body.
  if (size_ > limits_.cap) {
    return Status::TooLarge("frame of " + std::to_string(size_) + " bytes exceeds the cap of " +
                            std::to_string(limits_.cap) + " bytes");
  }
  deadline_ = deadline_.ExtendedFor(size_);
  body_ = FrameBody();
  capacity_ = 0;
  return Status::Ok();
}

Status FrameReader::ReadBody(std::size_t bytes) {
  // Below this a body is allocated whole at once: a constant, whatever the partner sends.
  constexpr std::size_t kReserveFrom = 1 << 20;
  // ReadBody can be called with a partial count to read the body in steps; a count past the frame
  // size reads only up to the end of the frame.
  bytes = std::min<std::size_t>(bytes, size_);
  if (body_.data == nullptr) {
    if (size_ < kReserveFrom) {
      body_.data = AllocateBytes(size_);
      capacity_ = size_;
    } else {
      // Larger bodies are reserved here and committed in steps below, so memory grows with the
      // bytes that actually arrive.
      body_.data = ReserveBytes(size_);
    }
  }
  while (body_.size < bytes) {
    if (body_.size == capacity_) {
      // Each step at most doubles what has arrived.
      capacity_ = std::min<std::size_t>(size_, std::max(kReserveFrom, 2 * capacity_));
      CommitBytes(body_.data, capacity_);
    }
    std::size_t done = 0;
    Status s = ReadCounting(fd_, body_.data.get() + body_.size,
                            std::min(bytes, capacity_) - body_.size, deadline_, &done);
    body_.size += done;
    if (s.code() == StatusCode::kClosed) return ClosedAfter(body_.size, size_);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status ReadFrame(int fd, const FrameLimits& limits, FrameBody* body) {
  FrameReader reader(fd, limits);
  Status s = reader.ReadHeader();
  if (s.ok()) s = reader.ReadBody(reader.size());
  if (s.ok()) *body = reader.Take();
  return s;
}

Status DecodeFrame(FrameBody body, Message* message) {
  const std::string_view view = body.view();  // taken before the buffer is handed over
  return DecodeBody(view, body.Share(), message);
}

Status CheckFrameSize(std::uint64_t body_bytes, std::uint32_t cap) {
  if (body_bytes <= cap) return Status::Ok();
  return Status::RequestTooLarge("frame of " + std::to_string(body_bytes) +
                                 " bytes exceeds the limit of " + std::to_string(cap) + " bytes");
}

Status SendMessage(int fd, const Message& message, int timeout_ms, std::uint32_t cap) {
  EncodedFrame frame = EncodeFrame(message);
  // The size is checked first, so an oversized message puts no byte on the socket.
  Status s = CheckFrameSize(frame.body_size, cap);
  if (!s.ok()) return s;
  return SendPieces(fd, frame.pieces, timeout_ms);
}

Status ReceiveMessage(int fd, const FrameLimits& limits, Message* message) {
  FrameBody body;
  Status s = ReadFrame(fd, limits, &body);
  if (!s.ok()) return s;
  return DecodeFrame(std::move(body), message);
}

void AbortConnection(int fd) {
  // Linger turned on with a zero timeout makes the later close reset the connection and drop any
  // unsent data, instead of a graceful shutdown.
  linger l{1, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace rfc_wire
