// Feeds arbitrary bytes to the frame decoder, as a frame body and as a stream of frames read off
// a socket. Whatever the bytes, the decoder answers with a message or a clear error.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/socket_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rfc_wire::Message message;
  rfc_wire::Status s = rfc_wire::DecodeBody(bytes, &message);
  if (s.ok()) {
    // A decoded message encodes back to the same body, and its cells can be checked.
    const std::string again = rfc_wire::EncodeFrameToString(message);
    if (std::string_view(again).substr(4) != bytes) __builtin_trap();
    for (const auto& table : message.tables) (void)rfc_wire::CheckCells(table);

    // Decoded again with the rows left in a copy of the body: the same message, and editing
    // every row never writes into the body.
    rfc_wire::Rows::Block block(new char[size + 1], std::default_delete<char[]>());
    if (size > 0) std::memcpy(block.get(), data, size);
    rfc_wire::Message lent;
    if (!rfc_wire::DecodeBody(std::string_view(block.get(), size), block, &lent).ok()) {
      __builtin_trap();
    }
    if (rfc_wire::EncodeFrameToString(lent) != again) __builtin_trap();
    for (auto& table : lent.tables) {
      for (std::size_t r = 0; r < table.rows.size() && !table.columns.empty(); ++r) {
        table.SetCell(r, r % table.columns.size(), "edited");
      }
    }
    if (size > 0 && std::memcmp(block.get(), data, size) != 0) __builtin_trap();
  }
  // The same bytes as a stream: length words included, with a small cap.
  int fds[2];
  if (size < 60000 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    (void)!::write(fds[1], data, size);
    ::close(fds[1]);
    rfc_wire::FrameLimits limits;
    limits.first_byte_timeout_ms = 0;
    limits.frame_timeout_ms = 0;
    limits.cap = 1 << 16;
    while (rfc_wire::ReceiveMessage(fds[0], limits, &message).ok()) {
    }
    ::close(fds[0]);
  }
  return 0;
}
