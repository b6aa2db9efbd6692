/*
 * Tests the socket helpers end to end. A large message crosses a socket pair whole. Reads report a
 * time-out, a close in the middle of a frame and an over-cap length, each with an exact code and
 * message. Sends to a reset peer fail with kClosed rather than SIGPIPE, and connects fail both for
 * a closed port and for a host that does not resolve.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/socket_io.h"
#include "platform/rfc_wire/tests/socket_pair.h"

namespace rfc_wire {
namespace {

TEST(SocketIo, LargeMessageArrivesWhole) {
  Pair p;
  Message m;
  m.kind = 2;
  Table& t = m.tables.emplace_back();
  t.name = "T";
  t.columns = {{"A", 2000}};
  // 3000 rows with cells of 0 to 1499 bytes make a frame of about two megabytes. The reader runs
  // on its own thread so that it drains the socket while the send goes on.
  for (int i = 0; i < 3000; ++i) {
    t.AppendEmptyRow();
    t.SetCell(i, 0,
              std::string(static_cast<std::size_t>(i % 1500), static_cast<char>('a' + i % 26)));
  }
  Message back;
  std::thread reader([&] {
    FrameLimits limits;
    limits.frame_timeout_ms = 10000;
    ASSERT_TRUE(ReceiveMessage(p.b.get(), limits, &back).ok());
  });
  ASSERT_TRUE(SendMessage(p.a.get(), m, 10000).ok());
  reader.join();
  ASSERT_EQ(back.tables.size(), 1u);
  EXPECT_EQ(back.tables[0].rows, t.rows);
}

TEST(SocketIo, ReadingReportsTimeoutClosedAndTooLarge) {
  {
    Pair p;
    FrameBody body;
    FrameLimits limits;
    // With nothing sent, a zero first-byte time-out ends the read at once with kTimeout instead of
    // blocking.
    limits.first_byte_timeout_ms = 0;
    EXPECT_EQ(ReadFrame(p.a.get(), limits, &body).code(), StatusCode::kTimeout);
  }
  {
    Pair p;  // the partner stops in the middle of a frame
    std::string half;
    PutU32(&half, 100);
    half += "only some";
    ASSERT_EQ(::write(p.b.get(), half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // The writer closes after 9 of the 100 announced bytes, and the message counts what arrived
    // against the announced length.
    p.b.Reset();
    FrameBody body;
    Status s = ReadFrame(p.a.get(), FrameLimits{}, &body);
    EXPECT_EQ(s.code(), StatusCode::kClosed);
    EXPECT_EQ(s.message(), "connection closed by the partner after 9 of 100 bytes");
  }
  {
    Pair p;  // a length over the cap is refused before anything is allocated or read
    std::string header;
    // 0xFFFFFFF0 is 4294967280, over the default cap of 512 MiB, which is 536870912.
    PutU32(&header, 0xFFFFFFF0);
    ASSERT_EQ(::write(p.b.get(), header.data(), 4), 4);
    FrameBody body;
    Status s = ReadFrame(p.a.get(), FrameLimits{}, &body);
    EXPECT_EQ(s.code(), StatusCode::kTooLarge);
    EXPECT_EQ(s.message(), "frame of 4294967280 bytes exceeds the cap of 536870912 bytes");
  }
}

TEST(SocketIo, SendingToAResetPeerFailsWithoutSigpipe) {
  UniqueFd listener;
  std::uint16_t port = 0;
  ASSERT_TRUE(ListenLoopback(0, &listener, &port).ok());
  UniqueFd client;
  ASSERT_TRUE(ConnectWithTimeout("127.0.0.1", port, 5000, &client).ok());
  UniqueFd server(::accept(listener.get(), nullptr, nullptr));
  ASSERT_TRUE(server.valid());
  // AbortConnection before the close makes the server's end close with a reset.
  AbortConnection(server.get());
  server.Reset();
  const std::string chunk(1 << 20, 'z');
  Status s;
  // Early sends may still succeed before the reset is seen, so up to 64 chunks of 1 MiB are sent
  // until one fails. That failure must be kClosed, and it must not end the process by SIGPIPE.
  for (int i = 0; i < 64 && s.ok(); ++i) s = SendPieces(client.get(), {chunk}, 5000);
  EXPECT_EQ(s.code(), StatusCode::kClosed) << s.message();
}

TEST(SocketIo, ConnectToAClosedPortFails) {
  UniqueFd listener;
  std::uint16_t port = 0;
  ASSERT_TRUE(ListenLoopback(0, &listener, &port).ok());
  // Closing the listener frees its port, so the connect is refused and its message names the
  // address tried.
  listener.Reset();
  UniqueFd client;
  Status s = ConnectWithTimeout("127.0.0.1", port, 5000, &client);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("connect to 127.0.0.1:"), std::string::npos) << s.message();
  // Names under .invalid never resolve, so the failure comes from resolving the host, before any
  // connect.
  EXPECT_FALSE(ConnectWithTimeout("no-such-host.invalid", port, 5000, &client).ok());
}

}  // namespace
}  // namespace rfc_wire
