// The table a VAT reader cuts one segment line into: 25 elements of 8 components, each cell a
// text of at most 50 characters. Element 0 holds the segment tag, element 1 the first data
// element; component 0 is an element's first component. A cell the last split did not reach
// reads as the empty text.
//
// Separators are fixed: "+" and "=" separate elements, the apostrophe ends the segment (and its
// last element), ":" separates components and "?" releases the character after it. Release
// works left to right: "??" is a literal "?", and a separator after it counts.
#pragma once

#include <cstdint>
#include <string_view>

namespace taxtally {

// Whether "=" separates elements. TRADACOMS puts it between the tag and the data; an EDIFACT
// reader may treat it as data.
enum class EqualsSign { kSeparator, kData };

class SegmentTable {
 public:
  static constexpr int kElements = 25;
  static constexpr int kComponents = 8;
  static constexpr int kCellChars = 50;  // a longer piece keeps its first 50 characters

  SegmentTable();

  // Empties the table, then stores the pieces of `segment` (one segment line as read, usually
  // with its terminator and line feed). The split ends without a word at the separator that
  // closes element 24 or at the eighth ":" of an element; nothing beyond the table is stored.
  void SplitSegment(std::string_view segment, EqualsSign equals = EqualsSign::kSeparator);

  // Stores `piece` into cell (element, component) with release characters resolved: "?" is
  // dropped and the character after it kept whatever it is; an unreleased apostrophe, line
  // feed or carriage return is dropped; a "?" at the very end is dropped.
  void UnescapeElement(int element, int component, std::string_view piece);

  // The text of a cell; empty for a cell not reached or outside the table.
  std::string_view Cell(int element, int component) const;
  // The same, NUL-terminated.
  const char* CellText(int element, int component) const;

  void Clear();

 private:
  struct CellStore {
    char text[kCellChars + 1];
  };
  // UnescapeElement, or a plain copy when `as_is` says the piece needs no unescaping.
  void StorePiece(int element, int component, std::string_view piece, bool as_is);

  CellStore cells_[kElements][kComponents];
  std::uint8_t length_[kElements][kComponents];
  int elements_used_ = 0;  // every cell of elements at or past this one is empty
};

}  // namespace taxtally
