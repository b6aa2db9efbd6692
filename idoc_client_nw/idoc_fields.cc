// Field access: by layout row or by SAP field name, for the four record kinds.
#include <cstring>

#include "idoc_client_nw/idoc_file.h"

namespace {

// True for rows in the kind's inclusive range, from IDocFirstRow to IDocLastRow; the per-kind
// accessors below use it to keep a caller to rows of its own record kind.
bool InRange(int row, IDocRecordKind kind) {
  return row >= IDocFirstRow(kind) && row <= IDocLastRow(kind);
}

// Any row of the whole layout table, whatever its kind; a row failing this must not be used to
// index IDocFieldLayout.
bool IsRow(int row) {
  return row >= 0 && row < kIDocLayoutRows;
}

}  // namespace

// Goes through the const overload, so both share one lookup; dropping the const is sound because
// this object itself is not const.
char* IDoc::RecordOf(int row, std::size_t* length) {
  return const_cast<char*>(static_cast<const IDoc*>(this)->RecordOf(row, length));
}

// Control and data rows map to the fixed buffers with 2047 usable bytes. Status kinds map to their
// owned strings, whose terminator is the readable byte behind the usable length.
const char* IDoc::RecordOf(int row, std::size_t* length) const {
  const std::optional<std::string>* owned = nullptr;
  switch (IDocKindOfRow(row)) {
    case kIDocControlKind:
      *length = kRecordBytes - 1;  // the last byte stays zero: the record's text always ends
      return control;
    case kIDocDataKind:
      *length = kRecordBytes - 1;
      return data;
    case kIDocStatusKind:
      owned = &statusRecord;
      break;
    case kIDocStatusSegmentKind:
      owned = &statusSegment;
      break;
  }
  // A status record or segment not built yet gives no buffer, and `*length` keeps the value the
  // caller gave it.
  if (!owned->has_value()) return nullptr;
  *length = (*owned)->size();
  return (*owned)->data();
}

// Fields are written and read only within [0, length) of their record: a field that lies
// behind the end is neither written nor read.
std::int16_t IDoc::SetFieldIn(char* record, std::size_t length, int row, const char* value) const {
  // Without a loaded release there are no positions to look up, so versionIndex must be checked
  // before it indexes the layout row.
  if (!HasVersion()) return kIDocNotControlRecord;
  const IDocFieldLayoutRow& field = IDocFieldLayout[row];
  int position = field.position[versionIndex];
  // A negative position marks a field the loaded release lacks. Like a field that starts at or
  // behind the record's end, it is left alone and reported as done.
  if (position < 0 || static_cast<std::size_t>(position) >= length) return kIDocDone;
  // The width is clamped to the record's end: a 10-byte field at position 2040 in the 2047 usable
  // bytes of a control buffer gets room 7.
  std::size_t room = static_cast<std::size_t>(field.width[versionIndex]);
  if (room > length - static_cast<std::size_t>(position)) {
    room = length - static_cast<std::size_t>(position);
  }
  // Blanking first means a value shorter than the field leaves no remnant of the old text.
  std::memset(record + position, ' ', room);
  // Cut where a character starts, never inside a UTF-8 sequence.
  std::size_t n = ::strnlen(value, room);
  while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  // value[n] is the byte that would follow the cut, and a continuation byte there means the cut
  // would split a character, so n backs off. With room 3 and "ab" followed by C3 A9: n is 3,
  // value[3] is A9, so n becomes 2 and the field holds "ab" and one blank.
  std::memcpy(record + position, value, n);
  return kIDocDone;
}

std::optional<std::string_view> IDoc::FieldIn(const char* record, std::size_t length,
                                              int row) const {
  if (!HasVersion()) return std::nullopt;
  const IDocFieldLayoutRow& field = IDocFieldLayout[row];
  const int position = field.position[versionIndex];
  // As in SetFieldIn, a field the release lacks gives none. A field behind the record's end gives
  // an empty view through FieldText instead.
  if (position < 0) return std::nullopt;
  return idoc_text::FieldText(record, length, position, field.width[versionIndex]);
}

std::int16_t IDoc::SetField(int row, const char* value) {
  // The checks run argument, row, then buffer. A null value gives -10 even for a bad row, and an
  // unbuilt status record gives -1 before the release is looked at.
  if (value == nullptr) return kIDocMissingArgument;
  if (!IsRow(row)) return kIDocBadRow;
  std::size_t length = 0;
  char* record = RecordOf(row, &length);
  if (record == nullptr) return kIDocNoRecordBuffer;
  return SetFieldIn(record, length, row, value);
}

std::optional<std::string_view> IDoc::StatusFieldView(int row) const {
  if (!IsRow(row)) return std::nullopt;
  std::size_t length = 0;
  // FieldIn may read the byte behind `length`, which for a status record is the string's
  // terminator.
  const char* record = RecordOf(row, &length);
  if (record == nullptr) return std::nullopt;
  return FieldIn(record, length, row);
}

