#include "platform/rfc_wire/bytes.h"

#include <sys/mman.h>

#include <new>

namespace rfc_wire {

namespace {

constexpr std::size_t kHugePageBytes = 2 << 20;

}  // namespace

Bytes AllocateBytes(std::size_t size, std::size_t* usable) {
  if (size == 0) size = 1;
  void* bytes = nullptr;
  if (size >= kHugePageBytes) {
    // Whole, aligned huge pages, so that none of the buffer is left to small pages.
    size = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    bytes = std::aligned_alloc(kHugePageBytes, size);
    // Advice only: without huge pages the buffer works the same, with more faults.
    if (bytes != nullptr) (void)::madvise(bytes, size, MADV_HUGEPAGE);
  } else {
    bytes = std::malloc(size);
  }
  if (bytes == nullptr) throw std::bad_alloc();
  if (usable != nullptr) *usable = size;
  return Bytes(static_cast<char*>(bytes));
}

}  // namespace rfc_wire
