// Writing an IDoc to another file, rewriting its records in place, setting a control record
// and a trailer, and dumping an IDoc.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "idoc_client_nw/durable_append.h"
#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/idoc_stream.h"

namespace {

// IDoc files end every line with CR LF.
constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kLineEndBytes = 2;
constexpr std::size_t kSegnumWidth = 6;

bool Put(std::FILE* out, const char* bytes, std::size_t n) {
  return n == 0 || std::fwrite(bytes, 1, n, out) == n;
}

// Send a six-digit number via snprintf is not used here; see below.
struct FreeMemory {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

// Writes the control record from memory, then the optional trailer and CR LF, then each data line
// read from the IDoc's stream between firstDataPos and DataEnd(), with the SEGNUM bytes
// overwritten by a running line number formatted through numberFormat. It requires a stream, known
// start and data positions, and versionIndex from 1 to kIDocVersionIndexes - 1, so index 0 is
// refused as a control record.
std::int16_t IDoc::WriteIDoc(std::FILE* out, const char* numberFormat) {
  if (out == nullptr || Stream() == nullptr) return kIDocNoStream;
  if (idocStart < 0 || firstDataPos < 0) return kIDocNoDataRecord;
  if (versionIndex < 1 || versionIndex >= kIDocVersionIndexes) return kIDocNotControlRecord;
  // Byte offset of the SEGNUM field in a data line of this version, taken from the field layout
  // table.
  const std::size_t segnum =
      static_cast<std::size_t>(IDocFieldLayout[kIDocDataSegnumRow].position[versionIndex]);

  // The control record comes from memory, as it may have been changed.
  if (!Put(out, control, ::strnlen(control, kRecordBytes - 1)) ||
      (trailer && !Put(out, trailer->data(), trailer->size())) ||
      !Put(out, kLineEnd, kLineEndBytes)) {
    return kIDocStreamFailed;
  }
  // The data lines come from the file as they stand there, apart from SEGNUM.
  IDocStream& in = *stream_;
  // Data lines are read only up to this offset; lines past it belong to the next IDoc or to
  // nothing.
  const std::int64_t end = DataEnd();
  char line[kRecordBytes];
  std::int64_t at = firstDataPos;
  for (int number = 1;; ++number) {
    // Blank lines are passed over within one turn of the loop, so they are neither written nor
    // given a number.
    LineStatus status = in.SkipBlankLines(at, end, idocStart, &at);
    if (status != LineStatus::kOk) return LineError(status);
    // Blank lines that run up to the end close the data part; the control record alone still
    // counts as a complete write.
    if (at >= end) break;
    Line read;
    status = in.ReadLine(at, idocStart, &read);
    if (status != LineStatus::kOk) return LineError(status);
    const std::size_t length = read.text.size();
    std::memcpy(line, read.text.data(), length);
    // A line too short to hold the whole six-byte field is written unchanged, but it still uses up
    // its number.
    if (length >= segnum + kSegnumWidth) {
      char formatted[16];
      // With "%6d" the third line gets "     3" in its SEGNUM bytes; the rest of the line stays as
      // read.
      std::snprintf(formatted, sizeof formatted, numberFormat, number);
      std::memcpy(line + segnum, formatted, kSegnumWidth);  // numbers past six digits are cut
    }
    if (!Put(out, line, length) || !Put(out, kLineEnd, kLineEndBytes)) return kIDocStreamFailed;
    // read.next is the offset just past the line and its ending, where the next search for a line
    // begins.
    at = read.next;
  }
  // The flush makes a buffered write error show up here rather than being lost.
  return std::fflush(out) == 0 ? kIDocDone : kIDocStreamFailed;
}

std::int16_t IDoc::WriteTo(std::FILE* out) {
  return WriteIDoc(out, "%6d");
}

std::int16_t IDoc::WritePaddedTo(std::FILE* out, std::int32_t extraBlanks) {
  // Padding comes first, so a refused pad writes nothing to out.
  std::int16_t padded = PadControlRecord(extraBlanks);
  if (padded != kIDocDone) return padded;
  return WriteIDoc(out, "% 6d");
}

// Turns every zero byte in the first length-plus-extraBlanks bytes of the control record into a
// blank, so the strnlen in WriteIDoc then reaches that far. For example, if the control kind
// length is L and extraBlanks is 3, bytes 0 through L+2 become blanks where they were zero. A
// negative extraBlanks narrows the span.
std::int16_t IDoc::PadControlRecord(std::int32_t extraBlanks) {
  if (!HasVersion()) return kIDocNotControlRecord;
  const std::int64_t padded_length =
      std::int64_t{IDocRecordKinds[kIDocControlKind].length[versionIndex]} + extraBlanks;
  // The last byte of control is kept out of reach, so it stays zero and the record stays
  // terminated.
  if (padded_length > static_cast<std::int64_t>(kRecordBytes - 1)) return kIDocBadLine;
  for (std::int64_t i = 0; i < padded_length; ++i) {
    if (control[i] == '\0') control[i] = ' ';
  }
  return kIDocDone;
}

std::int16_t IDoc::AppendToFile(const char* fileName) {
  return AppendIDoc(fileName, 0, false);
}

std::int16_t IDoc::AppendPaddedToFile(const char* fileName, std::int32_t extraBlanks) {
  return AppendIDoc(fileName, extraBlanks, true);
}

// The IDoc is written into memory first and appended in one piece, so that a failure leaves the
// file as it was rather than ending in part of an IDoc.
std::int16_t IDoc::AppendIDoc(const char* fileName, std::int32_t extraBlanks, bool padded) {
  // A null name is refused before anything is opened.
  if (fileName == nullptr) return kIDocCannotOpen;
  DurableAppend file;
  if (!file.Open(fileName)) return kIDocCannotOpen;
  char* bytes = nullptr;
  std::size_t size = 0;
  // The memory stream grows its own buffer; bytes and size are only final after fclose.
  std::FILE* memory = ::open_memstream(&bytes, &size);
  if (memory == nullptr) return kIDocNoMemory;
  std::int16_t result = padded ? WritePaddedTo(memory, extraBlanks) : WriteTo(memory);
  // A close failure replaces only a success, so the first error reported wins.
  if (std::fclose(memory) != 0 && result == kIDocDone) result = kIDocNoMemory;
  // Taken over only after fclose, because the buffer pointer may change until then; it is then
  // freed on every return path.
  std::unique_ptr<char, FreeMemory> owned(bytes);
  // Nothing reaches the file unless the whole IDoc was built in memory without error.
  if (result == kIDocDone && !file.Append(std::string_view(bytes, size))) {
    result = kIDocStreamFailed;
  }
  // A close failure is reported only when nothing earlier had already failed.
  if (!file.Close() && result == kIDocDone) result = kIDocStreamFailed;
  return result;
}

std::int16_t IDoc::RewriteControlRecord() {
  // The control line at idocStart is rewritten with the length it had in the file, so the lines
  // after it keep their offsets.
  return Rewrite(idocStart, controlLineLength_, control);
}

std::int16_t IDoc::RewriteDataRecord() {
  // Rewrites the current data line at curDataPos with the data buffer.
  return Rewrite(curDataPos, dataLineLength_, data);
}

// Writes `record` over the line at `offset`, blank-padded to the line's length, through the
// IDoc's own stream, and puts the stream back where it stood.
std::int16_t IDoc::Rewrite(std::int64_t offset, std::size_t lineLength, const char* record) {
  std::FILE* stream = Stream();
  if (stream == nullptr) return kIDocNoStream;
  if (offset < 0) return kIDocNoDataRecord;
  const std::size_t length = ::strnlen(record, kRecordBytes - 1);
  // A record longer than the line would run into the next line, so it is refused instead.
  if (length > lineLength) return kIDocBadLine;
  char line[kRecordBytes];
  std::memcpy(line, record, length);
  // Blank padding keeps the line exactly its old length.
  std::memset(line + length, ' ', lineLength - length);

  // The position is saved so the caller's reading goes on from where it stood after the rewrite.
  const off_t saved = ::ftello(stream);
  if (saved < 0) return kIDocStreamFailed;
  std::int16_t result = kIDocDone;
  if (::fseeko(stream, offset, SEEK_SET) != 0 || !Put(stream, line, lineLength) ||
      std::fflush(stream) != 0) {
    result = kIDocStreamFailed;
    // Clears the stream's error flag, so later reads are not refused because of this failed write.
    std::clearerr(stream);
  }
  if (::fseeko(stream, saved, SEEK_SET) != 0) result = kIDocStreamFailed;
  stream_->Drop();  // the bytes in memory may be stale now
  return result;
}

std::int16_t IDoc::SetControlRecord(int index, const char* record) {
  // Release runs before the argument checks, so it takes place even when the call is refused.
  Release();
  if (index < 0 || index >= kIDocVersionIndexes) return kIDocNotControlRecord;
  if (record == nullptr) return kIDocMissingArgument;
  versionIndex = static_cast<std::int16_t>(index);
  std::memset(control, 0, kRecordBytes);
  // At most the control kind's length for this version is copied; a shorter record leaves the rest
  // of control zero.
  const std::size_t length =
      ::strnlen(record, static_cast<std::size_t>(IDocRecordKinds[kIDocControlKind].length[index]));
  std::memcpy(control, record, length);
  // This becomes the line length that RewriteControlRecord later pads to and may not exceed.
  controlLineLength_ = length;
  return kIDocDone;
}

std::int16_t IDoc::SetTrailer(const char* text) {
  // A null text removes the trailer, so WriteIDoc then writes only the control record before CR
  // LF.
  if (text == nullptr) {
    trailer.reset();
    return kIDocDone;
  }
  try {
    trailer = std::string(text);
  } catch (const std::bad_alloc&) {
    return kIDocNoMemory;
  }
  return kIDocDone;
}

std::int16_t IDoc::Dump() {
  // versionIndex counts from 0, so it is printed counting from 1.
  std::printf(" IDoc Version  : %d\n", versionIndex + 1);
  std::printf(" doc start pos : %lld\n", static_cast<long long>(idocStart));
  std::printf(" doc end   pos : %lld\n", static_cast<long long>(idocEnd));
  std::printf("\nEDI_DC Contents:\n");
  for (int row = kIDocFirstControlRow; row <= kIDocLastControlRow; ++row) {
    // Rows the loaded control record does not reach are skipped; an empty value prints as nothing
    // after "=".
    if (!HasField(row)) continue;
    std::printf("\n %7s = %s", IDocFieldLayout[row].name, GetField(row).value_or("").c_str());
  }
  std::printf("\n");
  // Status fields are printed only when a status record is present.
  if (statusRecord) {
    std::printf("\nEDI_DS Contents:\n");
    for (int row = kIDocFirstStatusRow; row <= kIDocLastStatusRow; ++row) {
      if (!HasField(row)) continue;
      std::printf("\n %8s = %s", IDocFieldLayout[row].name, GetField(row).value_or("").c_str());
    }
    std::printf("\n");
  }
  return kIDocDone;
}
