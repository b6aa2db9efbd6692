// The rows of a table, each in the row encoding of the frame (a u32 byte count and the bytes,
// per cell, in column order), kept back to back in large blocks instead of one allocation each.
// A send hands a run of rows to the kernel as one piece, and a decoded frame lends its rows to
// its tables without copying them.
//
// The row written last is edited where it lies. Editing any other row, or one lent by a frame,
// writes the changed row after the last one and leaves its old bytes unused; those are
// reclaimed by packing the rows once they outweigh the live ones. Rows lent by a frame cost
// four bytes each until the first edit, as a row may be as short as four bytes; after it, every
// row costs a pointer and a size. Rows of one object are not safe for concurrent use; a copy
// shares nothing with its original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace rfc_wire {

class Rows {
 public:
  // Owns the bytes of a block; frames lend theirs through it.
  using Block = std::shared_ptr<char>;

  Rows() = default;
  Rows(const Rows& other);
  Rows& operator=(const Rows& other);
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&& other) noexcept;
  ~Rows() = default;

  std::size_t size() const { return lent_ends_.empty() ? slots_.size() : lent_ends_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t row) const {
    if (!lent_ends_.empty()) {
      const std::uint32_t begin = row == 0 ? 0 : lent_ends_[row - 1];
      return {lent_base_ + begin, lent_ends_[row] - begin};
    }
    return {slots_[row].data, slots_[row].size};
  }
  void reserve(std::size_t rows) { slots_.reserve(rows); }
  void clear();

  // Appends a copy of an encoded row.
  void push_back(std::string_view row);
  // Takes over rows that lie back to back in `run`, inside `block`, which the rows keep alive:
  // row i ends `ends[i]` bytes into the run, and the last ends where the run does. They follow
  // the rows already held.
  void Lend(std::string_view run, std::vector<std::uint32_t> ends, const Block& block);
  // Appends a row of `columns` empty cells, with room after it for `expected_bytes` more, so
  // that filling it does not move it. Returns its index.
  std::size_t AppendEmpty(std::size_t columns, std::size_t expected_bytes);

  // A cell of a row; `row` holds at least column + 1 cells.
  std::string_view Cell(std::size_t row, std::size_t column) const;
  void SetCell(std::size_t row, std::size_t column, std::string_view value);

  // Calls `f(std::string_view)` for each longest run of consecutive rows that lie back to back
  // in memory, in row order; together the runs are every row's bytes.
  template <typename F>
  void ForEachRun(F&& f) const {
    if (!lent_ends_.empty()) {
      f(std::string_view(lent_base_, lent_ends_.back()));
      return;
    }
    std::size_t i = 0;
    while (i < slots_.size()) {
      const char* begin = slots_[i].data;
      const char* end = begin + slots_[i].size;
      for (++i; i < slots_.size() && slots_[i].data == end; ++i) end += slots_[i].size;
      f(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
  }

  friend bool operator==(const Rows& a, const Rows& b);

 private:
  struct Slot {
    const char* data;
    std::size_t size;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Byte offset of a cell's length word inside its row. Setting remembers where it found the
  // column, since rows are mostly filled in column order: the offset of a column stays right
  // while only that cell and the ones after it change.
  std::size_t FindCell(std::size_t row, std::size_t column);
  // Makes room for `bytes` at the end of the writable block, starting a new block if needed.
  void Reserve(std::size_t bytes);
  // Appends bytes at the end of the writable block, which has room for them.
  char* Take(std::size_t bytes);
  // Writes every row back to back into fresh blocks and lets the old ones go.
  void Pack();
  // Gives lent rows a slot each, so that they can be edited like any other.
  void Unlend();

  std::vector<Slot> slots_;  // empty while rows are lent
  // Lent rows: back to back from lent_base_, row i ending lent_ends_[i] bytes after it.
  const char* lent_base_ = nullptr;
  std::vector<std::uint32_t> lent_ends_;
  std::vector<Block> blocks_;
  char* free_ = nullptr;  // the unused end of the writable block
  std::size_t free_bytes_ = 0;
  std::size_t next_block_bytes_ = 0;
  std::size_t tail_row_ = kNone;  // the row that ends where free_ begins, editable in place
  std::size_t live_bytes_ = 0;
  std::size_t garbage_bytes_ = 0;
  // Where the last cell set found its column.
  std::size_t cursor_row_ = kNone;
  std::size_t cursor_column_ = 0;
  std::size_t cursor_offset_ = 0;
};

}  // namespace rfc_wire
