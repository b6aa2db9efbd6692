/*
 * Checks how FillTables turns an IDoc text file into rows of the control and data tables for the
 * release 3 and release 4 layouts, and also checks RunningDocnum and RfcGroupText. Each FillTables
 * case goes through Fill, which writes the text to a temporary file, rewinds it, creates both
 * tables at the release's row widths and copies the rows out. Expected rows are built with Line
 * and Blanks. Their DOCNUM slot is then overwritten with the running number: 13..28 in control
 * rows and release 3 data rows, 33..48 in release 4 data rows.
 */
#include "idoc_client_classic/sender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "idoc_client_classic/rfc_error.h"
#include "platform/classic_rfc/internal_table.h"

namespace idocbarge {
namespace {

// What one FillTables call gave: its result and the rows of both tables, copied out as strings so
// the tables can be deleted before any assertion runs.
struct Filled {
  bool ok = false;
  std::vector<std::string> control;
  std::vector<std::string> data;
};

// Copies every row of `table` in index order; the expectations below show each row at the table's
// full width, so short lines come back with their blank padding.
std::vector<std::string> RowsOf(ITAB_H table) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < table->row_count; ++i) rows.emplace_back(table->Row(i));
  return rows;
}

// Fills both tables from a file holding `text` and returns their rows.
Filled Fill(const std::string& text, const SenderRelease& release) {
  // The rewind is needed because fwrite leaves the position at the end, where FillTables would
  // find nothing to read.
  std::FILE* in = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  // Row widths come from the release, so cutting and padding follow it: 524 and 1063 for release
  // 4, 464 and 1055 for release 3, as the expected rows show.
  ITAB_H control = ItCreate("IDOC_CONTROL", static_cast<unsigned>(release.control_width), 0, 0);
  ITAB_H data = ItCreate("IDOC_DATA", static_cast<unsigned>(release.data_width), 0, 0);
  Filled f;
  f.ok = FillTables(in, release, control, data);
  std::fclose(in);
  f.control = RowsOf(control);
  f.data = RowsOf(data);
  ItDelete(control);
  ItDelete(data);
  return f;
}

// A line of `width` characters: `head`, then `fill` up to the width.
std::string Line(const std::string& head, std::size_t width, char fill = ' ') {
  std::string line = head;
  // resize both cuts a head longer than `width` and pads a shorter one with `fill`.
  line.resize(width, fill);
  return line;
}

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}

TEST(FillTables, NumbersEveryIdocAndGivesOneRowPerLine) {
  // Release 4, CR LF lines, stale numbers, an exact-width, an over-long and an empty data line.
  const std::string stale = "800" + std::string(16, '9');  // MANDT and an old DOCNUM
  // With the 'c' fill this line is exactly the release 4 control width, so only positions 8-9 and
  // the DOCNUM slot should change.
  const std::string dc1 = Line("EDI_DC40xx" + stale, 524, 'c');
  // The segment name takes 30 characters, so the stale MANDT lands at 30..32 and the old DOCNUM at
  // 33..48, the data row's number slot.
  const std::string dd1 = Line(Line("E1SEG", 30) + stale, 1063, 'd');
  const std::string dd_long = dd1 + "TAIL";
  const std::string dc2 = Line("EDI_DC40  " + stale, 300);
  const std::string dd2 = Line("E1SHORT", 30) + "800123";  // ends 3 characters into DOCNUM
  const Filled f =
      Fill(dc1 + "\r\n" + dd1 + "\r\n" + dd_long + "\r\n\r\n" + dc2 + "\r\n" + dd2, kRelease4);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.control.size(), 2u);
  ASSERT_EQ(f.data.size(), 3u);

  std::string want = dc1;
  want.replace(0, 10, "EDI_DC40  ");  // positions 8 and 9 always blank
  want.replace(13, 16, "0000000000000001");
  EXPECT_EQ(f.control[0], want);
  // dc2 is 300 characters long, and 224 blanks bring it to the width of 524.
  want = dc2 + Blanks(224);
  want.replace(13, 16, "0000000000000002");
  EXPECT_EQ(f.control[1], want);

  want = dd1;
  // Both data lines of the first IDoc carry running number 1, whatever stale number they held.
  want.replace(33, 16, "0000000000000001");
  EXPECT_EQ(f.data[0], want);  // exact width
  EXPECT_EQ(f.data[1], want);  // over-long: its first 1063 characters; the empty line gives none
  // The line ends three characters into DOCNUM: only that much of the number goes in.
  EXPECT_EQ(f.data[2], Line("E1SHORT", 30) + "800000" + Blanks(1063 - 36));
}

