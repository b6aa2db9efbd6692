/*
 * Tests the IDoc field accessors on files that hold one IDoc: reading and writing control, data,
 * status and status-segment fields by row and by name, the column maps of each release, and what
 * short lines, zero bytes and missing status buffers do to the results. One row number space
 * covers all four record kinds: control rows 0-36, data 37-45, status 46-70 and segment 71-103, as
 * the name lookups below show. Every test loads its lines through the Loaded fixture and checks
 * positions against IDocFieldLayout, where index 3 holds the release-4 layout. A field that a
 * release does not lay out reads as nullopt and is never written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/tests/idoc_test_files.h"

namespace {

using idoc_test::Control3;
using idoc_test::Control40;
using idoc_test::Data3;
using idoc_test::Data40;
using idoc_test::Lines;
using idoc_test::StreamOf;

// An IDoc loaded from a one-IDoc file, with its first data record read.
struct Loaded {
  // A lone control line gets a single CR LF; a control line and a data line are joined with CR LF.
  // Because the file holds one IDoc, its first data record is also its last.
  explicit Loaded(const std::string& control, const std::string& data = "")
      : file(StreamOf(data.empty() ? control + "\r\n" : Lines({control, data}, "\r\n"))) {
    EXPECT_EQ(idoc.Load(file.get()), kIDocDone);
    if (!data.empty()) {
      EXPECT_EQ(idoc.FirstDataRecord(), kIDocLastDataRecord);
    }
  }
  // file is declared before idoc, so idoc is destroyed first and the stream outlives it.
  idoc_test::FilePtr file;
  IDoc idoc;
};

// Each case sets one release-4 control field and checks the stored bytes. The value is cut to the
// field's byte width without splitting a multi-byte character, and the rest is padded with blanks;
// for example, DOCREL is 4 wide, so "7" becomes "7" followed by three blanks.
TEST(IDocFields, SetFieldBlanksTheFieldAndCutsTheValueToItsWidth) {
  constexpr struct {
    const char* field;
    const char* value;
    const char* stored;
  } kCases[] = {
      {"MANDT", "12345", "123"},
      {"DOCREL", "7", "7   "},
      {"DOCREL", "", "    "},
      {"MANDT", "a\xC3\xA4", "a\xC3\xA4"},  // a and a two-byte character: exactly 3 bytes
      {"MANDT", "aa\xC3\xA4", "aa "},       // the character would be cut: it goes whole
      {"MANDT", "\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"STATUS", "\xF0\x9F\x98\x80", "  "},  // a 4-byte character does not fit 2 bytes
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " := " + c.value);
    Loaded l(Control40(1));
    const std::string before(l.idoc.control);
    std::int16_t row = IDoc::ControlFieldIndex(c.field);
    ASSERT_EQ(l.idoc.SetControlField(row, c.value), kIDocDone);
    EXPECT_EQ(l.idoc.GetControlField(row), c.stored);
    // Nothing but the field changed.
    std::string after(l.idoc.control);
    // Putting the field's old bytes back must restore the whole record, which shows that no byte
    // outside the field's position and width changed.
    int at = IDocFieldLayout[row].position[3];
    int width = IDocFieldLayout[row].width[3];
    after.replace(at, width, before.substr(at, width));
    EXPECT_EQ(after, before);
  }
}

// GetControlField and GetField read any row of a loaded kind, while each typed setter refuses rows
// outside its own kind with kIDocBadRow. Status and segment rows read as nullopt and write
// kIDocNoRecordBuffer until BuildStatusRecord or BuildStatusSegment has run.
TEST(IDocFields, RangesOfTheFamiliesAndTheirFailures) {
  Loaded l(Control40(1), Data40(1, 42, "sdata"));
  IDoc& idoc = l.idoc;
  // Row 40 is the data field SEGNUM, which the fixture sets to 42.
  EXPECT_EQ(idoc.GetControlField(40), "000042") << "GetControlField takes any row";
  EXPECT_EQ(idoc.GetDataField(2), std::nullopt);
  EXPECT_EQ(idoc.GetDataField(40), "000042");
  // SEGNAM is 30 wide in release 4, so it holds E1FIXTURE followed by 21 blanks.
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNAM"), "E1FIXTURE" + std::string(21, ' '));
  // Names are looked up within one kind and are case-sensitive, so the data name SEGNAM and the
  // lower-case docnum both miss.
  EXPECT_EQ(idoc.GetControlFieldByName("SEGNAM"), std::nullopt);
  EXPECT_EQ(idoc.GetControlFieldByName("docnum"), std::nullopt);
  EXPECT_EQ(idoc.GetField(104), std::nullopt);
  EXPECT_EQ(idoc.GetField(-1), std::nullopt);

  // A null value gives kIDocMissingArgument, even for a valid control row.
  EXPECT_EQ(idoc.SetField(2, nullptr), kIDocMissingArgument);
  EXPECT_EQ(idoc.SetField(104, "x"), kIDocBadRow);
  EXPECT_EQ(idoc.SetField(-1, "x"), kIDocBadRow);
  // Row 40 is a data row, row 2 a control row and row 46 a status row, so every one of these
  // setters is outside its own range.
  EXPECT_EQ(idoc.SetControlField(40, "x"), kIDocBadRow);
  EXPECT_EQ(idoc.SetDataField(2, "x"), kIDocBadRow);
  EXPECT_EQ(idoc.SetStatusField(2, "x"), kIDocBadRow);
  EXPECT_EQ(idoc.SetStatusSegmentField(46, "x"), kIDocBadRow);

  // The status record and segment have not been built.
  EXPECT_EQ(idoc.SetStatusField(46, "x"), kIDocNoRecordBuffer);
  EXPECT_EQ(idoc.SetStatusSegmentField(103, "x"), kIDocNoRecordBuffer);
  EXPECT_EQ(idoc.GetStatusField(46), std::nullopt);
  EXPECT_EQ(idoc.GetStatusSegmentFieldByName("STAMNO"), std::nullopt);
  // HasField only asks whether the release lays out the row, so it answers 1 even though the
  // status buffer does not exist yet.
  EXPECT_EQ(idoc.HasField(46), 1) << "HasField looks at no buffer";

  // The first row past each kind's range has no name in that kind's table, so the lookup gives
  // nullptr.
  EXPECT_STREQ(IDoc::ControlFieldName(36), "EXPRSS");
  EXPECT_EQ(IDoc::ControlFieldName(37), nullptr);
  EXPECT_STREQ(IDoc::DataFieldName(37), "TABNAM");
  EXPECT_EQ(IDoc::DataFieldName(46), nullptr);
  EXPECT_STREQ(IDoc::StatusFieldName(70), "STAMNO");
  EXPECT_EQ(IDoc::StatusFieldName(71), nullptr);
  EXPECT_STREQ(IDoc::StatusSegmentFieldName(71), "DTABNAM");
  EXPECT_EQ(IDoc::StatusSegmentFieldName(104), nullptr);
}

// Release 4 has no DOCTYP. Reads give nullopt and HasField gives 0, while a write returns
// kIDocDone and leaves the record unchanged byte for byte.
TEST(IDocFields, FieldsTheReleaseLacksAreAbsent) {
  Loaded l(Control40(1), Data40(1, 1, "x"));
  const std::string control(l.idoc.control);
  const std::int16_t doctyp = IDoc::ControlFieldIndex("DOCTYP");
  EXPECT_EQ(l.idoc.HasField(doctyp), 0);
  EXPECT_EQ(l.idoc.GetControlField(doctyp), std::nullopt);
  EXPECT_EQ(l.idoc.SetControlField(doctyp, "SYSTAT01"), kIDocDone);
  EXPECT_EQ(std::string(l.idoc.control), control) << "nothing is written";
  // These data names exist as rows but are not laid out in release 4, so they read as nullopt.
  EXPECT_EQ(l.idoc.GetDataFieldByName("TABNAM"), std::nullopt);
  EXPECT_EQ(l.idoc.GetDataFieldByName("DTINT2"), std::nullopt);
}

TEST(IDocFields, Release2FieldsBehindItsEndReadEmptyUntilSet) {
  // An EDI_DC line of exactly 403 characters is release 2, versionIndex 1.
  Loaded l(Control3(1, 403), Data3(1, 1, "x"));
  ASSERT_EQ(l.idoc.versionIndex, 1);
  // Release 2 lays out rows 28-36 as release 3 does, but its text stops after ARCKEY at 403
  // characters. These fields therefore exist (HasField 1) yet read empty.
  for (int row = 28; row <= 36; ++row) {
    EXPECT_EQ(l.idoc.HasField(row), 1);
    EXPECT_EQ(l.idoc.GetControlField(row), "") << IDoc::ControlFieldName(row);
  }
  const std::int16_t serial = IDoc::ControlFieldIndex("SERIAL");
  ASSERT_EQ(l.idoc.SetControlField(serial, "0000000000000009"), kIDocDone);
  // The write lands behind the text's end, and the read-back is SERIAL's full 20 characters with
  // blank padding.
  EXPECT_EQ(l.idoc.GetControlField(serial), "0000000000000009    ");
  // The record's text still ends after 403 characters: the copy and the text leave it out.
  EXPECT_EQ(std::strlen(l.idoc.control), 403u);
  char copy[1100];
  // The '#' fill shows exactly where the copy stopped.
  std::memset(copy, '#', sizeof copy);
  ASSERT_EQ(l.idoc.CopyControlRecord(copy), kIDocDone);
  // Index 402 is the last of the 403 bytes copied; index 403 still holds '#', so the control copy
  // writes no terminating zero.
  EXPECT_EQ(copy[402], ' ');
  EXPECT_EQ(copy[403], '#') << "exactly 403 bytes copied";
  std::memset(copy, '#', sizeof copy);
  ASSERT_EQ(l.idoc.CopyDataRecord(copy), kIDocDone);
  // This release's data record is 1055 characters long, so the data copy writes 1056 bytes, the
  // zero included.
  EXPECT_EQ(copy[1055], '\0') << "the data copy takes the terminating zero along";
  EXPECT_EQ(copy[1056], '#');
}

TEST(IDocFields, AShortLineGivesTheCharactersItHas) {
  // The control line ends 6 characters into SERIAL, the data line inside SDATA.
  Loaded l(Control40(1, 510), Data40(1, 1, "abcdef").substr(0, 66));
  // SERIAL starts at 504, so a 510-character line holds 6 of its 20 characters. SDATA starts at 63
  // in the data line, so a 66-character line leaves "abc". ARCKEY lies wholly before the cut and
  // comes back whole.
  EXPECT_EQ(l.idoc.GetControlFieldByName("SERIAL"), std::string(6, ' '));
  EXPECT_EQ(l.idoc.GetDataFieldByName("SDATA"), "abc");
  EXPECT_EQ(l.idoc.GetControlFieldByName("ARCKEY"), std::string(70, ' '));
}

TEST(IDocFields, ViewsAndNameLookupsGiveWhatTheCopiesGive) {
  using GetByName = std::optional<std::string> (IDoc::*)(const char*) const;
  // kByName is indexed by IDocRecordKind, so its entries must stand in the order of the kind
  // values: control, data, status, status segment.
  constexpr GetByName kByName[] = {&IDoc::GetControlFieldByName, &IDoc::GetDataFieldByName,
                                   &IDoc::GetStatusFieldByName, &IDoc::GetStatusSegmentFieldByName};
  // For every release, with and without built status buffers, and for rows from -1 through one
  // past the last, views must equal copies and by-name lookups must equal by-row ones.
  for (int release : {2, 3, 4}) {
    for (bool built : {false, true}) {
      SCOPED_TRACE("release " + std::to_string(release) + (built ? ", status built" : ""));
      // Lines cut inside a field, so that fields lie wholly and partly behind their ends.
      Loaded l(release == 4 ? Control40(7, 300) : Control3(7, release == 2 ? 403 : 300),
               (release == 4 ? Data40(7, 3, "sdata") : Data3(7, 3, "sdata")).substr(0, 66));
      if (built) {
        ASSERT_EQ(l.idoc.BuildStatusRecord(12, "sent"), kIDocDone);
        // Release 2 has no status segment, so BuildStatusSegment is only called for releases 3 and
        // 4.
        if (release > 2) {
          ASSERT_EQ(l.idoc.BuildStatusSegment(3, "USER", 12, "sent"), kIDocDone);
        }
      }
      for (int row = -1; row <= kIDocLayoutRows; ++row) {
        SCOPED_TRACE(row);
        const std::optional<std::string_view> view = l.idoc.FieldView(row);
        const std::optional<std::string> copy = l.idoc.GetField(row);
        EXPECT_EQ(view, copy);
        // Rows -1 and kIDocLayoutRows have no name, so only the view against copy check applies to
        // them.
        if (row < 0 || row >= kIDocLayoutRows) continue;
        const IDocRecordKind kind = IDocKindOfRow(row);
        const char* name = IDocFieldLayout[row].name;
        EXPECT_EQ(l.idoc.FieldViewByName(kind, name), view);
        EXPECT_EQ((l.idoc.*kByName[kind])(name), l.idoc.GetField(row));
      }
    }
  }
  Loaded l(Control40(1));
  EXPECT_EQ(l.idoc.FieldViewByName(kIDocControlKind, "DOCNUM"), "0000000000000001");
  EXPECT_EQ(l.idoc.FieldViewByName(kIDocControlKind, "SEGNAM"), std::nullopt);
  // A null name gives nullopt.
  EXPECT_EQ(l.idoc.FieldViewByName(kIDocDataKind, nullptr), std::nullopt);
}

TEST(IDocFields, AZeroByteInAFieldEndsItsValue) {
  // Fields of each width class, the zero at the field's first byte, inside it, at its last
  // byte, and just behind it (which does not shorten it).
  constexpr struct {
    bool data;
    const char* field;
    int zero_at;  // offset in the field
    // The expected value length: the zero's offset when it falls inside the field, otherwise the
    // field's width.
    std::size_t length;
  } kCases[] = {
      {false, "DIRECT", 0, 0},    {false, "DIRECT", 1, 1},     {false, "MANDT", 2, 2},
      {false, "DOCNUM", 8, 8},    {false, "DOCNUM", 15, 15},   {false, "DOCNUM", 16, 16},
      {false, "IDOCTYP", 29, 29}, {false, "RCVLAD", 0, 0},     {false, "RCVLAD", 33, 33},
      {false, "RCVLAD", 69, 69},  {false, "RCVLAD", 70, 70},   {true, "SDATA", 0, 0},
      {true, "SDATA", 31, 31},    {true, "SDATA", 32, 32},     {true, "SDATA", 500, 500},
      {true, "SDATA", 999, 999},  {true, "SDATA", 1000, 1000}, {true, "HLEVEL", 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " zero at " + std::to_string(c.zero_at));
    // SDATA is filled with 1000 x's so that every byte of the field holds data before the zero is
    // planted.
    Loaded l(Control40(1), Data40(1, 1, std::string(1000, 'x')));
    const int row = c.data ? IDoc::DataFieldIndex(c.field) : IDoc::ControlFieldIndex(c.field);
    ASSERT_GE(row, 0);
    char* record = c.data ? l.idoc.data : l.idoc.control;
    // The zero goes straight into the record buffer at the field's release-4 start plus zero_at. A
    // zero at the width, for example DOCNUM at 16, lies in the next field and leaves all 16
    // characters.
    record[IDocFieldLayout[row].position[3] + c.zero_at] = '\0';
    ASSERT_TRUE(l.idoc.FieldView(row).has_value());
    EXPECT_EQ(l.idoc.FieldView(row)->size(), c.length);
    EXPECT_EQ(l.idoc.GetField(row)->size(), c.length);
  }
}

// ControlColumn and DataColumn map a column of a release's structure to a field name and width.
// Control records have 28 columns in release 2, 37 in release 3 and 36 in release 4; data records
// have 9 in release 3 and 7 in release 4. Any other column, -1 included, gives nullptr.
TEST(IDocFields, ColumnsOfEachRelease) {
  constexpr struct {
    int release;
    bool data;
    int column;
    const char* name;
    int width;
  } kCases[] = {
      {4, false, 0, "TABNAM", 10},  {4, false, 5, "DIRECT", 1}, {4, false, 9, "IDOCTYP", 30},
      {4, false, 35, "SERIAL", 20}, {4, false, 36, nullptr, 0}, {3, false, 5, "DOCTYP", 8},
      {3, false, 36, "EXPRSS", 1},  {3, false, 37, nullptr, 0}, {2, false, 27, "ARCKEY", 70},
      {2, false, 28, nullptr, 0},   {4, true, 0, "SEGNAM", 30}, {4, true, 6, "SDATA", 1000},
      {4, true, 7, nullptr, 0},     {3, true, 4, "SEGNAM", 10}, {3, true, 8, "SDATA", 1000},
      {3, true, 9, nullptr, 0},     {4, false, -1, nullptr, 0}, {4, false, 38, nullptr, 0},
      {4, true, 10, nullptr, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.release) + (c.data ? " data " : " control ") +
                 std::to_string(c.column));
    // A 403-character EDI_DC line loads as release 2 and a 464-character one as release 3.
    Loaded l(c.release == 4 ? Control40(1) : Control3(1, c.release == 2 ? 403 : 464));
    int width = -99;
    const char* name =
        c.data ? l.idoc.DataColumn(c.column, &width) : l.idoc.ControlColumn(c.column, &width);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(width, -99) << "the width is left alone";
    } else {
      EXPECT_STREQ(name, c.name);
      EXPECT_EQ(width, c.width);
    }
  }
}

// With a versionIndex outside the range of the tables, reads give nullopt, nullptr or 0, and
// writes and copies give kIDocNotControlRecord.
TEST(IDocFields, NoReleaseNeverIndexesATable) {
  for (std::int16_t index : {-1, -3, 4, 7, 32767}) {
    SCOPED_TRACE(index);
    IDoc idoc;
    idoc.versionIndex = index;
    char buffer[1100] = {};
    int width = -99;
    EXPECT_EQ(idoc.GetField(0), std::nullopt);
    EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), std::nullopt);
    EXPECT_EQ(idoc.HasField(0), 0);
    EXPECT_EQ(idoc.SetField(0, "x"), kIDocNotControlRecord);
    EXPECT_EQ(idoc.CopyControlRecord(buffer), kIDocNotControlRecord);
    EXPECT_EQ(idoc.CopyDataRecord(buffer), kIDocNotControlRecord);
    // A null target still gives kIDocMissingArgument, so the argument is checked before the
    // release.
    EXPECT_EQ(idoc.CopyControlRecord(nullptr), kIDocMissingArgument);
    EXPECT_EQ(idoc.ControlColumn(0, &width), nullptr);
    EXPECT_EQ(idoc.DataColumn(0, &width), nullptr);
    // width keeps -99 because neither failed column call writes it.
    EXPECT_EQ(width, -99);
    EXPECT_EQ(idoc.FirstDataRecord(), kIDocNoDataRecord);
  }
}

}  // namespace
