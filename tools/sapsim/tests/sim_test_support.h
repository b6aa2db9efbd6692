// Helpers for tests that run a client against the in-process simulator: switches that break one
// step, and the rows of a stored table read back whole.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/protocol.h"
#include "tools/sapsim/simulator.h"

namespace sapsim_test {

inline sapsim::Switches RefuseTid() {
  sapsim::Switches s;
  s.refuse_tid = "";
  return s;
}
inline sapsim::Switches RefuseSubmit() {
  sapsim::Switches s;
  s.refuse_submit = "";
  return s;
}
inline sapsim::Switches TidError(const rfc_wire::WireError& e) {
  sapsim::Switches s;
  s.tid_error = e;
  return s;
}
inline sapsim::Switches SubmitError(const rfc_wire::WireError& e) {
  sapsim::Switches s;
  s.submit_error = e;
  return s;
}

// `text` cut or filled with `fill` to `width` bytes.
inline std::string Padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// A stored table's rows with their cells joined again, as the client's fixed-width rows.
inline std::vector<std::string> JoinedRows(const rfc_wire::Table& table) {
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    std::string row;
    for (std::size_t c = 0; c < table.columns.size(); ++c) row += table.Cell(r, c);
    rows.push_back(row);
  }
  return rows;
}

// A loopback port that is bound but never listens, so every connection to it is refused, for as
// long as the object lives. No other socket can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = std::to_string(ntohs(addr.sin_port));
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  const std::string& port() const { return port_; }  // empty if none could be had

 private:
  int fd_ = -1;
  std::string port_;
};

}  // namespace sapsim_test
