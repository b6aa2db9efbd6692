// Where every field of the four record kinds of an IDoc file lies, per IDoc release, for the
// IDoc file model. Every table is indexed by the model's version index: the release minus 1
// (1 release 2, 2 release 3, 3 release 4); index 0 is a release of no fields (every position 0,
// every width and record length 0, every name empty).
#pragma once

#include <cstdint>

inline constexpr int kIDocVersionIndexes = 4;

// Rows of IDocFieldLayout, in four ranges, one per record kind.
inline constexpr int kIDocLayoutRows = 104;
inline constexpr int kIDocFirstControlRow = 0;  // control record, rows 0-36
inline constexpr int kIDocLastControlRow = 36;
inline constexpr int kIDocFirstDataRow = 37;  // data record, rows 37-45
inline constexpr int kIDocLastDataRow = 45;
inline constexpr int kIDocFirstStatusRow = 46;  // status record, rows 46-70
inline constexpr int kIDocLastStatusRow = 70;
inline constexpr int kIDocFirstSegmentRow = 71;  // status segment, rows 71-103
inline constexpr int kIDocLastSegmentRow = 103;

// No control or data field of any release reaches behind this character: the data record of
// release 4 is the longest.
inline constexpr int kIDocRecordFieldsEnd = 1063;

// Rows the model itself needs by number.
inline constexpr int kIDocDataSegnumRow = 40;

// One field: its position and width in each release. Positions are 0-based character (byte)
// offsets in the record; -1 marks a field the release does not have, whose width is then
// meaningless.
struct IDocFieldLayoutRow {
  std::int16_t position[kIDocVersionIndexes];
  std::int16_t width[kIDocVersionIndexes];
  const char* name;  // SAP field name, at most 7 characters
};

extern const IDocFieldLayoutRow IDocFieldLayout[kIDocLayoutRows];

// The four record kinds, in the order of IDocRecordKinds.
enum IDocRecordKind : int {
  kIDocControlKind = 0,
  kIDocDataKind = 1,
  kIDocStatusKind = 2,
  kIDocStatusSegmentKind = 3,
};

// Per release, the length and the name of one record kind. The data lengths are copy lengths,
// one more than the data record's width, so that a copy of a full line takes its terminating
// zero along; the others are record widths.
struct IDocRecordKindRow {
  std::int16_t length[kIDocVersionIndexes];
  const char* name[kIDocVersionIndexes];
};

extern const IDocRecordKindRow IDocRecordKinds[4];

// Per release, the layout row found in column c of the release's control (38 columns) or data
// (10 columns) structure; -1 where the release has no such column.
inline constexpr int kIDocControlColumns = 38;
inline constexpr int kIDocDataColumns = 10;
extern const std::int16_t IDocControlColumns[kIDocVersionIndexes][kIDocControlColumns];
extern const std::int16_t IDocDataColumns[kIDocVersionIndexes][kIDocDataColumns];

// The first and last layout row of a record kind.
constexpr int IDocFirstRow(IDocRecordKind kind) {
  constexpr int kFirst[] = {kIDocFirstControlRow, kIDocFirstDataRow, kIDocFirstStatusRow,
                            kIDocFirstSegmentRow};
  return kFirst[kind];
}
constexpr int IDocLastRow(IDocRecordKind kind) {
  constexpr int kLast[] = {kIDocLastControlRow, kIDocLastDataRow, kIDocLastStatusRow,
                           kIDocLastSegmentRow};
  return kLast[kind];
}

// The record kind whose range holds `row` (0-103).
constexpr IDocRecordKind IDocKindOfRow(int row) {
  if (row <= kIDocLastControlRow) return kIDocControlKind;
  if (row <= kIDocLastDataRow) return kIDocDataKind;
  if (row <= kIDocLastStatusRow) return kIDocStatusKind;
  return kIDocStatusSegmentKind;
}

// Looking names up. Every field of every record may be read by name, so the lookup is inline
// and costs one multiplication, one load and one comparison: a perfect hash per record kind.
namespace idoc_names {

// Names are at most 7 bytes, so a name packs into the low 7 bytes of a 64-bit key, its first
// character lowest; no two names share a key, and no name has key 0.
inline constexpr int kNameBytes = 7;
inline constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << (8 * kNameBytes)) - 1;

// A slot holds a name's key in its low 7 bytes and its row in the top byte; an empty slot is 0.
// The multiplier puts every name of the kind's range into a slot of its own.
inline constexpr int kSlotBits = 8;
struct NameTable {
  std::uint64_t multiplier = 0;
  std::uint64_t slot[1 << kSlotBits] = {};
};
extern const NameTable kNameTables[4];  // by IDocRecordKind

constexpr int SlotOf(std::uint64_t key, std::uint64_t multiplier) {
  return static_cast<int>((key * multiplier) >> (64 - kSlotBits));
}

// Adds the bytes of `name` from byte I on to `*key`; false when the name is empty or longer
// than 7 bytes. Reads no byte behind the terminating zero. Unrolled, each length leaves at a
// branch of its own, which a caller's recurring pattern of names makes predictable.
template <int I = 0>
inline bool PackName(const char* name, std::uint64_t* key) {
  if constexpr (I > kNameBytes) {
    return false;
  } else {
    const auto c = static_cast<unsigned char>(name[I]);
    if (c == 0) return I > 0;
    *key |= std::uint64_t{c} << (8 * I);
    return PackName<I + 1>(name, key);
  }
}

}  // namespace idoc_names

// The row of the field named exactly `name` (case counts) within the range of `kind`, or -1.
// Names are unique within each range.
inline int IDocFindRow(IDocRecordKind kind, const char* name) {
  std::uint64_t key = 0;
  if (static_cast<unsigned>(kind) > kIDocStatusSegmentKind || name == nullptr ||
      !idoc_names::PackName(name, &key)) {
    return -1;
  }
  const idoc_names::NameTable& table = idoc_names::kNameTables[kind];
  const std::uint64_t slot = table.slot[idoc_names::SlotOf(key, table.multiplier)];
  return (slot & idoc_names::kKeyMask) == key
             ? static_cast<int>(slot >> (8 * idoc_names::kNameBytes))
             : -1;
}
