// Test support for code that must not wait on a FIFO named where a file is expected.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace win_test {

// Runs `open_it` on a thread of its own. True if it returns within `timeout`; otherwise it is
// taken to be blocked on the FIFO `fifo`: a peer comes and goes to release it, and the answer
// is false. The peer opens the FIFO for reading and writing, which never waits itself and
// releases an open that waits for a writer and one that waits for a reader alike.
template <typename Fn>
bool ReturnsWithoutAWriter(const std::string& fifo, Fn open_it,
                           std::chrono::seconds timeout = std::chrono::seconds(10)) {
  auto done = std::async(std::launch::async, open_it);
  if (done.wait_for(timeout) == std::future_status::ready) return true;
  const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  if (peer >= 0) ::close(peer);
  done.wait();
  return false;
}

}  // namespace win_test
