// The IDoc file model: one IDoc of an IDoc file (a control line and the data lines up to the
// next control line), read from an open stream, with access to every field by row or by SAP
// field name through the layout tables of idoc_layout.h.
//
// Operations return 16-bit result codes (below) and never print or throw. Field texts are the
// file's UTF-8 bytes, passed through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "idoc_client_nw/idoc_field_text.h"
#include "idoc_client_nw/idoc_layout.h"

class IDocStream;

// Result codes.
inline constexpr std::int16_t kIDocDone = 0;
inline constexpr std::int16_t kIDocLastDataRecord = 1;     // the data record read ends its IDoc
inline constexpr std::int16_t kIDocNoRecordBuffer = -1;    // a status record not built yet
inline constexpr std::int16_t kIDocStreamFailed = -2;      // read or write failed; no control line
inline constexpr std::int16_t kIDocCannotOpen = -3;        // no file name, or it cannot be opened
inline constexpr std::int16_t kIDocNotAtControlLine = -4;  // other text where a control line
                                                           // must stand
inline constexpr std::int16_t kIDocNotControlRecord = -5;  // also: version index outside 0-3,
                                                           // or a release without such a record
inline constexpr std::int16_t kIDocBadRow = -6;            // row out of range, or unknown name
inline constexpr std::int16_t kIDocBadLine = -7;  // a line or record too long for the record
                                                  // buffer or for the line it is written over,
                                                  // or a line holding a zero byte
inline constexpr std::int16_t kIDocNoStream = -8;
inline constexpr std::int16_t kIDocNoFurtherControl = -9;
inline constexpr std::int16_t kIDocMissingArgument = -10;
inline constexpr std::int16_t kIDocBadStatusCode = -11;   // outside 0-99
inline constexpr std::int16_t kIDocNoMemory = -12;        // also: an IDoc larger than the read
                                                          // window's limit (idoc_stream.h)
inline constexpr std::int16_t kIDocNoStatusRecord = -13;  // no status record or segment to write
inline constexpr std::int16_t kIDocNoStatusControl = -14;
inline constexpr std::int16_t kIDocNoDataRecord = -15;   // no IDoc loaded, or data exhausted
inline constexpr std::int16_t kIDocNoDataRecords = -16;  // the IDoc has no data records

// Why the last read refused the line it stood at.
enum class IDocLineFault {
  kNone,
  kNotControlRecord,  // -4: other text where a control line must stand
  kTooLong,           // -7: longer than a record buffer holds
  kZeroByte,          // -7: holds a zero byte
  kTooLarge,          // -12: begins an IDoc larger than the read window's limit
};

class IDoc {
 public:
  // Record buffers: a line's text, zero bytes behind it.
  static constexpr std::size_t kRecordBytes = 2048;

  IDoc();
  // Loads the first IDoc at the stream's position; a failure leaves versionIndex at -1.
  explicit IDoc(std::FILE* stream);
  // Shares the stream (never owning it) and duplicates the records the IDoc owns, so that
  // either IDoc can be destroyed without disturbing the other.
  IDoc(const IDoc& other);
  IDoc& operator=(const IDoc& other);
  virtual ~IDoc();

  // Frees the status records and the trailer; closes the stream when Open opened it; then the
  // IDoc is empty (no stream, positions -1, versionIndex -1).
  std::int16_t Release();

  // The stream the IDoc reads, or none. The model reads it ahead in large chunks, so the
  // stream's own position is not the IDoc's; a position that someone else sets with fseeko is
  // taken over as the place to go on reading.
  std::FILE* Stream() const;

  // --- Reading -------------------------------------------------------------------------------

