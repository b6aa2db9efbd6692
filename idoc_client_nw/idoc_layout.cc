/*
 * Defines the tables declared in idoc_layout.h: where each field of the control record, data
 * record, status record and status segment lies in each release, the length and name of each
 * record kind, and which layout row fills each column of the control and data structures.
 * Compile-time checks tie the field extents and record lengths to the shared record tables. For
 * each record kind, the compiler also builds a name table: it searches for a multiplier that puts
 * every field name of that kind's range into a slot of its own, so IDocFindRow can find a row with
 * one multiplication and one comparison.
 */
#include "idoc_client_nw/idoc_layout.h"

#include <cstdint>

#include "idoc_server/idoc_records.h"

namespace {

constexpr std::int16_t kAbsent = -1;

// A field that releases 2 and 3 place alike (rows 0-70).
constexpr IDocFieldLayoutRow Rel23(int pos3, int width3, int pos4, int width4, const char* name) {
  // Index 0 is the empty release, with position 0 and width 0. Indexes 1 and 2 (releases 2 and 3)
  // share pos3 and width3, and index 3 takes pos4 and width4. For example, Rel23(35, 8, kNo, 0,
  // "DOCTYP") gives positions {0, 35, 35, -1} and widths {0, 8, 8, 0}.
  return {{0, static_cast<std::int16_t>(pos3), static_cast<std::int16_t>(pos3),
           static_cast<std::int16_t>(pos4)},
          {0, static_cast<std::int16_t>(width3), static_cast<std::int16_t>(width3),
           static_cast<std::int16_t>(width4)},
          name};
}

// A status segment field: release 2 has no status segment.
constexpr IDocFieldLayoutRow Seg(int pos3, int width3, int pos4, int width4, const char* name) {
  // Index 1 gets kAbsent and width 0 here, so every status segment field reads as absent in
  // release 2.
  return {{0, kAbsent, static_cast<std::int16_t>(pos3), static_cast<std::int16_t>(pos4)},
          {0, 0, static_cast<std::int16_t>(width3), static_cast<std::int16_t>(width4)},
          name};
}

constexpr int kNo = kAbsent;  // position of a field the release lacks (its width is then 0)

}  // namespace

