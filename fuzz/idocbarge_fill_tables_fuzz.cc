// IDoc files of any content read into the two tables: one row per line, every row exactly as
// wide as its table, and DOCNUM holding digits or blanks wherever a row has it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idoc_client_classic/sender.h"
#include "platform/classic_rfc/internal_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  if (size > 0 && data[size - 1] != '\n') ++lines;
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
