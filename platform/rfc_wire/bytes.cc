#include "platform/rfc_wire/bytes.h"

#include <sys/mman.h>

#include <cstdint>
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

void ResizeBytes(Bytes* bytes, std::size_t size) {
  if (size == 0) size = 1;
  void* grown = std::realloc(bytes->get(), size);
  if (grown == nullptr) throw std::bad_alloc();
  (void)bytes->release();  // realloc has taken the old buffer
  bytes->reset(static_cast<char*>(grown));
  if (size >= 2 * kHugePageBytes) {
    // Advice for the whole huge pages inside the buffer; realloc keeps no alignment.
    const auto begin = reinterpret_cast<std::uintptr_t>(grown);
    const std::uintptr_t first = (begin + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const std::uintptr_t last = (begin + size) / kHugePageBytes * kHugePageBytes;
    if (last > first) {
      (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
  }
}

}  // namespace rfc_wire
