// What one frame may cost: its time (one deadline for the whole frame), its memory (the bytes
// that arrived, and about twice the frame once decoded), and its size (a request over the cap
// is never sent, and a partner's refusal in the middle of a request is heard).
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/channel.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"
#include "platform/rfc_wire/tests/socket_pair.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RFC_WIRE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RFC_WIRE_TEST_ASAN 1
#endif
#ifdef RFC_WIRE_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace rfc_wire {
namespace {

// Bytes the allocator has handed out and not had back, from every thread.
std::size_t HeapInUse() {
#ifdef RFC_WIRE_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

constexpr std::size_t kMiB = 1 << 20;

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(FrameDeadline, ATricklingPartnerIsCutOffThoughEachByteComesInTime) {
  Pair p;
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    std::string header;
    PutU32(&header, 100);
    WriteAll(p.b.get(), header);
    // One byte every 50 ms: each comes well within the 500 ms the whole frame has.
    for (int i = 0; i < 100 && !stop; ++i) {
      if (::send(p.b.get(), "x", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  FrameLimits limits;
  limits.frame_timeout_ms = 500;
  FrameBody body;
  const Status s = ReadFrame(p.a.get(), limits, &body);
  stop = true;
  trickle.join();
  EXPECT_EQ(s.code(), StatusCode::kTimeout) << s.message();
}

// Bytes of the address space that can be written: memory the process holds or may touch at
// will. Address space merely reserved does not count.
std::size_t WritableMappedBytes() {
  std::ifstream maps("/proc/self/maps");
  std::size_t total = 0;
  for (std::string line; std::getline(maps, line);) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) == 3 && perms[1] == 'w') {
      total += end - begin;
    }
  }
  return total;
}

TEST(FrameMemory, ReadingTakesMemoryForTheBytesThatCameNotForTheLengthAnnounced) {
  Pair p;
  std::string start;
  PutU32(&start, kDefaultFrameCap);  // announces 512 MiB
  start += std::string(1000, 'x');
  WriteAll(p.b.get(), start);
  const std::size_t before = WritableMappedBytes();
  FrameReader reader(p.a.get(), FrameLimits{});
  ASSERT_TRUE(reader.ReadHeader().ok());
  ASSERT_TRUE(reader.ReadBody(1000).ok());
  EXPECT_EQ(reader.received(), std::string(1000, 'x'));
  EXPECT_LT(WritableMappedBytes() - before, 16 * kMiB);
}

// Bodies of tiny elements, whose decoded form would dwarf their bytes on the wire if each took
// an object of its own.
std::string ManyEmptyFields(std::uint32_t count) {
  std::string b;
  PutU16(&b, kOk);
  PutU32(&b, count);
  b.append(8 * std::size_t{count}, '\0');  // each field: an empty name, an empty value
  PutU32(&b, 0);
  return b;
}

std::string ManyOneColumnRows(std::uint32_t count) {
  std::string b;
  PutU16(&b, kOk);
  PutU32(&b, 0);
  PutU32(&b, 1);
  PutU32(&b, 0);
  PutString(&b, "T");
  PutU32(&b, 1);
  PutString(&b, "C");
  PutU32(&b, 1);
  PutU32(&b, count);
  b.append(4 * std::size_t{count}, '\0');  // each row: one empty cell
  return b;
}

TEST(FrameMemory, ADecodedFrameHoldsAtMostTwiceItsSize) {
  const struct {
    const char* what;
    std::string body;
    std::size_t fields, rows;
  } kCases[] = {
      {"two million empty fields", ManyEmptyFields(2'000'000), 2'000'000, 0},
      {"four million one-column rows", ManyOneColumnRows(4'000'000), 0, 4'000'000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = HeapInUse();
    FrameBody frame;
    frame.data = AllocateBytes(c.body.size());
    frame.size = c.body.size();
    std::memcpy(frame.data.get(), c.body.data(), c.body.size());
    Message message;
    ASSERT_TRUE(DecodeFrame(std::move(frame), &message).ok());
    const std::size_t held = HeapInUse() - before;
    EXPECT_EQ(message.field_count(), c.fields);
    EXPECT_EQ(message.tables.empty() ? 0 : message.tables[0].rows.size(), c.rows);
    EXPECT_LE(held, 2 * c.body.size() + 4 * kMiB) << held / kMiB << " MiB held";
  }
}

// A request of one table whose rows take about `bytes`.
Message RequestOf(std::size_t bytes) {
  Message m;
  m.kind = kSubmit;
  Table& t = m.tables.emplace_back();
  t.name = "T";
  t.columns = {{"C", 1 << 20}};
  const std::string cell(std::min<std::size_t>(bytes, 1 << 20), 'r');
  for (std::size_t sent = 0; sent < bytes; sent += cell.size()) {
    t.SetCell(t.AppendEmptyRow(), 0, cell);
  }
  return m;
}

TEST(Exchange, ARequestOverTheCapIsNotSentAndTheChannelStaysUsable) {
  Pair p;
  Channel channel(std::move(p.a));
  ExchangeLimits limits;
  limits.cap = 1000;
  limits.answer_timeout_ms = 5000;
  Message answer;
  const Status s = channel.Exchange(RequestOf(2000), {}, limits, &answer);
  EXPECT_EQ(s.code(), StatusCode::kRequestTooLarge);
  EXPECT_EQ(s.message(), "frame of " + std::to_string(EncodeFrame(RequestOf(2000)).body_size) +
                             " bytes exceeds the limit of 1000 bytes");
  pollfd nothing{p.b.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&nothing, 1, 0), 0) << "not a byte went out";

  std::thread partner([&] {
    Message request;
    ASSERT_TRUE(ReceiveMessage(p.b.get(), FrameLimits{}, &request).ok());
    Message ok;
    ok.kind = kOk;
    ASSERT_TRUE(SendMessage(p.b.get(), ok, 5000).ok());
  });
  EXPECT_TRUE(channel.Exchange(RequestOf(100), {}, limits, &answer).ok());
  partner.join();
  EXPECT_EQ(answer.kind, kOk);
}

// Whether the partner closes after its refusal (and its reset fails the send) or keeps the
// connection open (and only the answer waiting can stop the send), the client hears why.
TEST(Exchange, APartnerThatRefusesInTheMiddleOfARequestIsHeard) {
  for (const bool partner_closes : {true, false}) {
    SCOPED_TRACE(partner_closes ? "the partner closes" : "the partner keeps the connection");
    UniqueFd listener;
    std::uint16_t port = 0;
    ASSERT_TRUE(ListenLoopback(0, &listener, &port).ok());
    std::promise<void> exchanged;
    std::thread partner([&, done = exchanged.get_future()] {
      UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
      char header[4];
      ASSERT_TRUE(ReadExactly(peer.get(), header, 4, 10000).ok());
      ASSERT_TRUE(
          SendMessage(peer.get(),
                      ErrorMessage(kCodeCommunicationFailure, kGroupCommunication, "too big"),
                      10000)
              .ok());
      if (!partner_closes) done.wait_for(std::chrono::seconds(60));
      // Closed with most of the request unread: the connection ends with a reset.
    });
    UniqueFd fd;
    ASSERT_TRUE(ConnectWithTimeout("127.0.0.1", port, 10000, &fd).ok());
    Channel channel(std::move(fd));
    ExchangeLimits limits;
    limits.answer_timeout_ms = 60000;
    limits.frame_timeout_ms = 10000;
    Message answer;
    // Far more than the socket buffers take, so the client is still sending when refused.
    const Status s = channel.Exchange(RequestOf(64 * kMiB), {}, limits, &answer);
    exchanged.set_value();
    partner.join();
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(answer.kind, kError);
    EXPECT_EQ(ReadError(answer).message, "too big");
    const Status again = channel.Exchange(RequestOf(10), {}, limits, &answer);
    EXPECT_EQ(again.code(), StatusCode::kClosed) << "the stream is out of step";
  }
}

}  // namespace
}  // namespace rfc_wire