// The row numbers are fixed by the ranges in the header and are used by IDocControlColumns,
// IDocDataColumns and kIDocDataSegnumRow (row 40, SEGNUM). Inserting a row would shift every
// number after it.
constexpr IDocFieldLayoutRow IDocFieldLayout[kIDocLayoutRows] = {
    // Control record, in the field order of the release-3 record.
    Rel23(0, 10, 0, 10, "TABNAM"),  // 0
    Rel23(10, 3, 10, 3, "MANDT"), Rel23(13, 16, 13, 16, "DOCNUM"), Rel23(29, 4, 29, 4, "DOCREL"),
    Rel23(33, 2, 33, 2, "STATUS"), Rel23(35, 8, kNo, 0, "DOCTYP"),  // 5
    Rel23(43, 1, 35, 1, "DIRECT"), Rel23(44, 10, 263, 10, "RCVPOR"), Rel23(54, 2, 273, 2, "RCVPRT"),
    Rel23(56, 10, 277, 10, "RCVPRN"), Rel23(66, 21, 287, 21, "RCVSAD"),  // 10
    Rel23(87, 70, 308, 70, "RCVLAD"), Rel23(157, 1, 135, 1, "STD"), Rel23(158, 6, 136, 6, "STDVRS"),
    Rel23(164, 6, 142, 6, "STDMES"), Rel23(170, 3, 129, 3, "MESCOD"),  // 15
    Rel23(173, 3, 132, 3, "MESFCT"), Rel23(176, 1, 36, 1, "OUTMOD"), Rel23(177, 1, 38, 1, "TEST"),
    Rel23(178, 10, 148, 10, "SNDPOR"), Rel23(188, 2, 158, 2, "SNDPRT"),  // 20
    Rel23(190, 10, 162, 10, "SNDPRN"), Rel23(200, 21, 172, 21, "SNDSAD"),
    Rel23(221, 70, 193, 70, "SNDLAD"), Rel23(291, 14, 392, 14, "REFINT"),
    Rel23(305, 14, 406, 14, "REFGRP"),  // 25
    Rel23(319, 14, 420, 14, "REFMES"), Rel23(333, 70, 434, 70, "ARCKEY"),
    Rel23(403, 8, 378, 8, "CREDAT"),  // release 2 ends before this field
    Rel23(411, 6, 386, 6, "CRETIM"), Rel23(417, 6, 99, 30, "MESTYP"),  // 30
    Rel23(423, 8, 39, 30, "IDOCTYP"), Rel23(431, 8, 69, 30, "CIMTYP"),
    Rel23(439, 2, 275, 2, "RCVPFC"), Rel23(441, 2, 160, 2, "SNDPFC"),
    Rel23(443, 20, 504, 20, "SERIAL"),  // 35
    Rel23(463, 1, 37, 1, "EXPRSS"),
    // Data record, in the field order of the release-3 record.
    Rel23(0, 10, kNo, 0, "TABNAM"),  // 37
    Rel23(10, 3, 30, 3, "MANDT"), Rel23(13, 16, 33, 16, "DOCNUM"),
    Rel23(29, 6, 49, 6, "SEGNUM"),  // 40
    Rel23(35, 10, 0, 30, "SEGNAM"), Rel23(45, 6, 55, 6, "PSGNUM"), Rel23(51, 2, 61, 2, "HLEVEL"),
    Rel23(53, 2, kNo, 0, "DTINT2"), Rel23(55, 1000, 63, 1000, "SDATA"),  // 45
    // Status record: EDI_DS (releases 2 and 3), EDI_DS40 (release 4).
    Rel23(0, 10, 0, 10, "TABNAM"),  // 46
    Rel23(10, 3, 10, 3, "MANDT"), Rel23(13, 16, 13, 16, "DOCNUM"), Rel23(29, 8, 29, 8, "LOGDAT"),
    Rel23(37, 6, 37, 6, "LOGTIM"),  // 50
    Rel23(43, 2, 43, 2, "STATUS"), Rel23(45, 12, 342, 12, "UNAME"), Rel23(57, 8, 354, 30, "REPID"),
    Rel23(65, 30, 384, 30, "ROUTID"), Rel23(95, 8, kNo, 0, "STACOD"),  // 55
    Rel23(103, 70, 272, 70, "STATXT"), Rel23(173, 6, 414, 6, "SEGNUM"),
    Rel23(179, 10, 420, 30, "SEGFLD"), Rel23(189, 20, 72, 50, "STAPA1"),
    Rel23(209, 20, 122, 50, "STAPA2"),  // 60
    Rel23(229, 20, 172, 50, "STAPA3"), Rel23(249, 20, 222, 50, "STAPA4"),
    Rel23(269, 14, 450, 14, "REFINT"), Rel23(283, 14, 464, 14, "REFGRP"),
    Rel23(297, 14, 478, 14, "REFMES"),  // 65
    Rel23(311, 70, 492, 70, "ARCKEY"), Rel23(381, 1, 71, 1, "STATYP"),
    Rel23(kNo, 0, 45, 3, "STAMQU"), Rel23(kNo, 0, 48, 20, "STAMID"),
    Rel23(kNo, 0, 68, 3, "STAMNO"),  // 70
    // Status segment: the data record's header fields with a leading D, then the status fields.
    Seg(0, 10, kNo, 0, "DTABNAM"),  // 71
    Seg(10, 3, 30, 3, "DMANDT"), Seg(13, 16, 33, 16, "DDOCNUM"), Seg(29, 6, 49, 6, "DSEGNUM"),
    Seg(35, 10, 0, 30, "DSEGNAM"),  // 75
    Seg(45, 6, 55, 6, "DPSGNUM"), Seg(51, 2, 61, 2, "DHLEVEL"), Seg(53, 2, kNo, 0, "DDTINT2"),
    Seg(55, 10, 63, 10, "TABNAM"), Seg(65, 3, 73, 3, "MANDT"),  // 80
    Seg(68, 16, 76, 16, "DOCNUM"), Seg(84, 8, 92, 8, "LOGDAT"), Seg(92, 6, 100, 6, "LOGTIM"),
    Seg(98, 2, 106, 2, "STATUS"), Seg(100, 12, 108, 12, "UNAME"),  // 85
    Seg(112, 40, 120, 40, "REPID"), Seg(152, 30, 160, 30, "ROUTID"), Seg(182, 8, 190, 8, "STACOD"),
    Seg(190, 70, 198, 70, "STATXT"), Seg(260, 6, 268, 6, "SEGNUM"),  // 90
    Seg(266, 30, 274, 30, "SEGFLD"), Seg(296, 50, 304, 50, "STAPA1"),
    Seg(346, 50, 354, 50, "STAPA2"), Seg(396, 50, 404, 50, "STAPA3"),
    Seg(446, 50, 454, 50, "STAPA4"),  // 95
    Seg(496, 14, 504, 14, "REFINT"), Seg(510, 14, 518, 14, "REFGRP"),
    Seg(524, 14, 532, 14, "REFMES"), Seg(538, 70, 546, 70, "ARCKEY"),
    Seg(608, 1, 616, 1, "STATYP"),  // 100
    Seg(kNo, 0, 617, 3, "STAMQU"), Seg(kNo, 0, 620, 20, "STAMID"),
    Seg(kNo, 0, 640, 3, "STAMNO"),  // 103
};

