/*
 * Checks the static layout tables against the shared EDI record tables. Each IDocFieldLayout row
 * holds, for each release index, a field's position and width, with position -1 when that release
 * lacks the field; index 0 holds no fields and indexes 1-3 are releases 2-4. The helpers recompute
 * positions as running sums of the table widths, check that present fields follow each other
 * without gaps up to their record's length, and check that the column maps list each table's
 * fields in record order. A last test checks that each name is found only within its own kind's
 * rows.
 */
#include "idoc_client_nw/idoc_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_server/idoc_records.h"

namespace {

// Indexes into the per-release position, width, length, name and column arrays; index 0 stands for
// no release.
constexpr int kRelease2 = 1;
constexpr int kRelease3 = 2;
constexpr int kRelease4 = 3;

// The layout rows of one record kind must place every field of the shared table at the running
// sum of the widths before it, and the fields the table lacks must be absent.
void ExpectRunningSums(const IdocFieldDef* table, IDocRecordKind kind, int index) {
  std::set<int> seen;
  int position = 0;
  // The walk stops at the entry with an empty name. For example, widths 10, 4 and 4 give positions
  // 0, 10 and 14.
  for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
    SCOPED_TRACE(f->name);
    int row = IDocFindRow(kind, f->name);
    // A fatal assertion in this void helper returns only from the helper; the calling test goes
    // on.
    ASSERT_GE(row, 0);
    EXPECT_EQ(IDocFieldLayout[row].position[index], position);
    EXPECT_EQ(IDocFieldLayout[row].width[index], f->length);
    seen.insert(row);
    position += f->length;
  }
  // Every row of the kind that the table did not name must be marked absent with position -1 for
  // this release.
  for (int row = IDocFirstRow(kind); row <= IDocLastRow(kind); ++row) {
    if (seen.count(row) == 0) {
      EXPECT_EQ(IDocFieldLayout[row].position[index], -1) << IDocFieldLayout[row].name;
    }
  }
}

TEST(IDocLayout, ControlAndDataRowsEqualTheRunningSumsOfTheRecordTables) {
  {
    SCOPED_TRACE("EDI_DC, release 3");
    ExpectRunningSums(EdiDcFields, kIDocControlKind, kRelease3);
  }
  {
    SCOPED_TRACE("EDI_DC40, release 4");
    ExpectRunningSums(EdiDc40Fields, kIDocControlKind, kRelease4);
  }
  {
    SCOPED_TRACE("EDI_DD, release 3");
    ExpectRunningSums(EdiDdFields, kIDocDataKind, kRelease3);
  }
  {
    SCOPED_TRACE("EDI_DD40, release 4");
    ExpectRunningSums(EdiDd40Fields, kIDocDataKind, kRelease4);
  }
  // Release 2 places the fields of rows 0-70 as release 3 does.
  for (int row = 0; row <= kIDocLastStatusRow; ++row) {
    // Release 2 shares release 3's positions and widths for every control, data and status row;
    // where its control record ends is set by its length, checked below.
    EXPECT_EQ(IDocFieldLayout[row].position[kRelease2], IDocFieldLayout[row].position[kRelease3]);
    EXPECT_EQ(IDocFieldLayout[row].width[kRelease2], IDocFieldLayout[row].width[kRelease3]);
  }
}

// The present fields of a kind, sorted by position, follow each other without gaps from 0 to
// `end`.
void ExpectContiguous(IDocRecordKind kind, int index, int end) {
  // The pairs sort by position, so the loop below visits fields in record order.
  std::set<std::pair<int, int>> fields;
  for (int row = IDocFirstRow(kind); row <= IDocLastRow(kind); ++row) {
    if (IDocFieldLayout[row].position[index] >= 0) {
      fields.insert({IDocFieldLayout[row].position[index], IDocFieldLayout[row].width[index]});
    }
  }
  int at = 0;
  for (const auto& [position, width] : fields) {
    // Each field must start where the previous one ended; at finishes at the summed length.
    EXPECT_EQ(position, at);
    at = position + width;
  }
  EXPECT_EQ(at, end);
}

TEST(IDocLayout, StatusRecordsAndSegmentsAreGaplessUpToTheirLengths) {
  // Status fields sum to 382 bytes in releases 2 and 3 and 562 in release 4; segment fields sum to
  // 609 and 643.
  ExpectContiguous(kIDocStatusKind, kRelease2, 382);
  ExpectContiguous(kIDocStatusKind, kRelease3, 382);
  ExpectContiguous(kIDocStatusKind, kRelease4, 562);
  ExpectContiguous(kIDocStatusSegmentKind, kRelease3, 609);
  ExpectContiguous(kIDocStatusSegmentKind, kRelease4, 643);
  for (int row = kIDocFirstSegmentRow; row <= kIDocLastSegmentRow; ++row) {
    // Release 2 marks every status segment row absent.
    EXPECT_EQ(IDocFieldLayout[row].position[kRelease2], -1) << "release 2 has no status segment";
  }
  EXPECT_EQ(IDocRecordKinds[kIDocStatusKind].length[kRelease4], 562);
  // The segment record lengths, 1056 and 1064, exceed the summed field widths checked above.
  EXPECT_EQ(IDocRecordKinds[kIDocStatusSegmentKind].length[kRelease3], 1056);
  EXPECT_EQ(IDocRecordKinds[kIDocStatusSegmentKind].length[kRelease4], 1064);
  // The release-2 control record ends with ARCKEY.
  EXPECT_EQ(IDocFieldLayout[27].position[kRelease2] + IDocFieldLayout[27].width[kRelease2],
            IDocRecordKinds[kIDocControlKind].length[kRelease2]);
}