// A cut at the row width moves back to the start of a UTF-8 character that would not fit whole,
// and the positions it would have used stay blank.
TEST(FillTables, ACutNeverSplitsACharacter) {
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    const char* what;
    std::string line;
    std::string row;  // the data row, or the control row behind "EDI_DC40  " for a control line
  } kCases[] = {
      {"2-byte character across the end", Line("E1", 1062, 'a') + e_acute + "zz",
       Line("E1", 1062, 'a') + " "},
      {"3-byte character, one byte inside", Line("E1", 1062, 'a') + euro,
       Line("E1", 1062, 'a') + " "},
      {"3-byte character, two bytes inside", Line("E1", 1061, 'a') + euro,
       Line("E1", 1061, 'a') + "  "},
      {"4-byte character, three bytes inside", Line("E1", 1060, 'a') + smile,
       Line("E1", 1060, 'a') + "   "},
      {"character ending at the end", Line("E1", 1061, 'a') + e_acute + "zz",
       Line("E1", 1061, 'a') + e_acute},
      {"control line", Line("EDI_DC40", 523, 'c') + euro, Line("EDI_DC40", 523, 'c') + " "},
  };
  const std::string docnum = "0000000000000001";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Only the control case starts with EDI_DC40, so it becomes the second control row instead of
    // a data row.
    const bool control = c.line.starts_with("EDI_DC40");
    // A full-width control line leads each case, so a data line gets DOCNUM 1 and the control case
    // is numbered 2.
    const Filled f = Fill(Line("EDI_DC40", 524) + "\n" + c.line + "\n", kRelease4);
    ASSERT_TRUE(f.ok);
    std::string want = c.row;
    if (control) {
      ASSERT_EQ(f.control.size(), 2u);
      // Positions 8-9, which hold 'c' in the control case, are forced blank, and then the second
      // running number is written.
      want.replace(0, 10, "EDI_DC40  ").replace(13, 16, "0000000000000002");
      EXPECT_EQ(f.control[1], want);
    } else {
      ASSERT_EQ(f.data.size(), 1u);
      EXPECT_EQ(f.data[0], want.replace(33, 16, docnum));
    }
  }
}

// In release 3, lines starting with EDI_DC40 and with EDI_DC both become control rows; the
// 524-character EDI_DC40 line is cut to the 464 control width.
TEST(FillTables, Release3TakesEveryEdiDcLineAndCutsItToItsWidth) {
  const std::string dc40 = Line("EDI_DC40  800", 524, 'x');
  const std::string dc = Line("EDI_DC    800", 464, 'y');
  const Filled f = Fill(dc40 + "\n" + dc + "\nDATA\n", kRelease3);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.control.size(), 2u);
  std::string want = dc40.substr(0, 464);
  want.replace(13, 16, "0000000000000001");
  EXPECT_EQ(f.control[0], want);
  want = dc;
  want.replace(13, 16, "0000000000000002");
  EXPECT_EQ(f.control[1], want);
  ASSERT_EQ(f.data.size(), 1u);
  // DATA ends before any number slot, so its row is the text padded to the release 3 data width of
  // 1055.
  EXPECT_EQ(f.data[0], "DATA" + Blanks(1051));
}

TEST(FillTables, DataBeforeTheFirstControlLineGetsBlankDocnum) {
  // The line is 40 characters long, and its 16 letters at 13..28 fill the release 3 data row's
  // DOCNUM slot.
  const std::string early = Line("EDI_DD    800ABCDEFGHIJKLMNOP", 40, 'z');
  const Filled f = Fill(early + "\n", kRelease3);
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(f.control.empty());
  ASSERT_EQ(f.data.size(), 1u);
  std::string want = early + Blanks(1055 - 40);
  // No control line came first, so the slot is blanked instead of numbered.
  want.replace(13, 16, Blanks(16));
  EXPECT_EQ(f.data[0], want);
}

// Data rows with their trailing blanks cut.
std::vector<std::string> TrimmedRows(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased to an empty string.
  for (std::string row : rows) out.push_back(row.erase(row.find_last_not_of(' ') + 1));
  return out;
}

