#include "vat_report/segment_table.h"

#include <cstring>

SegmentTable::SegmentTable() {
  std::memset(cells_, 0, sizeof cells_);
  std::memset(length_, 0, sizeof length_);
}

void SegmentTable::Clear() {
  // Only elements a split reached can hold text, so clearing those empties the whole table.
  for (int e = 0; e < elements_used_; ++e) {
    for (int c = 0; c < kComponents; ++c) {
      cells_[e][c].text[0] = '\0';
      length_[e][c] = 0;
    }
  }
  elements_used_ = 0;
}

std::string_view SegmentTable::Cell(int element, int component) const {
  if (element < 0 || element >= kElements || component < 0 || component >= kComponents) return {};
  return std::string_view(cells_[element][component].text, length_[element][component]);
}

const char* SegmentTable::CellText(int element, int component) const {
  if (element < 0 || element >= kElements || component < 0 || component >= kComponents) return "";
  return cells_[element][component].text;
}

void SegmentTable::UnescapeElement(int element, int component, std::string_view piece) {
  if (element < 0 || element >= kElements || component < 0 || component >= kComponents) return;
  if (element >= elements_used_) elements_used_ = element + 1;
  char* out = cells_[element][component].text;
  int n = 0;
  bool released = false;
  for (const char ch : piece) {
    if (released) {
      released = false;
    } else if (ch == '?') {
      released = true;
      continue;
    } else if (ch == '\'' || ch == '\n' || ch == '\r') {
      continue;
    }
    if (n < kCellChars) out[n++] = ch;
  }
  out[n] = '\0';
  length_[element][component] = static_cast<std::uint8_t>(n);
}

void SegmentTable::SplitSegment(std::string_view segment, EqualsSign equals) {
  Clear();
  const bool equals_separates = equals == EqualsSign::kSeparator;
  int e = 0;
  int c = 0;
  std::size_t begin = 0;
  bool released = false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char ch = segment[i];
    if (released) {
      released = false;
      continue;
    }
    if (ch == '?') {
      released = true;
    } else if (ch == '+' || ch == '\'' || (ch == '=' && equals_separates)) {
      UnescapeElement(e, c, segment.substr(begin, i - begin));
      if (e == kElements - 1) return;
      ++e;
      c = 0;
      begin = i + 1;
    } else if (ch == ':') {
      UnescapeElement(e, c, segment.substr(begin, i - begin));
      if (c == kComponents - 1) return;
      ++c;
      begin = i + 1;
    }
  }
  UnescapeElement(e, c, segment.substr(begin));
}
