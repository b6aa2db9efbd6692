#include "vat_report/segment_table.h"

#include <array>
#include <cstring>

namespace taxtally {

SegmentTable::SegmentTable() {
  std::memset(cells_, 0, sizeof cells_);
  std::memset(length_, 0, sizeof length_);
}

void SegmentTable::Clear() {
  // Only elements a split reached can hold text, and a cell of length 0 reads as the empty text
  // whatever its storage holds, so clearing those lengths empties the whole table.
  std::memset(length_, 0, sizeof length_[0] * static_cast<std::size_t>(elements_used_));
  elements_used_ = 0;
}

std::string_view SegmentTable::Cell(int element, int component) const {
  if (element < 0 || element >= kElements || component < 0 || component >= kComponents) return {};
  return std::string_view(cells_[element][component].text, length_[element][component]);
}

const char* SegmentTable::CellText(int element, int component) const {
  if (element < 0 || element >= kElements || component < 0 || component >= kComponents) return "";
  return length_[element][component] == 0 ? "" : cells_[element][component].text;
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

namespace {

// What a character of a segment line is to the split.
enum CharClass : std::uint8_t {
  kData,       // stored as it is
  kRelease,    // "?": the next character is data
  kElement,    // "+" and the apostrophe
  kEquals,     // "=": an element separator or data
  kComponent,  // ":"
  kDropped,    // line feed and carriage return: never stored unless released
};

constexpr std::array<CharClass, 256> kCharClasses = [] {
  std::array<CharClass, 256> classes{};
  classes['?'] = kRelease;
  classes['+'] = kElement;
  classes['\''] = kElement;
  classes['='] = kEquals;
  classes[':'] = kComponent;
  classes['\n'] = kDropped;
  classes['\r'] = kDropped;
  return classes;
}();

}  // namespace

void SegmentTable::StorePiece(int element, int component, std::string_view piece, bool as_is) {
  if (!as_is) {
    UnescapeElement(element, component, piece);
    return;
  }
  // A piece without release characters or line ends is stored as it stands.
  if (element >= elements_used_) elements_used_ = element + 1;
  const std::size_t n = piece.size() < kCellChars ? piece.size() : kCellChars;
  std::memcpy(cells_[element][component].text, piece.data(), n);
  cells_[element][component].text[n] = '\0';
  length_[element][component] = static_cast<std::uint8_t>(n);
}

void SegmentTable::SplitSegment(std::string_view segment, EqualsSign equals) {
  Clear();
  const bool equals_separates = equals == EqualsSign::kSeparator;
  int e = 0;
  int c = 0;
  std::size_t begin = 0;
  bool as_is = true;  // the current piece holds no release character and no line end
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const CharClass k = kCharClasses[static_cast<unsigned char>(segment[i])];
    if (k == kData || (k == kEquals && !equals_separates)) continue;
    if (k == kRelease || k == kDropped) {
      as_is = false;
      if (k == kRelease) ++i;  // whatever follows is data
      continue;
    }
    StorePiece(e, c, segment.substr(begin, i - begin), as_is);
    as_is = true;
    begin = i + 1;
    if (k == kComponent) {
      if (c == kComponents - 1) return;
      ++c;
    } else {
      if (e == kElements - 1) return;
      ++e;
      c = 0;
    }
  }
  StorePiece(e, c, segment.substr(begin), as_is);
}

}  // namespace taxtally
