/*
 * Tests how SplitSegment breaks one segment line into a table of elements and components, undoing
 * "?" releases, and how UnescapeElement fills a single cell. ExpectCells walks every cell, so each
 * case also proves that unlisted cells are empty and that Cell and CellText agree. The cases show
 * the bounds: elements 0 to 24, components 0 to 7 and 50 characters a cell, with anything beyond
 * them dropped.
 */
#include "vat_report/segment_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace taxtally {

namespace {

using Cells = std::map<std::pair<int, int>, std::string>;

// Checks every cell of the table: those in `want` hold their text, all others are empty.
void ExpectCells(const SegmentTable& table, const Cells& want) {
  for (int e = 0; e < SegmentTable::kElements; ++e) {
    for (int c = 0; c < SegmentTable::kComponents; ++c) {
      const auto it = want.find({e, c});
      SCOPED_TRACE("e" + std::to_string(e) + "c" + std::to_string(c));
      EXPECT_EQ(table.Cell(e, c), it == want.end() ? "" : it->second);
      EXPECT_EQ(std::string(table.CellText(e, c)), table.Cell(e, c));
    }
  }
}

// TagWithElements(3) gives "TAG+1+2+3'\n".
std::string TagWithElements(int count) {
  std::string line = "TAG";
  for (int i = 1; i <= count; ++i) line += "+" + std::to_string(i);
  return line + "'\n";
}

TEST(SplitSegment, FillsTheTableCellByCell) {
  Cells twenty_six;
  twenty_six[{0, 0}] = "TAG";
  for (int e = 1; e <= 24; ++e) twenty_six[{e, 0}] = std::to_string(e);
  const struct {
    std::string line;
    Cells cells;
  } kCases[] = {
      {"UNH+1+INVOIC:D:96A:UN'\n",
       {{{0, 0}, "UNH"},
        {{1, 0}, "1"},
        {{2, 0}, "INVOIC"},
        {{2, 1}, "D"},
        {{2, 2}, "96A"},
        {{2, 3}, "UN"}}},
      {"TAX+7+VAT+++:::17.5+S'\n",
       {{{0, 0}, "TAX"}, {{1, 0}, "7"}, {{2, 0}, "VAT"}, {{5, 3}, "17.5"}, {{6, 0}, "S"}}},
      {"NAD+SU+SUPPLIER::9+ACME LTD:1 HIGH ST:TOWN:COUNTY:AB1 2CD'\n",
       {{{0, 0}, "NAD"},
        {{1, 0}, "SU"},
        {{2, 0}, "SUPPLIER"},
        {{2, 2}, "9"},
        {{3, 0}, "ACME LTD"},
        {{3, 1}, "1 HIGH ST"},
        {{3, 2}, "TOWN"},
        {{3, 3}, "COUNTY"},
        {{3, 4}, "AB1 2CD"}}},
      {"STX=ANA:1+SENDERID:SENDER+RECEIVERID:RECEIVER+240101:123456+REF'\n",
       {{{0, 0}, "STX"},
        {{1, 0}, "ANA"},
        {{1, 1}, "1"},
        {{2, 0}, "SENDERID"},
        {{2, 1}, "SENDER"},
        {{3, 0}, "RECEIVERID"},
        {{3, 1}, "RECEIVER"},
        {{4, 0}, "240101"},
        {{4, 1}, "123456"},
        {{5, 0}, "REF"}}},
      {"FTX+AAI+++ONE?+TWO?:THREE?'S'\n",
       {{{0, 0}, "FTX"}, {{1, 0}, "AAI"}, {{4, 0}, "ONE+TWO:THREE'S"}}},
      {"X+A?+B'\n", {{{0, 0}, "X"}, {{1, 0}, "A+B"}}},
      // "??" is a literal "?", so the "+" after it separates.
      {"A??+B'\n", {{{0, 0}, "A?"}, {{1, 0}, "B"}}},
      {"A???+B'\n", {{{0, 0}, "A?+B"}}},
      {"UNS'\n", {{{0, 0}, "UNS"}}},
      {"UNZ+1+REF", {{{0, 0}, "UNZ"}, {{1, 0}, "1"}, {{2, 0}, "REF"}}},
      {"X+A?", {{{0, 0}, "X"}, {{1, 0}, "A"}}},      // a "?" at the very end is dropped
      {"X+A?\n", {{{0, 0}, "X"}, {{1, 0}, "A\n"}}},  // a released line feed is kept
      {"X+A\r\n", {{{0, 0}, "X"}, {{1, 0}, "A"}}},   // an unreleased one is dropped
      {"+A'\n", {{{1, 0}, "A"}}},                    // a separator first always counts
      {"X+1:2:3:4:5:6:7:8:9+Y'\n",
       {{{0, 0}, "X"},
        {{1, 0}, "1"},
        {{1, 1}, "2"},
        {{1, 2}, "3"},
        {{1, 3}, "4"},
        {{1, 4}, "5"},
        {{1, 5}, "6"},
        {{1, 6}, "7"},
        {{1, 7}, "8"}}},
      {TagWithElements(26), twenty_six},
      {"X+" + std::string(60, 'a') + "+Y'\n",
       {{{0, 0}, "X"}, {{1, 0}, std::string(50, 'a')}, {{2, 0}, "Y"}}},
  };
  // One table serves every case, so each split must also clear the previous case's cells.
  SegmentTable table;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    table.SplitSegment(c.line);
    ExpectCells(table, c.cells);
  }
}

// Twenty-four filled elements, then a one-element segment: none of the earlier cells may remain.
TEST(SplitSegment, EmptiesTheTableBeforeEverySplit) {
  SegmentTable table;
  table.SplitSegment(TagWithElements(24));
  table.SplitSegment("UNS'\n");
  ExpectCells(table, {{{0, 0}, "UNS"}});
}

// With EqualsSign::kData an "=" is plain text. By default it separates elements like "+", so
// "VA:GB=123" yields element 1 "VA:GB" and element 2 "123".
TEST(SplitSegment, EqualsSignCanBeData) {
  SegmentTable table;
  table.SplitSegment("RFF+VA:GB=123'\n", EqualsSign::kData);
  ExpectCells(table, {{{0, 0}, "RFF"}, {{1, 0}, "VA"}, {{1, 1}, "GB=123"}});
  table.SplitSegment("RFF+VA:GB=123'\n");
  ExpectCells(table, {{{0, 0}, "RFF"}, {{1, 0}, "VA"}, {{1, 1}, "GB"}, {{2, 0}, "123"}});
}

TEST(UnescapeElement, StoresOnlyInsideItsCell) {
  SegmentTable table;
  table.UnescapeElement(25, 0, "outside");
  table.UnescapeElement(0, 8, "outside");
  table.UnescapeElement(-1, 0, "outside");
  ExpectCells(table, {});
  table.UnescapeElement(24, 7, "??x?'y'");
  ExpectCells(table, {{{24, 7}, "?x'y"}});
}

}  // namespace

}  // namespace taxtally
