// Walks arbitrary bytes as an IDoc file the way the sending client does, touching every field
// of every record, and checks what the model promises about positions and records; each IDoc
// written out by the model must read back with the same release and data records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "idoc_client_nw/idoc_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void TouchFields(const IDoc& idoc, int first, int last) {
  for (int row = first; row <= last; ++row) {
    std::optional<std::string> value = idoc.GetField(row);
    if (value) Check(value->size() <= 1000 && value->find('\0') == std::string::npos);
    Check(idoc.HasField(row) == (value.has_value() ? 1 : 0));
  }
}

// Writes the loaded IDoc into memory and reads it back: same release, same number of data
// records, and only CR LF line ends.
void CheckRoundTrip(IDoc& idoc, long records) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* memory = ::open_memstream(&bytes, &size);
  if (memory == nullptr) return;
  std::int16_t written = idoc.WriteTo(memory);
  std::fclose(memory);
  if (written == kIDocDone) {
    for (std::size_t i = 0; i < size; ++i)
      Check(bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r'));
    std::FILE* back = ::fmemopen(bytes, size, "r");
    if (back != nullptr) {
      IDoc copy;
      Check(copy.Load(back) == kIDocDone);
      Check(copy.versionIndex == idoc.versionIndex && copy.lastInFile == 1);
      long n = 0;
      for (std::int16_t r = copy.FirstDataRecord(); r == kIDocDone || r == kIDocLastDataRecord;
           r = copy.NextDataRecord()) {
        ++n;
        if (r == kIDocLastDataRecord) break;
      }
      Check(n == records);
      copy.Release();
      std::fclose(back);
    }
  } else {
    Check(written == kIDocBadLine || written == kIDocStreamFailed);
  }
  std::free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(bytes), size, "r");
  if (stream == nullptr) return 0;
  IDoc idoc;
  const std::int64_t end = static_cast<std::int64_t>(size);
  // Every load consumes at least one byte, so a walk has at most size + 1 steps.
  for (std::size_t step = 0; step <= size; ++step) {
    std::int16_t loaded = idoc.Load(stream);
    if (loaded != kIDocDone) {
      Check(loaded < 0 && idoc.versionIndex == -1);
      break;
    }
    Check(idoc.versionIndex >= 1 && idoc.versionIndex <= 3);
    Check(std::strncmp(idoc.control, "EDI_DC", 6) == 0);
    Check(std::strlen(idoc.control) <= IDoc::kRecordBytes - 1);
    Check(0 <= idoc.idocStart && idoc.idocStart < idoc.firstDataPos);
    Check(idoc.firstDataPos <= idoc.idocEnd + 1 && idoc.idocEnd <= end);
    Check((idoc.lastInFile == 1) == (idoc.idocEnd == end));
    TouchFields(idoc, kIDocFirstControlRow, kIDocLastControlRow);
    char copy[1100];
    Check(idoc.CopyControlRecord(copy) == kIDocDone);
    Check(idoc.SetControlField(IDoc::ControlFieldIndex("DOCNUM"), "0000000000000001") == 0);

    std::int16_t r = idoc.FirstDataRecord();
    std::int64_t previous = idoc.firstDataPos - 1;
    long records = 0;
    while (r == kIDocDone || r == kIDocLastDataRecord) {
      ++records;
      Check(idoc.curDataPos > previous && idoc.curDataPos <= idoc.idocEnd);
      Check(std::strncmp(idoc.data, "EDI_DC", 6) != 0);
      previous = idoc.curDataPos;
      TouchFields(idoc, kIDocFirstDataRow, kIDocLastDataRow);
      Check(idoc.CopyDataRecord(copy) == kIDocDone);
      const IDoc by_value(idoc);
      Check(by_value.GetDataField(45) == idoc.GetDataField(45));
      if (r == kIDocLastDataRecord) {
        Check(idoc.NextDataRecord() == kIDocNoDataRecord);
        break;
      }
      r = idoc.NextDataRecord();
    }
    Check(r != kIDocNoDataRecord);
    if (r == kIDocLastDataRecord || r == kIDocNoDataRecords) CheckRoundTrip(idoc, records);
    if (idoc.lastInFile) {
      Check(idoc.Load(stream) == kIDocStreamFailed);
      break;
    }
  }
  idoc.Release();
  std::fclose(stream);
  return 0;
}
