#include "platform/rfc_wire/rows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/bytes.h"

namespace rfc_wire {

namespace {

// Blocks start small, as most tables hold a few rows, and double up to a size where one more
// allocation per block no longer matters.
constexpr std::size_t kFirstBlockBytes = 4 << 10;
constexpr std::size_t kLargestBlockBytes = 4 << 20;
// Unused bytes below this are not worth a pass over the rows.
constexpr std::size_t kPackThresholdBytes = 64 << 10;

Rows::Block NewBlock(std::size_t bytes, std::size_t* usable) {
  return Rows::Block(AllocateBytes(bytes, usable).release(), FreeBytes());
}

std::size_t CellSize(const char* at) {
  return LoadU32(at);
}

}  // namespace

Rows::Rows(const Rows& other) {
  *this = other;
}

Rows& Rows::operator=(const Rows& other) {
  if (this == &other) return *this;
  clear();
  slots_.reserve(other.size());
  if (other.live_bytes_ > 0) Reserve(other.live_bytes_);
  for (std::size_t r = 0; r < other.size(); ++r) push_back(other[r]);
  return *this;
}

Rows::Rows(Rows&& other) noexcept {
  *this = std::move(other);
}

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this == &other) return *this;
  slots_ = std::exchange(other.slots_, {});
  lent_base_ = std::exchange(other.lent_base_, nullptr);
  lent_ends_ = std::exchange(other.lent_ends_, {});
  blocks_ = std::exchange(other.blocks_, {});
  free_ = std::exchange(other.free_, nullptr);
  free_bytes_ = std::exchange(other.free_bytes_, 0);
  next_block_bytes_ = std::exchange(other.next_block_bytes_, 0);
  tail_row_ = std::exchange(other.tail_row_, kNone);
  live_bytes_ = std::exchange(other.live_bytes_, 0);
  garbage_bytes_ = std::exchange(other.garbage_bytes_, 0);
  cursor_row_ = std::exchange(other.cursor_row_, kNone);
  cursor_column_ = std::exchange(other.cursor_column_, 0);
  cursor_offset_ = std::exchange(other.cursor_offset_, 0);
  return *this;
}

void Rows::clear() {
  *this = Rows();
}

void Rows::Reserve(std::size_t bytes) {
  if (free_bytes_ >= bytes) return;
  std::size_t block_bytes =
      std::max(bytes, next_block_bytes_ == 0 ? kFirstBlockBytes : next_block_bytes_);
  next_block_bytes_ = std::min(block_bytes * 2, kLargestBlockBytes);
  blocks_.push_back(NewBlock(block_bytes, &block_bytes));
  free_ = blocks_.back().get();
  free_bytes_ = block_bytes;
  tail_row_ = kNone;  // what is left of the old block is never written again
}

char* Rows::Take(std::size_t bytes) {
  char* at = free_;
  free_ += bytes;
  free_bytes_ -= bytes;
  return at;
}

void Rows::Unlend() {
  if (lent_ends_.empty()) return;
  slots_.reserve(lent_ends_.size());
  for (std::size_t r = 0; r < lent_ends_.size(); ++r) {
    const std::string_view row = (*this)[r];
    slots_.push_back(Slot{row.data(), row.size()});
  }
  lent_ends_ = {};
  lent_base_ = nullptr;
}

void Rows::push_back(std::string_view row) {
  Unlend();
  Reserve(row.size());
  char* at = Take(row.size());
  if (!row.empty()) std::memcpy(at, row.data(), row.size());
  slots_.push_back(Slot{at, row.size()});
  live_bytes_ += row.size();
  tail_row_ = slots_.size() - 1;
}

void Rows::Lend(std::string_view run, std::vector<std::uint32_t> ends, const Block& block) {
  if (ends.empty()) return;
  blocks_.push_back(block);
  live_bytes_ += run.size();
  if (empty()) {
    lent_base_ = run.data();
    lent_ends_ = std::move(ends);
    return;
  }
  Unlend();  // after rows of their own, the lent ones take slots too
  std::uint32_t begin = 0;
  for (const std::uint32_t end : ends) {
    slots_.push_back(Slot{run.data() + begin, end - begin});
    begin = end;
  }
  tail_row_ = kNone;
}