TEST(IDocLayout, IndexZeroIsAReleaseWithoutFields) {
  // Index 0 carries zero positions and widths, zero lengths, empty names and -1 columns in every
  // table.
  for (const IDocFieldLayoutRow& row : IDocFieldLayout) {
    EXPECT_EQ(row.position[0], 0);
    EXPECT_EQ(row.width[0], 0);
  }
  for (const IDocRecordKindRow& kind : IDocRecordKinds) {
    EXPECT_EQ(kind.length[0], 0);
    EXPECT_STREQ(kind.name[0], "");
  }
  for (int c = 0; c < kIDocControlColumns; ++c) EXPECT_EQ(IDocControlColumns[0][c], -1);
  for (int c = 0; c < kIDocDataColumns; ++c) EXPECT_EQ(IDocDataColumns[0][c], -1);
}

// Column c of a release's structure names the fields of the shared table in its order.
void ExpectColumns(const std::int16_t* columns, int count, int index, const IdocFieldDef* table,
                   std::size_t table_rows) {
  // The first table_rows columns must name the table's fields in order with their widths; any
  // column past them must be -1.
  for (int c = 0; c < count; ++c) {
    SCOPED_TRACE(c);
    if (static_cast<std::size_t>(c) < table_rows) {
      ASSERT_GE(columns[c], 0);
      EXPECT_STREQ(IDocFieldLayout[columns[c]].name, table[c].name);
      EXPECT_EQ(IDocFieldLayout[columns[c]].width[index], table[c].length);
    } else {
      EXPECT_EQ(columns[c], -1);
    }
  }
}

TEST(IDocLayout, ColumnMapsFollowTheRecordOrderOfEachRelease) {
  ExpectColumns(IDocControlColumns[kRelease4], kIDocControlColumns, kRelease4, EdiDc40Fields,
                kEdiDc40FieldCount);
  ExpectColumns(IDocControlColumns[kRelease3], kIDocControlColumns, kRelease3, EdiDcFields,
                kEdiDcFieldCount);
  // Release 2 control uses only the first 28 entries of EdiDcFields, ending at ARCKEY.
  ExpectColumns(IDocControlColumns[kRelease2], kIDocControlColumns, kRelease2, EdiDcFields, 28);
  ExpectColumns(IDocDataColumns[kRelease4], kIDocDataColumns, kRelease4, EdiDd40Fields,
                kEdiDd40FieldCount);
  ExpectColumns(IDocDataColumns[kRelease3], kIDocDataColumns, kRelease3, EdiDdFields,
                kEdiDdFieldCount);
  // Release 2 data uses the whole release-3 data table.
  ExpectColumns(IDocDataColumns[kRelease2], kIDocDataColumns, kRelease2, EdiDdFields,
                kEdiDdFieldCount);
}

TEST(IDocLayout, EveryNameFindsItsOwnRowWithinItsRangeOnly) {
  // Every name is at most 7 characters long and must lead back to its own row within its own kind.
  for (int row = 0; row < kIDocLayoutRows; ++row) {
    SCOPED_TRACE(row);
    const char* name = IDocFieldLayout[row].name;
    EXPECT_LE(std::strlen(name), 7u);
    EXPECT_EQ(IDocFindRow(IDocKindOfRow(row), name), row);
  }
  constexpr struct {
    IDocRecordKind kind;
    const char* name;
  } kMisses[] = {
      {kIDocControlKind, "tabnam"},   {kIDocControlKind, "TABNAM "}, {kIDocControlKind, ""},
      {kIDocControlKind, "SEGNUM"},   {kIDocDataKind, "DOCTYP"},     {kIDocDataKind, "SDATA1"},
      {kIDocStatusKind, "DTABNAM"},   {kIDocStatusSegmentKind, "X"}, {kIDocDataKind, "SDATAXXX"},
      {kIDocControlKind, "TABNAMXX"},
  };
  for (const auto& miss : kMisses) {
    EXPECT_EQ(IDocFindRow(miss.kind, miss.name), -1) << miss.name;
  }
  // The value 4 lies past the four kinds and finds nothing.
  EXPECT_EQ(IDocFindRow(static_cast<IDocRecordKind>(4), "TABNAM"), -1) << "no such kind";
  // The IDoc index helpers give kIDocBadRow for a miss or a null name. On a hit they give the row
  // number over all kinds, for example data SEGNUM 40, status STAMNO 70 and segment TABNAM 79.
  EXPECT_EQ(IDoc::ControlFieldIndex("tabnam"), kIDocBadRow);
  EXPECT_EQ(IDoc::ControlFieldIndex(nullptr), kIDocBadRow);
  EXPECT_EQ(IDoc::DataFieldIndex("SEGNUM"), 40);
  EXPECT_EQ(IDoc::StatusFieldIndex("STAMNO"), 70);
  EXPECT_EQ(IDoc::StatusSegmentFieldIndex("TABNAM"), 79);
}

TEST(IDocLayout, SearchKeyIsTheRelease2ControlName) {
  // The record names for releases 2 and 4 must be exactly the keys kControlKey and kControlKey40.
  EXPECT_STREQ(IDocRecordKinds[kIDocControlKind].name[kRelease2], kControlKey);
  EXPECT_STREQ(IDocRecordKinds[kIDocControlKind].name[kRelease4], kControlKey40);
}

}  // namespace
