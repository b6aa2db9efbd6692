// Feeds arbitrary bytes through what taxtally does with an input file before a reader sees it,
// and through what the readers do with every cell, checking the invariants that hold for any
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vat_report/field_format.h"
#include "vat_report/money.h"
#include "vat_report/segment_file.h"
#include "vat_report/segment_table.h"

using namespace taxtally;  // the program pieces under test

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Unreleased apostrophes, counted left to right as the copy counts them.
std::size_t Terminators(std::string_view text) {
  std::size_t n = 0;
  bool released = false;
  for (const char c : text) {
    if (released) {
      released = false;
    } else if (c == '?') {
      released = true;
    } else if (c == '\'') {
      ++n;
    }
  }
  return n;
}

void CheckMoney(std::string_view text) {
  const Money m = Money::Parse(text);
  if (m.valid()) {
    Check(Money::Parse(m.Format()) == m);
    Check(Money::Parse(m.FormatFixed(4)) == m);
    Check(Money::ParseLeading(text) == m);
  }
  (void)(Money::ParseLeading(text) + m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The copy adds one line feed per terminator and one for the last line, wherever the input
  // is cut into chunks.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  SegmentCopier copier(false);
  std::string lines;
  copier.Add(input.substr(0, cut), &lines);
  copier.Add(input.substr(cut), &lines);
  copier.Finish(&lines);
  Check(lines.size() == size + Terminators(input) + 1);

  SegmentTable table;
  std::size_t begin = 0;
  while (begin < lines.size()) {
    std::size_t end = lines.find('\n', begin);
    end = end == std::string::npos ? lines.size() : end + 1;
    const std::string_view line(lines.data() + begin, end - begin);
    (void)InterchangeLetter(line.substr(0, 7));
    for (const EqualsSign equals : {EqualsSign::kSeparator, EqualsSign::kData}) {
      table.SplitSegment(line, equals);
      for (int e = 0; e < SegmentTable::kElements; ++e) {
        for (int c = 0; c < SegmentTable::kComponents; ++c) {
          const std::string_view cell = table.Cell(e, c);
          Check(cell.size() <= SegmentTable::kCellChars);
          if (cell.empty()) continue;
          CheckMoney(cell);
          std::string text(cell);
          FormatDate(&text);
          Check(text.size() <= 8 || text == cell);
          text.assign(cell);
          FormatTime(&text);
          Check(text.size() == 5 || text.size() == 8);
          text.assign(cell);
          PadDecimals(&text, 3);
          Check(text.size() >= cell.size());
        }
      }
    }
    begin = end;
  }
  return 0;
}