std::optional<std::string> IDoc::GetField(int row) const {
  // The view is copied, so the result outlives later changes to the record.
  std::optional<std::string_view> value = FieldView(row);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::int16_t IDoc::HasField(int row) const {
  return IsRow(row) && HasVersion() && IDocFieldLayout[row].position[versionIndex] >= 0 ? 1 : 0;
}

// Value by row. GetControlField alone takes any row.
std::optional<std::string> IDoc::GetControlField(int row) const {
  // There is no range check here: any row, status rows included, is read through GetField.
  return GetField(row);
}
std::optional<std::string> IDoc::GetDataField(int row) const {
  return InRange(row, kIDocDataKind) ? GetField(row) : std::nullopt;
}
std::optional<std::string> IDoc::GetStatusField(int row) const {
  return InRange(row, kIDocStatusKind) ? GetField(row) : std::nullopt;
}
std::optional<std::string> IDoc::GetStatusSegmentField(int row) const {
  return InRange(row, kIDocStatusSegmentKind) ? GetField(row) : std::nullopt;
}

// Value by name.
std::optional<std::string> IDoc::GetControlFieldByName(const char* name) const {
  int row = IDocFindRow(kIDocControlKind, name);
  // IDocFindRow gives a negative row when the kind's range has no field of that exact name.
  return row < 0 ? std::nullopt : GetField(row);
}
std::optional<std::string> IDoc::GetDataFieldByName(const char* name) const {
  int row = IDocFindRow(kIDocDataKind, name);
  return row < 0 ? std::nullopt : GetField(row);
}
std::optional<std::string> IDoc::GetStatusFieldByName(const char* name) const {
  int row = IDocFindRow(kIDocStatusKind, name);
  return row < 0 ? std::nullopt : GetField(row);
}
std::optional<std::string> IDoc::GetStatusSegmentFieldByName(const char* name) const {
  int row = IDocFindRow(kIDocStatusSegmentKind, name);
  return row < 0 ? std::nullopt : GetField(row);
}

// Set by row.
std::int16_t IDoc::SetControlField(int row, const char* value) {
  return InRange(row, kIDocControlKind) ? SetField(row, value) : kIDocBadRow;
}
std::int16_t IDoc::SetDataField(int row, const char* value) {
  return InRange(row, kIDocDataKind) ? SetField(row, value) : kIDocBadRow;
}
std::int16_t IDoc::SetStatusField(int row, const char* value) {
  return InRange(row, kIDocStatusKind) ? SetField(row, value) : kIDocBadRow;
}
std::int16_t IDoc::SetStatusSegmentField(int row, const char* value) {
  return InRange(row, kIDocStatusSegmentKind) ? SetField(row, value) : kIDocBadRow;
}

// Name of a row.
const char* IDoc::ControlFieldName(int row) {
  return InRange(row, kIDocControlKind) ? IDocFieldLayout[row].name : nullptr;
}
const char* IDoc::DataFieldName(int row) {
  return InRange(row, kIDocDataKind) ? IDocFieldLayout[row].name : nullptr;
}
const char* IDoc::StatusFieldName(int row) {
  return InRange(row, kIDocStatusKind) ? IDocFieldLayout[row].name : nullptr;
}
const char* IDoc::StatusSegmentFieldName(int row) {
  return InRange(row, kIDocStatusSegmentKind) ? IDocFieldLayout[row].name : nullptr;
}

// Row of a name.
std::int16_t IDoc::ControlFieldIndex(const char* name) {
  int row = IDocFindRow(kIDocControlKind, name);
  // Layout rows stay below kIDocLayoutRows, so the cast to 16 bits keeps the value.
  return row < 0 ? kIDocBadRow : static_cast<std::int16_t>(row);
}
std::int16_t IDoc::DataFieldIndex(const char* name) {
  int row = IDocFindRow(kIDocDataKind, name);
  return row < 0 ? kIDocBadRow : static_cast<std::int16_t>(row);
}
std::int16_t IDoc::StatusFieldIndex(const char* name) {
  int row = IDocFindRow(kIDocStatusKind, name);
  return row < 0 ? kIDocBadRow : static_cast<std::int16_t>(row);
}
std::int16_t IDoc::StatusSegmentFieldIndex(const char* name) {
  int row = IDocFindRow(kIDocStatusSegmentKind, name);
  return row < 0 ? kIDocBadRow : static_cast<std::int16_t>(row);
}

const char* IDoc::ControlColumn(int column, int* width) const {
  if (column < 0 || column >= kIDocControlColumns || !HasVersion()) return nullptr;
  // A negative entry in the release's column table means that release has no such column. Then
  // `*width` is left untouched.
  int row = IDocControlColumns[versionIndex][column];
  if (row < 0) return nullptr;
  // The width is taken for the loaded release, from the same layout row as the name.
  if (width != nullptr) *width = IDocFieldLayout[row].width[versionIndex];
  return IDocFieldLayout[row].name;
}

const char* IDoc::DataColumn(int column, int* width) const {
  if (column < 0 || column >= kIDocDataColumns || !HasVersion()) return nullptr;
  int row = IDocDataColumns[versionIndex][column];
  if (row < 0) return nullptr;
  if (width != nullptr) *width = IDocFieldLayout[row].width[versionIndex];
  return IDocFieldLayout[row].name;
}