// The rows follow IDocRecordKind. The data lengths include the terminating zero: 1064 for release
// 4 is the width, 1063, plus one. The status segment has length 0 and an empty name in release 2,
// like its fields.
constexpr IDocRecordKindRow IDocRecordKinds[4] = {
    {{0, 403, 464, 524}, {"", "EDI_DC", "EDI_DC", "EDI_DC40"}},
    {{0, 1056, 1056, 1064}, {"", "EDI_DD", "EDI_DD", ""}},
    {{0, 382, 382, 562}, {"", "EDI_DS", "EDI_DS", "EDI_DS40"}},
    {{0, 0, 1056, 1064}, {"", "", "E2STATS", "E2STATS001"}},
};

// Every present field of the control and data rows must end at or before `end` in every version
// index. A field with position -1 is skipped, and index 0 (position 0, width 0) always passes. For
// example, SDATA in release 4 at 63 with width 1000 ends exactly at 1063.
constexpr bool ControlAndDataFieldsEndBy(int end) {
  for (int row = kIDocFirstControlRow; row <= kIDocLastDataRow; ++row) {
    for (int v = 0; v < kIDocVersionIndexes; ++v) {
      const IDocFieldLayoutRow& field = IDocFieldLayout[row];
      if (field.position[v] >= 0 && field.position[v] + field.width[v] > end) return false;
    }
  }
  return true;
}
// A field that reached past kIDocRecordFieldsEnd would make this check false and stop the
// compilation.
static_assert(ControlAndDataFieldsEndBy(kIDocRecordFieldsEnd));

// The record lengths are those of the shared record tables.
static_assert(IDocRecordKinds[kIDocControlKind].length[1] == kEdiDc2Width);
static_assert(IDocRecordKinds[kIDocControlKind].length[2] == kEdiDcWidth);
static_assert(IDocRecordKinds[kIDocControlKind].length[3] == kEdiDc40Width);
// This length is one more than the width, so that a copy of a full line carries its zero byte
// along.
static_assert(IDocRecordKinds[kIDocDataKind].length[2] == kEdiDdWidth + 1);
static_assert(IDocRecordKinds[kIDocDataKind].length[3] == kEdiDd40Width + 1);

