/*
 * Checks the four field tables for release-4 and release-3 control and data records: each ends
 * with an all-zero row, field lengths add up to the declared record width, and named fields sit at
 * the expected byte offsets with the expected width and RFC type. Find turns a field name into an
 * offset by summing the lengths of the rows before it. A last test confirms that each release-4
 * field name also appears in the release-3 table of the same kind.
 */
#include "idoc_server/idoc_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Pairs each table with its expected row count and total record width, so one loop can check all
// four tables.
struct Table {
  const char* name;
  const IdocFieldDef* rows;
  std::size_t count;
  std::size_t width;
};

const Table kTables[] = {
    {"EdiDc40Fields", EdiDc40Fields, kEdiDc40FieldCount, kEdiDc40Width},
    {"EdiDd40Fields", EdiDd40Fields, kEdiDd40FieldCount, kEdiDd40Width},
    {"EdiDcFields", EdiDcFields, kEdiDcFieldCount, kEdiDcWidth},
    {"EdiDdFields", EdiDdFields, kEdiDdFieldCount, kEdiDdWidth},
};

// Walks a table as the writers do: up to the first row with an empty name.
const IdocFieldDef* Find(const IdocFieldDef* rows, const char* name, std::size_t* position) {
  // The offset is the sum of the lengths of the rows before the match; SEGNAM is the first row of
  // EdiDd40Fields, so its offset is 0.
  std::size_t pos = 0;
  // The walk depends on the terminating row, which the first test checks for in every table.
  for (const IdocFieldDef* r = rows; r->name[0] != '\0'; ++r) {
    if (std::strcmp(r->name, name) == 0) {
      if (position != nullptr) *position = pos;
      return r;
    }
    pos += static_cast<std::size_t>(r->length);
  }
  // A missing name gives nullptr; the callers either assert against it or use it as a presence
  // test.
  return nullptr;
}

TEST(IdocRecords, WidthsSumToRecordLengthsAndTablesEndWithZeroRow) {
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.name);
    std::size_t rows = 0;
    std::size_t sum = 0;
    for (const IdocFieldDef* r = t.rows; r->name[0] != '\0'; ++r) {
      ++rows;
      sum += static_cast<std::size_t>(r->length);
      // Every field must have no decimals, a name of at most 7 characters, which leaves room for a
      // terminator in the 8-byte name, and a positive length.
      EXPECT_EQ(r->decimals, 0);
      EXPECT_LE(std::strlen(r->name), 7u);
      EXPECT_GT(r->length, 0);
    }
    EXPECT_EQ(rows, t.count);
    EXPECT_LE(rows, 37u);
    EXPECT_EQ(sum, t.width);
    // The row at index count is the terminator; all 8 name bytes are compared, so the name must be
    // fully zeroed, not only start with NUL.
    const IdocFieldDef& end = t.rows[t.count];
    EXPECT_EQ(std::string(end.name, sizeof end.name), std::string(8, '\0'));
    EXPECT_EQ(end.rfcType, 0);
    EXPECT_EQ(end.length, 0);
    EXPECT_EQ(end.decimals, 0);
  }
}

TEST(IdocRecords, FieldPositionsAndWidths) {
  constexpr struct {
    const char* table;
    const IdocFieldDef* rows;
    const char* field;
    std::size_t position;
    int width;
    int type;
  } kCases[] = {
      {"DC40", EdiDc40Fields, "DOCNUM", kDocnumPosEdiDc40, 16, kRfcTypeChar},
      {"DD40", EdiDd40Fields, "DOCNUM", kDocnumPosEdiDd40, 16, kRfcTypeChar},
      {"DC", EdiDcFields, "DOCNUM", kDocnumPosEdiDc, 16, kRfcTypeChar},
      {"DD", EdiDdFields, "DOCNUM", kDocnumPosEdiDd, 16, kRfcTypeChar},
      {"DC40", EdiDc40Fields, "IDOCTYP", 39, 30, kRfcTypeChar},
      {"DC40", EdiDc40Fields, "CIMTYP", 69, 30, kRfcTypeChar},
      {"DC40", EdiDc40Fields, "MESTYP", 99, 30, kRfcTypeChar},
      {"DC", EdiDcFields, "IDOCTYP", 423, 8, kRfcTypeChar},
      {"DC", EdiDcFields, "CIMTYP", 431, 8, kRfcTypeChar},
      {"DC", EdiDcFields, "MESTYP", 417, 6, kRfcTypeChar},
      {"DD40", EdiDd40Fields, "SEGNAM", 0, 30, kRfcTypeChar},
      {"DD", EdiDdFields, "SEGNAM", 35, 10, kRfcTypeChar},
      {"DD40", EdiDd40Fields, "PSGNUM", 55, 6, kRfcTypeNum},
      {"DD", EdiDdFields, "PSGNUM", 45, 6, kRfcTypeChar},
      {"DC40", EdiDc40Fields, "CREDAT", 378, 8, kRfcTypeDate},
      {"DC40", EdiDc40Fields, "CRETIM", 386, 6, kRfcTypeTime},
      {"DC40", EdiDc40Fields, "SERIAL", 504, 20, kRfcTypeChar},
      {"DC", EdiDcFields, "ARCKEY", 333, 70, kRfcTypeChar},  // ends release 2 at 403
      {"DC", EdiDcFields, "CREDAT", kEdiDc2Width, 8, kRfcTypeDate},
      {"DC", EdiDcFields, "EXPRSS", 463, 1, kRfcTypeChar},
      {"DD40", EdiDd40Fields, "SDATA", 63, 1000, kRfcTypeChar},
      {"DD", EdiDdFields, "SDATA", 55, 1000, kRfcTypeChar},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.field);
    std::size_t pos = 0;
    const IdocFieldDef* row = Find(c.rows, c.field, &pos);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(pos, c.position);
    EXPECT_EQ(row->length, c.width);
    EXPECT_EQ(row->rfcType, c.type);
  }
  // ARCKEY at 333 with width 70 ends at 403, the release-2 width, and CREDAT starts exactly there.
  EXPECT_EQ(333u + 70u, kEdiDc2Width);
}

// Only one direction is checked, so a release-3 table may hold fields that release 4 lacks.
TEST(IdocRecords, EveryRelease4FieldExistsInRelease3TableOfSameKind) {
  constexpr struct {
    const IdocFieldDef* r4;
    const IdocFieldDef* r3;
  } kPairs[] = {{EdiDc40Fields, EdiDcFields}, {EdiDd40Fields, EdiDdFields}};
  for (const auto& p : kPairs) {
    for (const IdocFieldDef* r = p.r4; r->name[0] != '\0'; ++r) {
      // No position is needed here, only whether the name exists.
      EXPECT_NE(Find(p.r3, r->name, nullptr), nullptr) << r->name;
    }
  }
}

}  // namespace
