// Uninitialised byte buffers for frames and table rows, which run to hundreds of megabytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace rfc_wire {

// Frees a buffer: with free, or by unmapping the `mapped_bytes` of a reservation.
struct FreeBytes {
  std::size_t mapped_bytes = 0;
  void operator()(char* bytes) const;
};
using Bytes = std::unique_ptr<char[], FreeBytes>;

// `size` bytes (at least one), not zeroed; aborts when memory is exhausted, as new does. A
// buffer of several megabytes is asked to be backed by huge pages where the system offers
// them: filling it then takes a page fault per two megabytes instead of one per four
// kilobytes, which is most of the cost of touching fresh memory. `*usable` receives the size
// actually allocated, which may be larger.
Bytes AllocateBytes(std::size_t size, std::size_t* usable = nullptr);

// Address space for `capacity` bytes (at least one), none of it usable until committed: a
// buffer whose final size is announced by a partner takes memory only as its bytes come.
// Huge pages are asked for as by AllocateBytes.
Bytes ReserveBytes(std::size_t capacity);
// Makes the first `bytes` of a reservation usable, rounded up to whole huge pages and cut at
// its end; memory is taken only as they are written. Throws std::bad_alloc when that is
// refused.
void CommitBytes(const Bytes& reserved, std::size_t bytes);

}  // namespace rfc_wire
