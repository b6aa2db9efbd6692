#include "platform/rfc_wire/bytes.h"

#include <sys/mman.h>

#include <algorithm>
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

Bytes ReserveBytes(std::size_t capacity) {
  const std::size_t length =
      (std::max<std::size_t>(capacity, 1) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  // Reserved with room to start on a huge-page boundary; the rest is given back.
  void* area = ::mmap(nullptr, length + kHugePageBytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (begin + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > begin) (void)::munmap(area, aligned - begin);
  const std::uintptr_t tail = aligned + length;
  if (begin + length + kHugePageBytes > tail) {
    (void)::munmap(reinterpret_cast<void*>(tail), begin + length + kHugePageBytes - tail);
  }
  auto* bytes = reinterpret_cast<char*>(aligned);
  (void)::madvise(bytes, length, MADV_HUGEPAGE);  // advice only
  Bytes out(bytes);
  out.get_deleter().mapped_bytes = length;
  return out;
}

void CommitBytes(const Bytes& reserved, std::size_t bytes) {
  const std::size_t length = std::min(
      reserved.get_deleter().mapped_bytes,
      (std::max<std::size_t>(bytes, 1) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
  if (::mprotect(reserved.get(), length, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
}

void FreeBytes::operator()(char* bytes) const {
  if (mapped_bytes != 0) {
    (void)::munmap(bytes, mapped_bytes);
  } else {
    std::free(bytes);
  }
}

}  // namespace rfc_wire