std::size_t Rows::AppendEmpty(std::size_t columns, std::size_t expected_bytes) {
  Unlend();
  const std::size_t bytes = 4 * columns;
  Reserve(std::max(bytes, expected_bytes));
  char* at = Take(bytes);
  std::memset(at, 0, bytes);
  slots_.push_back(Slot{at, bytes});
  live_bytes_ += bytes;
  tail_row_ = slots_.size() - 1;
  return tail_row_;
}

std::string_view Rows::Cell(std::size_t row, std::size_t column) const {
  const char* data = (*this)[row].data();
  std::size_t at = 0;
  for (std::size_t i = 0; i < column; ++i) at += 4 + CellSize(data + at);
  return {data + at + 4, CellSize(data + at)};
}

std::size_t Rows::FindCell(std::size_t row, std::size_t column) {
  std::size_t at = 0;
  std::size_t from = 0;
  if (cursor_row_ == row && cursor_column_ <= column) {
    at = cursor_offset_;
    from = cursor_column_;
  }
  const char* data = slots_[row].data;
  for (std::size_t i = from; i < column; ++i) at += 4 + CellSize(data + at);
  cursor_row_ = row;
  cursor_column_ = column;
  cursor_offset_ = at;
  return at;
}

void Rows::SetCell(std::size_t row, std::size_t column, std::string_view value) {
  Unlend();
  Slot& slot = slots_[row];
  const std::size_t at = FindCell(row, column);
  const std::size_t old_value_bytes = CellSize(slot.data + at);
  const std::size_t rest = at + 4 + old_value_bytes;  // where the cells after this one begin
  const std::size_t new_size = slot.size - old_value_bytes + value.size();

  if (row == tail_row_ && (new_size <= slot.size || new_size - slot.size <= free_bytes_)) {
    // The row ends where the free space begins, in a block of our own: edit it there. A value
    // viewed inside the row would be overwritten by the shift, so it is copied first.
    std::string held;
    const std::less<const char*> before;
    if (!before(value.data(), slot.data) &&
        before(value.data(), slot.data + slot.size + free_bytes_)) {
      held.assign(value);
      value = held;
    }
    char* data = const_cast<char*>(slot.data);
    std::memmove(data + at + 4 + value.size(), data + rest, slot.size - rest);
    if (!value.empty()) std::memcpy(data + at + 4, value.data(), value.size());
    StoreU32(data + at, static_cast<std::uint32_t>(value.size()));
    free_ = data + new_size;
    free_bytes_ = free_bytes_ + slot.size - new_size;
    live_bytes_ = live_bytes_ + new_size - slot.size;
    slot.size = new_size;
    return;
  }

  // Write the changed row after the last one; the old bytes stay readable until the end.
  Reserve(new_size);
  char* data = Take(new_size);
  std::memcpy(data, slot.data, at);
  StoreU32(data + at, static_cast<std::uint32_t>(value.size()));
  if (!value.empty()) std::memcpy(data + at + 4, value.data(), value.size());
  std::memcpy(data + at + 4 + value.size(), slot.data + rest, slot.size - rest);
  live_bytes_ = live_bytes_ + new_size - slot.size;
  garbage_bytes_ += slot.size;
  slot = Slot{data, new_size};
  tail_row_ = row;
  if (garbage_bytes_ > kPackThresholdBytes && garbage_bytes_ > live_bytes_) Pack();
}

void Rows::Pack() {
  Rows packed;
  packed = *this;  // the copy writes every row back to back
  const std::size_t cursor_row = cursor_row_;
  const std::size_t cursor_column = cursor_column_;
  const std::size_t cursor_offset = cursor_offset_;
  *this = std::move(packed);
  // Offsets inside a row do not change when the row moves.
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
  cursor_offset_ = cursor_offset;
}

bool operator==(const Rows& a, const Rows& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace rfc_wire
