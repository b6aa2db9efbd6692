// Two connected stream sockets for tests of the transport: what one end sends, the other reads.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/rfc_wire/socket_io.h"

namespace rfc_wire {

struct Pair {
  UniqueFd a, b;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a = UniqueFd(fds[0]);
    b = UniqueFd(fds[1]);
  }
};

}  // namespace rfc_wire
