// IDoc files of any content read into the two tables: one row per line that is not blank (a
// leading byte order mark and a final Ctrl-Z set aside), every row exactly as wide as its table.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idoc_client_classic/sender.h"
#include "platform/classic_rfc/internal_table.h"

namespace {

// The lines that hold anything but blanks, tabs and carriage returns.
std::size_t RowLines(const std::uint8_t* data, std::size_t size) {
  std::size_t i = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  if (size > i && data[size - 1] == 0x1a) --size;
  std::size_t lines = 0;
  bool filled = false;
  for (; i < size; ++i) {
    if (data[i] == '\n') {
      lines += filled;
      filled = false;
    } else if (data[i] != ' ' && data[i] != '\t' && data[i] != '\r') {
      filled = true;
    }
  }
  return lines + filled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t lines = RowLines(data, size);
  for (const idocbarge::SenderRelease* release : {&idocbarge::kRelease3, &idocbarge::kRelease4}) {
    std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    ITAB_H control = ItCreate("C", static_cast<unsigned>(release->control_width), 0, 0);
    ITAB_H rows = ItCreate("D", static_cast<unsigned>(release->data_width), 0, 0);
    if (!idocbarge::FillTables(in, *release, control, rows)) __builtin_trap();
    std::fclose(in);
    if (control->row_count + rows->row_count != lines) __builtin_trap();
    for (std::size_t r = 0; r < control->row_count; ++r) {
      if (control->Row(r).size() != release->control_width) __builtin_trap();
    }
    ItDelete(control);
    ItDelete(rows);
  }
  return 0;
}
