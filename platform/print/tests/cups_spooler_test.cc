/*
 * Checks the error text of CupsSpooler::ListDestinations when the print server cannot be reached,
 * once at a TCP address and once at a socket path. ScopedCupsServer points the CUPS client at the
 * test's server and restores the default lookup on destruction.
 */
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/print/spooler.h"

namespace {

// Points this thread's CUPS client at `server` for the object's lifetime.
class ScopedCupsServer {
 public:
  explicit ScopedCupsServer(const std::string& server) { cupsSetServer(server.c_str()); }
  // A null server makes the CUPS client go back to its default choice of server.
  ~ScopedCupsServer() { cupsSetServer(nullptr); }
};

std::string ListError() {
  print::CupsSpooler spooler;
  std::vector<print::Destination> destinations;
  std::string error;
  EXPECT_FALSE(spooler.ListDestinations(&destinations, &error));
  return error;
}

TEST(CupsSpooler, NamesTheCauseWhenThePrintServerCannotBeReached) {
  // A port bound but not listening refuses connections, and no one else can take it meanwhile.
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port lets the kernel pick a free one, and getsockname reads back which port it
  // picked.
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
  {
    ScopedCupsServer server("127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    // The error names only the host, without the port.
    EXPECT_EQ(ListError(), "cannot reach the print server 127.0.0.1: Connection refused");
  }
  ::close(bound);

  // A server name starting with a slash is a local socket path, and this path fails with ENOENT.
  ScopedCupsServer server("/nonexistent-directory/cups.sock");
  EXPECT_EQ(ListError(),
            "cannot reach the print server /nonexistent-directory/cups.sock: No such file or "
            "directory");
}

}  // namespace
