// Uninitialised byte buffers for frames and table rows, which run to hundreds of megabytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace rfc_wire {

struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};
using Bytes = std::unique_ptr<char[], FreeBytes>;

// `size` bytes (at least one), not zeroed; aborts when memory is exhausted, as new does. A
// buffer of several megabytes is asked to be backed by huge pages where the system offers
// them: filling it then takes a page fault per two megabytes instead of one per four
// kilobytes, which is most of the cost of touching fresh memory. `*usable` receives the size
// actually allocated, which may be larger.
Bytes AllocateBytes(std::size_t size, std::size_t* usable = nullptr);

// Grows (or shrinks) a buffer from AllocateBytes to `size` bytes, keeping its contents up to
// the smaller size; aborts when memory is exhausted. Large buffers grow by remapping their
// pages, not by copying them, so a buffer can follow the bytes as they arrive.
void ResizeBytes(Bytes* bytes, std::size_t size);

}  // namespace rfc_wire
