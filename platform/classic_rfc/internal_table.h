// Internal tables: fixed-width rows kept in pages, so that a row never moves while its table
// lives. Inside the library only; the programs see ITAB_H and the It* operations.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classic_rfc/classic_rfc.h"

struct ItTable {
  std::string name;
  std::size_t row_length = 0;  // bytes per row
  std::size_t rows_per_page = 0;
  std::size_t row_count = 0;
  std::vector<std::unique_ptr<char[]>> pages;

  // The row at `index` (< row_count), row_length bytes.
  std::string_view Row(std::size_t index) const {
    return {pages[index / rows_per_page].get() + (index % rows_per_page) * row_length, row_length};
  }
};

namespace classic_rfc {

// Longest row an internal table takes, in bytes.
inline constexpr unsigned kMaxRowLength = 65535;

// True while `table` is a table ItCreate made and ItDelete has not freed.
bool IsLiveTable(ITAB_H table);

}  // namespace classic_rfc