TEST(FillTables, BlankLinesAByteOrderMarkAndAFinalCtrlZCarryNoRow) {
  // The UTF-8 byte order mark; only at the very start of the file is it skipped.
  const std::string bom = "\xEF\xBB\xBF";
  using Rows = std::vector<std::string>;
  const struct {
    const char* what;
    std::string text;
    Rows rows;
  } kCases[] = {
      {"empty file", "", {}},
      {"one line end", "\n", {}},
      {"CR LF only", "\r\n", {}},
      {"blanks, tabs and CRs", " \t\r\n  \n\t", {}},
      {"blank lines around data", "\nA\n   \nB\n\n", {"A", "B"}},
      {"last line without end", "A\nB", {"A", "B"}},
      {"lone CR kept", "A\r", {"A\r"}},
      {"byte order mark at the start", bom + "A\n", {"A"}},
      {"byte order mark alone", bom, {}},
      {"byte order mark further on is data", "A\n" + bom + "B\n", {"A", bom + "B"}},
      {"final Ctrl-Z on a line of its own", "A\r\n\x1a", {"A"}},
      {"final Ctrl-Z behind the last line", "A\x1a", {"A"}},
      {"Ctrl-Z alone", "\x1a", {}},
      {"Ctrl-Z before the end is data", "\x1a\nB\n", {"\x1a", "B"}},
      {"only the last of two Ctrl-Z is the mark", "A\n\x1a\x1a", {"A", "\x1a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Filled f = Fill(c.text, kRelease4);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(TrimmedRows(f.data), c.rows);
  }
  // Trimming would hide the CR, so this checks the row itself: a CR not followed by LF stays in
  // the row, which is padded from 2 to 1063 characters.
  EXPECT_EQ(Fill("A\r", kRelease4).data[0], "A\r" + Blanks(1061));
}

// The reader takes the file in chunks of 64 KiB: a Ctrl-Z that ends a chunk is held back until
// the next read tells whether the file goes on.
TEST(FillTables, CtrlZAtTheEndOfAReadChunk) {
  // Lines short of DOCNUM, which data rows before the first control line have blank.
  const std::string pad_line(30, 'P');
  // 2114 lines of 31 bytes plus one empty line make 65535 bytes, so the tail's first byte is the
  // last byte of the first 64 KiB chunk.
  std::string pad;
  for (int i = 0; i < 2114; ++i) pad += pad_line + "\n";
  pad += "\n";
  ASSERT_EQ(pad.size(), 65535u);
  // A lone Ctrl-Z there is the end mark and adds nothing; when more bytes follow, both Ctrl-Z
  // characters are data on a line of their own.
  for (const std::string& tail : {std::string("\x1a"), std::string("\x1a\x1aX\n")}) {
    SCOPED_TRACE(tail.size());
    const Filled f = Fill(pad + tail, kRelease4);
    ASSERT_TRUE(f.ok);
    std::vector<std::string> want(2114, pad_line);
    if (tail.size() > 1) want.push_back("\x1a\x1aX");
    EXPECT_EQ(TrimmedRows(f.data), want);
  }
}

TEST(FillTables, ReadErrorIsNotTakenForTheEnd) {
  std::FILE* dir = std::fopen("/", "rb");  // opens, but reading fails with EISDIR
  ASSERT_NE(dir, nullptr);
  ITAB_H control = ItCreate("IDOC_CONTROL", 524, 0, 0);
  ITAB_H data = ItCreate("IDOC_DATA", 1063, 0, 0);
  // A failed read must make FillTables return false, not end the input as though the file were
  // empty.
  EXPECT_FALSE(FillTables(dir, kRelease4, control, data));
  std::fclose(dir);
  ItDelete(control);
  ItDelete(data);
}

TEST(RunningDocnum, IsTheSixteenDigitPosition) {
  // The number is zero-padded on the left to 16 digits.
  EXPECT_EQ(RunningDocnum(1), "0000000000000001");
  EXPECT_EQ(RunningDocnum(123456789), "0000000123456789");
}

// Only groups 101 to 110 have their own texts; 0, 100, 111 and -1 check that values on both sides
// of that range get the unknown text.
TEST(RfcGroupText, NamesEveryGroupOfTheLibrary) {
  const struct {
    int group;
    const char* text;
  } kCases[] = {
      {0, "Unknown RFC group"},
      {100, "Unknown RFC group"},
      {101, "Error in RFC program"},
      {102, "Error in Network and Communications"},
      {103, "SAP logon error"},
      {104, "SAP system exception raised"},
      {105, "The called function module raised an exception"},
      {106, "Resource not available"},
      {107, "RFC Protocol error"},
      {108, "RFC Internal error"},
      {109, "RFC Registered Server was cancelled"},
      {110, "System is busy, try later"},
      {111, "Unknown RFC group"},
      {-1, "Unknown RFC group"},
  };
  for (const auto& c : kCases) EXPECT_STREQ(RfcGroupText(c.group), c.text) << c.group;
}

}  // namespace
}  // namespace idocbarge