// In release 4, the columns follow the fields' ascending release-4 positions. For example, column
// 5 is row 6 (DIRECT, at 35), since DOCTYP (row 5) is absent there, and column 7 is row 36
// (EXPRSS, at 37). Release 4 fills 36 columns, and release 2 fills 28.
constexpr std::int16_t IDocControlColumns[kIDocVersionIndexes][kIDocControlColumns] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    // Release 2: the release-3 fields up to ARCKEY.
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
     19, 20, 21, 22, 23, 24, 25, 26, 27, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, -1},
    // Release 4: the field order of EDI_DC40, TABNAM to SERIAL.
    {0,  1,  2,  3,  4, 6, 17, 36, 18, 31, 32, 30, 15, 16, 12, 13, 14, 19, 20,
     34, 21, 22, 23, 7, 8, 33, 9,  10, 11, 28, 29, 24, 25, 26, 27, 35, -1, -1},
};

// Release 4 has no column for TABNAM (row 37) or DTINT2 (row 44), since it lacks those fields.
// SEGNAM comes first because its release-4 position is 0.
constexpr std::int16_t IDocDataColumns[kIDocVersionIndexes][kIDocDataColumns] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {37, 38, 39, 40, 41, 42, 43, 44, 45, -1},
    {37, 38, 39, 40, 41, 42, 43, 44, 45, -1},
    // Release 4: SEGNAM, MANDT, DOCNUM, SEGNUM, PSGNUM, HLEVEL, SDATA.
    {41, 38, 39, 40, 42, 43, 45, -1, -1, -1},
};

namespace {

using idoc_names::kKeyMask;
using idoc_names::kNameBytes;
using idoc_names::NameTable;
using idoc_names::SlotOf;

// The key keeps the first character in its lowest byte. For example, "STD" packs to 0x445453.
// Packing stops at the terminating zero or after seven bytes.
constexpr std::uint64_t PackedName(const char* name) {
  std::uint64_t key = 0;
  for (int i = 0; i < kNameBytes && name[i] != '\0'; ++i) {
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  return key;
}

// The multiplier is the first of a splitmix64 sequence under which the names of the kind's
// range fall into distinct slots; it is found while the program is compiled.
constexpr NameTable BuildNameTable(IDocRecordKind kind) {
  // Each attempt advances the seed by the splitmix64 increment and mixes it with the splitmix64
  // finalizer, so the candidate multipliers come in a fixed order and the result is the same on
  // every build.
  std::uint64_t seed = 0;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    NameTable table;
    // Setting the low bit makes the multiplier odd, so multiplying by it maps distinct 64-bit keys
    // to distinct products. SlotOf then takes the top 8 bits of the product.
    table.multiplier = (z ^ (z >> 31)) | 1;
    bool distinct = true;
    // The walk stops at the first collision. A slot that is not 0 is taken, since no name has key
    // 0. Two equal names in one range would always collide, and so would stop the build.
    for (int r = IDocFirstRow(kind); distinct && r <= IDocLastRow(kind); ++r) {
      const std::uint64_t key = PackedName(IDocFieldLayout[r].name);
      std::uint64_t& slot = table.slot[SlotOf(key, table.multiplier)];
      distinct = slot == 0;
      // The top byte holds the row, and rows 0 to 103 fit in it. The low seven bytes keep the key,
      // for the comparison in IDocFindRow.
      slot = key | static_cast<std::uint64_t>(r) << (8 * kNameBytes);
    }
    if (distinct) return table;
  }
  // A throw reached during constant evaluation is not a constant expression, so the compiler
  // rejects kNameTables.
  throw "no perfect hash for the names of a record kind";  // stops the compilation
}

}  // namespace

// The tables are indexed by IDocRecordKind, the same index IDocFindRow uses.
constexpr NameTable idoc_names::kNameTables[4] = {
    BuildNameTable(kIDocControlKind), BuildNameTable(kIDocDataKind),
    BuildNameTable(kIDocStatusKind), BuildNameTable(kIDocStatusSegmentKind)};