  // Opens `fileName` for reading and loads its first IDoc; the IDoc then owns the stream.
  // 0, -2, -3 (the IDoc is unchanged), -4, -7, -12.
  std::int16_t Open(const char* fileName);
  // Releases the previous IDoc and loads the next one from `stream`, which stays the caller's.
  // The stream the IDoc already holds stays open. 0, -2 (no control line left), -4, -7, -8,
  // -12. Walking a file IDoc by IDoc reads each byte of it once; the stream may be a pipe.
  std::int16_t Load(std::FILE* stream);
  // Reads the control line at the stream's position (skipping to the next control line when
  // the caller stopped inside the previous IDoc) and finds the IDoc's end. 0, -2, -4, -7, -8,
  // -12 (the IDoc is larger than the read window's limit).
  std::int16_t LoadHeader();
  // Reads the line at the stream's position as a control record. 0, -2, -5, -7, -8.
  std::int16_t ReadControlRecord();
  // Moves the stream to the next control line at or after its position. 0, -2, -8, -9.
  std::int16_t FindNextControlRecord();
  // Reads the IDoc's first or next data record into `data`. 1 when it is the IDoc's last, 0
  // when more follow; -2, -7, -15, and -16 (first only) when the IDoc has none.
  std::int16_t FirstDataRecord();
  std::int16_t NextDataRecord();
  // The 1-based number, in the file, of the line the last read took or refused: the control
  // line after a load, the data line after a data read, the offending line after -4, -7 or
  // -12. 0 when it cannot be told (the model did not take the stream at the file's start, or
  // someone else moved it since).
  std::int64_t LineNumber() const;
  // What the last read found wrong with that line.
  IDocLineFault LineFault() const { return lineFault_; }
  // Copy the record length of the loaded release (control 403, 464 or 524 bytes; data 1056 or
  // 1064) from the record buffer, zero bytes included. 0, -5, -10.
  std::int16_t CopyControlRecord(char* destination) const;
  std::int16_t CopyDataRecord(char* destination) const;

  // --- Fields, any row 0-103 -----------------------------------------------------------------

  // Blanks the field, then writes `value` into it, cut to the field's width at a UTF-8
  // character boundary. A field the release lacks is left alone (0). 0, -1, -5, -6, -10.
  std::int16_t SetField(int row, const char* value);
  // The field's bytes up to the first zero byte within it (trailing blanks included); empty
  // when it lies behind the end of a shorter record; none for a bad row, a status record not
  // built, or a field the release lacks.
  std::optional<std::string> GetField(int row) const;
  // The value GetField gives, as a view into the record instead of a copy: valid until that
  // record changes (the next read, set, build or release of it). For readers that take every
  // field of every record.
  std::optional<std::string_view> FieldView(int row) const;
  // FieldView of the row named exactly `name` within the range of `kind`: the value that the
  // kind's GetXxxFieldByName gives; none for a name the range lacks.
  std::optional<std::string_view> FieldViewByName(IDocRecordKind kind, const char* name) const;
  // 1 when the row exists and the loaded release has the field, else 0.
  std::int16_t HasField(int row) const;

  // --- Fields per record kind ----------------------------------------------------------------
  // Value by row gives none for a row outside the kind's range -- except GetControlField, which
  // takes any row. Value by name takes the row of that exact name within the range. Set by row
  // gives -6 outside the range. Name of a row gives none outside the range. Row of a name gives
  // -6 when the range has no such name.

  std::optional<std::string> GetControlField(int row) const;
  std::optional<std::string> GetDataField(int row) const;
  std::optional<std::string> GetStatusField(int row) const;
  std::optional<std::string> GetStatusSegmentField(int row) const;

  std::optional<std::string> GetControlFieldByName(const char* name) const;
  std::optional<std::string> GetDataFieldByName(const char* name) const;
  std::optional<std::string> GetStatusFieldByName(const char* name) const;
  std::optional<std::string> GetStatusSegmentFieldByName(const char* name) const;

  std::int16_t SetControlField(int row, const char* value);
  std::int16_t SetDataField(int row, const char* value);
  std::int16_t SetStatusField(int row, const char* value);
  std::int16_t SetStatusSegmentField(int row, const char* value);

  static const char* ControlFieldName(int row);
  static const char* DataFieldName(int row);
  static const char* StatusFieldName(int row);
  static const char* StatusSegmentFieldName(int row);

  static std::int16_t ControlFieldIndex(const char* name);
  static std::int16_t DataFieldIndex(const char* name);
  static std::int16_t StatusFieldIndex(const char* name);
  static std::int16_t StatusSegmentFieldIndex(const char* name);

  // The field in column `column` of the loaded release's control (0-37) or data (0-9)
  // structure: its name, and its width in `*width`; none (width untouched) where the release
  // has no such column.
  const char* ControlColumn(int column, int* width) const;
  const char* DataColumn(int column, int* width) const;

