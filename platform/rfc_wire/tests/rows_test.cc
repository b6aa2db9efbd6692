#include "platform/rfc_wire/rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/rfc_wire/byte_codec.h"

namespace rfc_wire {
namespace {

using Model = std::vector<std::vector<std::string>>;

std::string Encode(const std::vector<std::string>& cells) {
  std::string row;
  for (const std::string& cell : cells) PutString(&row, cell);
  return row;
}

// The rows hold exactly the model's cells, and their runs give every row's bytes in order.
void ExpectSame(const Rows& rows, const Model& model) {
  ASSERT_EQ(rows.size(), model.size());
  std::string all_rows;
  for (std::size_t r = 0; r < model.size(); ++r) {
    ASSERT_EQ(rows[r], Encode(model[r])) << "row " << r;
    for (std::size_t c = 0; c < model[r].size(); ++c) {
      ASSERT_EQ(rows.Cell(r, c), model[r][c]) << "row " << r << " column " << c;
    }
    all_rows += rows[r];
  }
  std::string runs;
  rows.ForEachRun([&](std::string_view run) { runs += run; });
  EXPECT_EQ(runs, all_rows);
}

// Random appends and edits, in and out of column order, of the last row and of earlier ones,
// with values from empty to larger than a block, and values taken from the row being edited.
TEST(Rows, AgreeWithAPlainModelThroughRandomEdits) {
  constexpr std::size_t kColumns = 5;
  std::mt19937 random(20261217);
  Rows rows;
  Model model;
  for (int step = 0; step < 20000; ++step) {
    const unsigned what = random() % 10;
    if (model.empty() || what == 0) {
      const std::size_t row = rows.AppendEmpty(kColumns, random() % 2 == 0 ? 0 : 300);
      ASSERT_EQ(row, model.size());
      model.emplace_back(kColumns);
      continue;
    }
    // Mostly the last row, as a table is filled; sometimes any row.
    const std::size_t row = what < 7 || what == 9 ? model.size() - 1 : random() % model.size();
    const std::size_t column = random() % kColumns;
    std::string value;
    if (what == 9) {
      const std::size_t from = random() % kColumns;
      value = model[row][from];
      rows.SetCell(row, column, rows.Cell(row, from));  // a view into the row itself
    } else {
      const std::size_t size = step % 2503 == 0 ? (5u << 20) : random() % 40;
      value.assign(size, static_cast<char>('a' + step % 26));
      rows.SetCell(row, column, value);
    }
    model[row][column] = value;
    if (step % 1000 == 0) ExpectSame(rows, model);
  }
  ExpectSame(rows, model);
}

TEST(Rows, CopiesAndMovedFromRowsAreIndependent) {
  Rows original;
  original.AppendEmpty(2, 0);
  original.SetCell(0, 0, "one");
  Rows copy = original;
  copy.SetCell(0, 0, "changed");
  copy.AppendEmpty(2, 0);
  EXPECT_EQ(original.Cell(0, 0), "one");
  EXPECT_EQ(original.size(), 1u);

  Rows moved = std::move(copy);
  copy.AppendEmpty(1, 0);  // a moved-from object starts over; it must not write into `moved`
  copy.SetCell(0, 0, std::string(5000, 'z'));
  EXPECT_EQ(moved.Cell(0, 0), "changed");
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_EQ(copy.Cell(0, 0), std::string(5000, 'z'));
  EXPECT_TRUE(original == Rows(original));
  EXPECT_FALSE(original == moved);
}

// Rows lent by a received frame are never written: an edit takes a copy of the row. Rows of
// their own and lent ones mix in one table.
TEST(Rows, EditingALentRowLeavesTheFrameUntouched) {
  const std::string first = Encode({"EDI_DC40", "0001"});
  const std::string second = Encode({"E1EDK01", "data"});
  const std::string frame = first + second;
  Rows::Block block(new char[frame.size()], std::default_delete<char[]>());
  std::memcpy(block.get(), frame.data(), frame.size());
  Rows rows;
  rows.Lend(std::string_view(block.get(), frame.size()),
            {static_cast<std::uint32_t>(first.size()), static_cast<std::uint32_t>(frame.size())},
            block);
  ExpectSame(rows, {{"EDI_DC40", "0001"}, {"E1EDK01", "data"}});
  std::size_t runs = 0;
  rows.ForEachRun([&](std::string_view) { ++runs; });
  EXPECT_EQ(runs, 1u) << "rows lying back to back go out as one piece";

  rows.SetCell(1, 1, "changed data");
  rows.SetCell(0, 0, "EDI_DC40");
  EXPECT_EQ(std::string_view(block.get(), frame.size()), frame);
  ExpectSame(rows, {{"EDI_DC40", "0001"}, {"E1EDK01", "changed data"}});

  rows.Lend(std::string_view(block.get(), first.size()), {static_cast<std::uint32_t>(first.size())},
            block);
  rows.AppendEmpty(2, 0);
  rows.SetCell(3, 1, "own");
  ExpectSame(
      rows, {{"EDI_DC40", "0001"}, {"E1EDK01", "changed data"}, {"EDI_DC40", "0001"}, {"", "own"}});
  EXPECT_EQ(std::string_view(block.get(), frame.size()), frame);
}

}  // namespace
}  // namespace rfc_wire
