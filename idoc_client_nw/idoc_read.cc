// Lifetime of an IDoc and the reading of IDocs, record by record, from an IDoc file.
#include <cstring>
#include <limits>
#include <new>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/idoc_stream.h"
#include "idoc_server/idoc_records.h"
#include "platform/files/file_io.h"

namespace {

constexpr std::size_t kKey40Bytes = sizeof kControlKey40 - 1;  // "EDI_DC40"
constexpr std::size_t kKeyBytes = sizeof kControlKey - 1;      // "EDI_DC"

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

// The release index a control line's text announces, or -1 when it is no control line.
int RecognizeRelease(std::string_view text) {
  if (text.substr(0, kKey40Bytes) == std::string_view(kControlKey40, kKey40Bytes)) return 3;
  if (text.substr(0, kKeyBytes) != std::string_view(kControlKey, kKeyBytes)) return -1;
  return text.size() == static_cast<std::size_t>(IDocRecordKinds[kIDocControlKind].length[1]) ? 1
                                                                                              : 2;
}

IDocLineFault FaultOf(LineStatus status) {
  switch (status) {
    case LineStatus::kTooLong:
      return IDocLineFault::kTooLong;
    case LineStatus::kHasZero:
      return IDocLineFault::kZeroByte;
    case LineStatus::kTooLarge:
      return IDocLineFault::kTooLarge;
    default:
      return IDocLineFault::kNone;
  }
}

void CopyText(char* record, std::string_view text) {
  std::memcpy(record, text.data(), text.size());
  std::memset(record + text.size(), 0, IDoc::kRecordBytes - text.size());
}

}  // namespace

IDoc::IDoc() {
  std::memset(control, 0, kRecordBytes);
  std::memset(data, 0, kRecordBytes);
  Reset();
}

IDoc::IDoc(std::FILE* stream) : IDoc() {
  (void)Load(stream);
}

IDoc::IDoc(const IDoc& other) : IDoc() {
  CopyFrom(other);
}