  // --- Writing, rewriting and dumping --------------------------------------------------------
  // Every line written ends in CR LF, as IDoc files do.

  // Writes the control record (from memory, with the trailer behind it) and the IDoc's data
  // lines as the file holds them, SEGNUM renumbered 1, 2, 3, ... ("%6d"; a line too short to
  // hold SEGNUM is written unchanged). 0; -2 a write or read failed; -5 no release; -7 a data
  // line that cannot be read; -8 no output or the IDoc holds no stream; -15 no IDoc loaded.
  std::int16_t WriteTo(std::FILE* out);
  // Appends the IDoc to the file `fileName` with WriteTo. A failed append cuts the file back to
  // its length before, so it never ends in part of an IDoc. 0, -2, -3, -5, -7, -8, -15.
  std::int16_t AppendToFile(const char* fileName);
  // First blank-fills the control record up to its release's length plus `extraBlanks`: zero
  // bytes in that length become blanks, characters (a field set behind a short line's end)
  // stay. Then writes as WriteTo, numbers formatted "% 6d". -7 when the padded record would
  // not fit the record buffer (the record is left alone).
  std::int16_t WritePaddedTo(std::FILE* out, std::int32_t extraBlanks);
  std::int16_t AppendPaddedToFile(const char* fileName, std::int32_t extraBlanks);
  // Write the control record, or the current data record, over its line in the IDoc's own
  // stream (which must be open for update). A shorter record is padded with blanks to the
  // line's length; a longer one is refused (-7): the line's length never changes. 0, -2, -7,
  // -8, -15 (no such record read).
  std::int16_t RewriteControlRecord();
  std::int16_t RewriteDataRecord();
  // Releases the IDoc, then takes the control record of release index `index` (0-3) from
  // `record`: as many bytes as that release's control record has, up to `record`'s terminating
  // zero. The IDoc then holds no stream. 0, -5, -10.
  std::int16_t SetControlRecord(int index, const char* record);
  // A copy of `text` becomes the trailer written behind the control record; none clears it.
  std::int16_t SetTrailer(const char* text);
  // Prints the release, the positions and every control field (and the status record's fields
  // once one is built) to standard output. 0.
  std::int16_t Dump();

  // --- Status IDocs ---------------------------------------------------------------------------
  // The builders take the local date and time from platform::CurrentClock(), once per record.

  static const char* Revision();
  // The text of IDoc status code `code`, possibly empty; none below 0 or beyond 72.
  static const char* StatusText(int code);
  // The status record (EDI_DS, EDI_DS40) of the loaded IDoc. 0; -5 no release; -10 no text;
  // -11 status outside 0-99; -12.
  std::int16_t BuildStatusRecord(int status, const char* text);
  // The control record of a status IDoc (SYSTAT01). 0, -5, -12.
  std::int16_t BuildStatusControlRecord();
  // The status segment (E2STATS, E2STATS001; releases 3 and 4 only). 0, -5, -10, -11, -12.
  std::int16_t BuildStatusSegment(int segmentNumber, const char* userName, int status,
                                  const char* text);
  // Append a built record as one line, to the file named or to an open stream. 0; -2; -3 no
  // name or the file cannot be opened; -8 no stream; -13 (-14) no such record built.
  std::int16_t AppendStatusRecord(const char* fileName);
  std::int16_t AppendStatusRecord(std::FILE* out);
  std::int16_t AppendStatusControlRecord(const char* fileName);
  std::int16_t AppendStatusControlRecord(std::FILE* out);
  std::int16_t AppendStatusSegment(const char* fileName);
  std::int16_t AppendStatusSegment(std::FILE* out);
  // Field access to the status control record, by control row 0-36. Set: 0, -1 (not built),
  // -6, -10.
  std::int16_t SetStatusControlField(int row, const char* value);
  std::optional<std::string> GetStatusControlField(int row) const;
  std::optional<std::string> GetStatusControlFieldByName(const char* name) const;
  std::int16_t FreeStatusControlRecord();

  // --- State ---------------------------------------------------------------------------------
  // Byte offsets in the file; -1 when no IDoc is loaded.
  std::int64_t idocStart = -1;     // the control line
  std::int64_t idocEnd = -1;       // one before the next control line, or the file's size
  std::int64_t firstDataPos = -1;  // behind the control line
  std::int64_t curDataPos = -1;    // the data line read last
  std::int16_t lastInFile = 0;     // 1 when no control line follows the IDoc
  std::int16_t versionIndex = -1;  // release - 1 of the loaded control record; -1 for none
  char control[kRecordBytes];      // the control line's text, zero bytes behind it
  char data[kRecordBytes];         // the current data line's text, zero bytes behind it

 private:
  void Reset();
  void CopyFrom(const IDoc& other);
  bool HasVersion() const { return versionIndex >= 0 && versionIndex < kIDocVersionIndexes; }
  // Where the IDoc's data lines end: the next control line, or the end of the file.
  std::int64_t DataEnd() const { return lastInFile ? idocEnd : idocEnd + 1; }
  std::int16_t ReadControlRecordAt(std::int64_t offset);
  std::int16_t ReadDataRecordAt(std::int64_t offset);
  // Zero-fill the record buffer and return `result`: the state a failed read leaves.
  std::int16_t ZeroControl(std::int16_t result);
  std::int16_t ZeroData(std::int16_t result);
  // The buffer of the row's record kind and its usable length; none for a status record that
  // has not been built. The byte behind the usable length can be read as well (the buffer's last
  // byte, or the string's terminator).
  char* RecordOf(int row, std::size_t* length);
  const char* RecordOf(int row, std::size_t* length) const;
  std::int16_t SetFieldIn(char* record, std::size_t length, int row, const char* value) const;
  std::optional<std::string_view> FieldIn(const char* record, std::size_t length, int row) const;
  // FieldView of the status rows, and of rows outside 0-103.
  std::optional<std::string_view> StatusFieldView(int row) const;
  std::int16_t WriteIDoc(std::FILE* out, const char* numberFormat);
  std::int16_t AppendIDoc(const char* fileName, std::int32_t extraBlanks, bool padded);
  std::int16_t PadControlRecord(std::int32_t extraBlanks);
  std::int16_t Rewrite(std::int64_t offset, std::size_t lineLength, const char* record);
  std::int16_t NewStatusBuffer(IDocRecordKind kind, std::optional<std::string>* record);

  // Text lengths of the control line and of the current data line as read from the file; a
  // rewrite keeps the line this long.
  std::size_t controlLineLength_ = 0;
  std::size_t dataLineLength_ = 0;
  std::int64_t lineAt_ = -1;  // offset of the line the last read took or refused
  IDocLineFault lineFault_ = IDocLineFault::kNone;

  std::optional<std::string> fileName;  // set while the IDoc owns the stream it opened
  std::shared_ptr<IDocStream> stream_;  // shared with copies; none when no stream is held
  std::optional<std::string> statusRecord;
  std::optional<std::string> statusControlRecord;
  std::optional<std::string> statusSegment;
  std::optional<std::string> trailer;  // written behind the control record by the writers
};

// Inline: a reader may take every field of every record, by row or by name.
inline std::optional<std::string_view> IDoc::FieldView(int row) const {
  // Rows 0-45 lie in the two records the object holds; the rest are status rows or no rows.
  if (static_cast<unsigned>(row) > static_cast<unsigned>(kIDocLastDataRow)) {
    return StatusFieldView(row);
  }
  if (!HasVersion()) return std::nullopt;
  const IDocFieldLayoutRow& field = IDocFieldLayout[row];
  const int position = field.position[versionIndex];
  if (position < 0) return std::nullopt;
  // Every control and data field lies within the buffer with room to spare (idoc_layout.h).
  static_assert(kIDocRecordFieldsEnd + idoc_text::kFieldSlack <= kRecordBytes);
  const char* record = row <= kIDocLastControlRow ? control : data;
  return std::string_view(
      record + position,
      idoc_text::PaddedTextLength(record + position,
                                  static_cast<std::size_t>(field.width[versionIndex])));
}

inline std::optional<std::string_view> IDoc::FieldViewByName(IDocRecordKind kind,
                                                             const char* name) const {
  const int row = IDocFindRow(kind, name);
  return row < 0 ? std::nullopt : FieldView(row);
}