IDoc& IDoc::operator=(const IDoc& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

IDoc::~IDoc() {
  Release();
}

void IDoc::CopyFrom(const IDoc& other) {
  stream_ = other.stream_;  // shared, never owned: fileName stays none
  idocStart = other.idocStart;
  idocEnd = other.idocEnd;
  firstDataPos = other.firstDataPos;
  curDataPos = other.curDataPos;
  lastInFile = other.lastInFile;
  versionIndex = other.versionIndex;
  std::memcpy(control, other.control, kRecordBytes);
  std::memcpy(data, other.data, kRecordBytes);
  controlLineLength_ = other.controlLineLength_;
  dataLineLength_ = other.dataLineLength_;
  lineAt_ = other.lineAt_;
  lineFault_ = other.lineFault_;
  statusRecord = other.statusRecord;
  statusControlRecord = other.statusControlRecord;
  statusSegment = other.statusSegment;
  trailer = other.trailer;
}

void IDoc::Reset() {
  fileName.reset();
  stream_.reset();
  idocStart = idocEnd = firstDataPos = curDataPos = -1;
  lastInFile = 0;
  versionIndex = -1;
  control[0] = '\0';
  data[0] = '\0';
  controlLineLength_ = dataLineLength_ = 0;
  lineAt_ = -1;
  lineFault_ = IDocLineFault::kNone;
  statusRecord.reset();
  statusControlRecord.reset();
  statusSegment.reset();
  trailer.reset();
}

std::int16_t IDoc::Release() {
  if (fileName && stream_) stream_->Close();
  Reset();
  return kIDocDone;
}

std::FILE* IDoc::Stream() const {
  return stream_ ? stream_->stream() : nullptr;
}

std::int64_t IDoc::LineNumber() const {
  return stream_ && lineAt_ >= 0 ? stream_->LineNumberAt(lineAt_) : 0;
}

std::int16_t IDoc::Open(const char* name) {
  if (name == nullptr) return kIDocCannotOpen;
  std::FILE* stream = nullptr;
  if (!platform::OpenInputStream(name, &stream).ok()) return kIDocCannotOpen;
  std::int16_t result = Load(stream);
  if (Stream() != stream) {  // the load could not take the stream on
    std::fclose(stream);
    return result;
  }
  fileName = name;
  return result;
}

std::int16_t IDoc::Load(std::FILE* stream) {
  if (stream == nullptr) return kIDocNoStream;
  // The stream this IDoc already reads stays open, owned as before, and keeps its window.
  std::shared_ptr<IDocStream> same;
  std::optional<std::string> owner;
  if (Stream() == stream) {
    same = stream_;
    owner.swap(fileName);
  }
  Release();
  if (same) {
    stream_ = std::move(same);
    fileName.swap(owner);
  } else {
    try {
      stream_ = std::make_shared<IDocStream>(stream);
    } catch (const std::bad_alloc&) {
      return kIDocNoMemory;
    }
  }
  return LoadHeader();
}

std::int16_t IDoc::LoadHeader() {
  idocStart = idocEnd = firstDataPos = curDataPos = -1;
  lastInFile = 0;
  versionIndex = -1;
  lineAt_ = -1;
  lineFault_ = IDocLineFault::kNone;
  if (Stream() == nullptr) return kIDocNoStream;
  IDocStream& in = *stream_;
  std::int64_t at = in.Position();
  // A caller that stopped reading data records early left the stream inside the IDoc loaded
  // last: its remaining lines are passed over.
  if (in.loadedDataStart >= 0 && at >= in.loadedDataStart && at < in.loadedNext) {
    at = in.loadedNext;
  }
  std::int64_t line = at == in.loadedNext ? in.loadedNextLine : in.LineNumberAt(at);
  std::int64_t blank_lines = 0;
  LineStatus status = in.SkipBlankLines(at, kNoLimit, at, &at, &blank_lines);
  if (status != LineStatus::kOk) {
    lineFault_ = FaultOf(status);
    return LineError(status);
  }
  // Line numbers within this IDoc count from its control line, which stays in memory with it.
  in.SetLineAnchor(at, line > 0 ? line + blank_lines : 0);
  lineAt_ = at;
  std::int16_t result = ReadControlRecordAt(at);
  if (result != kIDocDone) {
    in.SetPosition(at);
    versionIndex = -1;
    if (result == kIDocNotControlRecord) {
      lineFault_ = IDocLineFault::kNotControlRecord;
      return kIDocNotAtControlLine;
    }
    return result;
  }
  idocStart = at;
  bool found = false;
  std::int64_t next = 0;
  std::int64_t data_lines = 0;
  status = in.FindControlLine(firstDataPos, idocStart, &found, &next, &data_lines);
  if (status != LineStatus::kOk) {
    idocStart = firstDataPos = -1;
    versionIndex = -1;
    std::memset(control, 0, kRecordBytes);
    lineFault_ = FaultOf(status);
    return LineError(status);
  }
  idocEnd = found ? next - 1 : next;
  lastInFile = found ? 0 : 1;
  in.SetPosition(next);
  in.loadedDataStart = firstDataPos;
  in.loadedNext = next;
  in.loadedNextLine = line > 0 ? line + blank_lines + 1 + data_lines : 0;
  return kIDocDone;
}

// A read that fails leaves its record zero-filled; one that succeeds copies the line with zero
// bytes behind it (CopyText), so the buffer is cleared once either way.
std::int16_t IDoc::ZeroControl(std::int16_t result) {
  std::memset(control, 0, kRecordBytes);
  return result;
}

std::int16_t IDoc::ZeroData(std::int16_t result) {
  std::memset(data, 0, kRecordBytes);
  return result;
}

std::int16_t IDoc::ReadControlRecord() {
  if (Stream() == nullptr) return ZeroControl(kIDocNoStream);
  return ReadControlRecordAt(stream_->Position());
}

std::int16_t IDoc::ReadControlRecordAt(std::int64_t at) {
  IDocStream& in = *stream_;
  Line line;
  LineStatus status = in.SkipBlankLines(at, at, at, &at);  // a byte order mark only
  if (status == LineStatus::kOk) status = in.ReadLine(at, at, &line);
  if (status != LineStatus::kOk) {
    lineFault_ = FaultOf(status);
    return ZeroControl(LineError(status));
  }
  in.SetPosition(line.next);
  int release = RecognizeRelease(line.text);
  if (release < 0) return ZeroControl(kIDocNotControlRecord);
  CopyText(control, line.text);
  controlLineLength_ = line.text.size();
  firstDataPos = line.next;
  versionIndex = static_cast<std::int16_t>(release);
  return kIDocDone;
}

std::int16_t IDoc::FindNextControlRecord() {
  if (Stream() == nullptr) return kIDocNoStream;
  IDocStream& in = *stream_;
  std::int64_t at = in.Position();
  bool found = false;
  // Nothing before the control line is needed again, so the window keeps none of it.
  const LineStatus status = in.FindControlLine(at, -1, &found, &at);
  if (status != LineStatus::kOk) return LineError(status);
  in.SetPosition(at);
  return found ? kIDocDone : kIDocNoFurtherControl;
}

std::int16_t IDoc::FirstDataRecord() {
  lineFault_ = IDocLineFault::kNone;
  if (firstDataPos < 0 || idocEnd < 0) return ZeroData(kIDocNoDataRecord);
  if (Stream() == nullptr) return ZeroData(kIDocNoStream);
  std::int64_t at = 0;
  const LineStatus status = stream_->SkipBlankLines(firstDataPos, DataEnd(), idocStart, &at);
  if (status != LineStatus::kOk) return ZeroData(LineError(status));
  if (at >= DataEnd()) return ZeroData(kIDocNoDataRecords);
  return ReadDataRecordAt(at);
}

std::int16_t IDoc::NextDataRecord() {
  lineFault_ = IDocLineFault::kNone;
  if (firstDataPos < 0 || idocEnd < 0) return kIDocNoDataRecord;
  if (Stream() == nullptr) return kIDocNoStream;
  std::int64_t at = stream_->Position();
  if (at < firstDataPos || at >= DataEnd()) return kIDocNoDataRecord;  // `data` stays
  const LineStatus status = stream_->SkipBlankLines(at, DataEnd(), idocStart, &at);
  if (status != LineStatus::kOk) return ZeroData(LineError(status));
  if (at >= DataEnd()) return ZeroData(kIDocNoDataRecord);
  return ReadDataRecordAt(at);
}

// Reads the data line at `at` and moves the stream behind it and the blank lines that follow.
// The whole IDoc, from its control line, stays in memory meanwhile: a pipe cannot be read
// again, and line numbers are counted in it.
std::int16_t IDoc::ReadDataRecordAt(std::int64_t at) {
  IDocStream& in = *stream_;
  lineAt_ = at;
  Line line;
  LineStatus status = in.ReadLine(at, idocStart, &line);
  if (status != LineStatus::kOk) {
    lineFault_ = FaultOf(status);
    return ZeroData(LineError(status));
  }
  CopyText(data, line.text);
  dataLineLength_ = line.text.size();
  curDataPos = at;
  std::int64_t after = line.next;
  status = in.SkipBlankLines(after, DataEnd(), idocStart, &after);
  if (status != LineStatus::kOk) return LineError(status);
  in.SetPosition(after);
  return after >= DataEnd() ? kIDocLastDataRecord : kIDocDone;
}

std::int16_t IDoc::CopyControlRecord(char* destination) const {
  if (destination == nullptr) return kIDocMissingArgument;
  if (!HasVersion()) return kIDocNotControlRecord;
  std::memcpy(destination, control, IDocRecordKinds[kIDocControlKind].length[versionIndex]);
  return kIDocDone;
}

std::int16_t IDoc::CopyDataRecord(char* destination) const {
  if (destination == nullptr) return kIDocMissingArgument;
  if (!HasVersion()) return kIDocNotControlRecord;
  std::memcpy(destination, data, IDocRecordKinds[kIDocDataKind].length[versionIndex]);
  return kIDocDone;
}
