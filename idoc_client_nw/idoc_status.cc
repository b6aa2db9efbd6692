// Status IDocs: the status record, the control record of a status IDoc and the status segment
// built from the loaded IDoc, their appending as lines, and the texts of the status codes.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>

#include "idoc_client_nw/durable_append.h"
#include "idoc_client_nw/idoc_file.h"
#include "platform/win/clock.h"
#include "platform/win/time_text.h"

namespace {

// Entry 0 is the revision text; entry c + 1 the text of status code c, for c = 0 to 72.
constexpr int kStatusTexts = 74;
// Entry 0 is returned by Revision, and status code c reads entry c + 1: StatusText(53) reads entry
// 54, "Application document posted". Codes with no text here, such as 42 to 49, give an empty
// string rather than nullptr.
constexpr const char* IDocStatusTexts[kStatusTexts] = {
    "$Revision: 1.1.2.2 $",
    "",                                                      // 00
    "Intermediate Document created",                         // 01
    "Error passing data to port",                            // 02
    "Data passed to port OK",                                // 03
    "Error within control information of EDI system",        // 04
    "Error during translation",                              // 05
    "Translation OK",                                        // 06
    "Error during syntax check",                             // 07
    "Syntax check OK",                                       // 08
    "Error during interchange handling",                     // 09
    "Interchange handling OK",                               // 10
    "Error during dispatch",                                 // 11
    "Dispatch OK",                                           // 12
    "Retransmission OK",                                     // 13
    "Interchange Acknowledgement positive",                  // 14
    "Interchange Acknowledgement negative",                  // 15
    "Functional Acknowledgement positive",                   // 16
    "Functional Acknowledgement negative",                   // 17
    "Triggering EDI subsystem OK",                           // 18
    "Data transfer for test OK",                             // 19
    "Error triggering EDI subsystem",                        // 20
    "Error passing data for test",                           // 21
    "Dispatch OK, acknowledgement still due",                // 22
    "Error during retransmission",                           // 23
    "Control Information of EDI subsystem OK",               // 24
    "Processing despite syntax error (outbound)",            // 25
    "Error during syntax check of IDoc (outbound)",          // 26
    "Error in dispatch level (ALE service)",                 // 27
    "not a valid status",                                    // 28
    "Error in ALE service",                                  // 29
    "IDoc ready for dispatch (ALE service)",                 // 30
    "Error - no further processing",                         // 31
    "IDoc was edited",                                       // 32
    "Original of an IDoc which was edited",                  // 33
    "Error in control record of IDoc",                       // 34
    "Reload IDoc from archive",                              // 35
    "Electronic signature not performed (timeout)",          // 36
    "IDoc added incorrectly",                                // 37
    "IDoc archived",                                         // 38
    "IDoc is in the receiving system (ALE service)",         // 39
    "Application document not created in receiving system",  // 40
    "Application document created in receiving system",      // 41
    "",                                                      // 42
    "",                                                      // 43
    "",                                                      // 44
    "",                                                      // 45
    "",                                                      // 46
    "",                                                      // 47
    "",                                                      // 48
    "",                                                      // 49
    "IDoc added",                                            // 50
    "Error: Application document not posted",                // 51
    "Application document not fully posted",                 // 52
    "Application document posted",                           // 53
    "Error during formal application check",                 // 54
    "Formal application check OK",                           // 55
    "IDoc with errors added",                                // 56
    "Test IDoc: Error during application check",             // 57
    "Error processing the invoice",                          // 58
    "Appl. -WF generated",                                   // 59
    "Error during syntax check of IDoc (inbound)",           // 60
    "Processing despite syntax error (inbound)",             // 61
    "IDoc passed to application",                            // 62
    "Error passing IDoc to application",                     // 63
    "IDoc ready to be passed to application",                // 64
    "Error in ALE service",                                  // 65
    "",                                                      // 66
    "",                                                      // 67
    "Error - no further processing",                         // 68
    "IDoc was edited",                                       // 69
    "Original of an IDoc which was edited",                  // 70
    "Reload of an IDoc which was edited",                    // 71
    "IDoc archived",                                         // 72
};

// Fixed values of the records the builders write.
constexpr char kStatusIDocType[] = "SYSTAT01";
// kPartner is written as the receiver partner, the sender port and the sender partner of the
// status control record, and as REPID of the status segment. kPartnerType is written as both
// RCVPRT and SNDPRT.
constexpr char kPartner[] = "TORVALE";
constexpr char kPartnerType[] = "LS";

// The local date and time of one moment.
struct Stamp {
  std::string date;
  std::string time;
};

// Both texts come from one clock reading and one conversion, so the date and the time always
// describe the same moment, even when a build runs across midnight.
Stamp Now() {
  const std::optional<std::tm> local = win::LocalTime(platform::CurrentClock().WallSeconds());
  return Stamp{win::TimeText(local, win::kIDocDateFormat),
               win::TimeText(local, win::kIDocTimeFormat)};
}

// A missing record returns the caller's `missing` code before the stream is checked. The stream
// belongs to the caller and is never closed here.
std::int16_t WriteLine(const std::optional<std::string>& record, std::int16_t missing,
                       std::FILE* out) {
  if (!record) return missing;
  if (out == nullptr) return kIDocNoStream;
  // Only the text before the first zero byte is written. A 63-byte buffer with a zero at index 40
  // writes 40 bytes, then CR LF.
  const std::size_t length = ::strnlen(record->c_str(), record->size());
  // The stream is flushed after each line, so a short write of either part or a failed flush
  // reports kIDocStreamFailed instead of kIDocDone.
  if (std::fwrite(record->data(), 1, length, out) != length ||
      std::fwrite("\r\n", 1, 2, out) != 2 || std::fflush(out) != 0) {
    return kIDocStreamFailed;
  }
  return kIDocDone;
}

// The checks run in order: a null file name gives kIDocCannotOpen even when no record exists, and
// a missing record then gives `missing`. Every call opens the file, appends one line and closes it
// again.
std::int16_t AppendLine(const std::optional<std::string>& record, std::int16_t missing,
                        const char* fileName) {
  if (fileName == nullptr) return kIDocCannotOpen;
  if (!record) return missing;  // before the file is touched
  DurableAppend file;
  if (!file.Open(fileName)) return kIDocCannotOpen;
  // The text is trimmed at the first zero byte, as in WriteLine. The text and its CR LF go to
  // Append as one piece.
  std::string line(record->c_str(), ::strnlen(record->c_str(), record->size()));
  line += "\r\n";
  const bool appended = file.Append(line);
  // Close runs even when Append failed, so the file is not left open. kIDocDone needs both calls
  // to succeed.
  const bool closed = file.Close();
  return appended && closed ? kIDocDone : kIDocStreamFailed;
}

}  // namespace

const char* IDoc::Revision() {
  return IDocStatusTexts[0];
}

const char* IDoc::StatusText(int code) {
  // With 74 entries, codes 0 to 72 are accepted. Code -1 or any code of 73 or more returns
  // nullptr.
  if (code < 0 || code + 1 >= kStatusTexts) return nullptr;
  return IDocStatusTexts[code + 1];
}

// A record of `kind` for the loaded release, blank-filled; an earlier one is gone either way.
std::int16_t IDoc::NewStatusBuffer(IDocRecordKind kind, std::optional<std::string>* record) {
  // The earlier record is reset before allocating. If the allocation throws, the record stays
  // empty instead of keeping its old contents.
  record->reset();
  try {
    // The length is that of `kind` in the loaded release's layout, and callers check versionIndex
    // first. Space filling leaves every field that is not set blank.
    record->emplace(static_cast<std::size_t>(IDocRecordKinds[kind].length[versionIndex]), ' ');
  } catch (const std::bad_alloc&) {
    return kIDocNoMemory;
  }
  return kIDocDone;
}

// A status from 0 to 99 is written as two digits, so 5 becomes "05". The status, the text and the
// release are checked before any buffer is made.
std::int16_t IDoc::BuildStatusRecord(int status, const char* text) {
  if (status < 0 || status > 99) return kIDocBadStatusCode;
  if (text == nullptr) return kIDocMissingArgument;
  if (versionIndex < 1 || versionIndex >= kIDocVersionIndexes) return kIDocNotControlRecord;
  std::int16_t made = NewStatusBuffer(kIDocStatusKind, &statusRecord);
  if (made != kIDocDone) return made;
  const Stamp now = Now();
  char code[16];
  std::snprintf(code, sizeof code, "%02d", status);
  // Each field's result is discarded. Once the buffer exists the build returns kIDocDone, whatever
  // the single fields gave.
  auto set = [this](const char* name, const char* value) {
    (void)SetStatusField(StatusFieldIndex(name), value);
  };
  // The value is taken by name from the loaded IDoc's control record. A name that yields nothing
  // leaves the field blank.
  auto copy = [&](const char* name) {
    std::optional<std::string> value = GetControlFieldByName(name);
    if (value) set(name, value->c_str());
  };
  set("TABNAM", IDocRecordKinds[kIDocStatusKind].name[versionIndex]);
  set("LOGDAT", now.date.c_str());
  set("LOGTIM", now.time.c_str());
  for (const char* name : {"DOCNUM", "MANDT", "REFGRP", "REFINT", "REFMES"}) copy(name);
  set("STATUS", code);
  set("STATXT", text);
  // Release index 3 gets no STACOD. Every other accepted release gets eight zeros.
  if (versionIndex != 3) set("STACOD", "00000000");
  return kIDocDone;
}

// No status, text or partner is taken from the caller. Apart from MANDT and DOCREL copied from the
// loaded control record, all fields are fixed values or the current time.
std::int16_t IDoc::BuildStatusControlRecord() {
  if (versionIndex < 1 || versionIndex >= kIDocVersionIndexes) return kIDocNotControlRecord;
  std::int16_t made = NewStatusBuffer(kIDocControlKind, &statusControlRecord);
  if (made != kIDocDone) return made;
  const Stamp now = Now();
  auto set = [this](const char* name, const char* value) {
    (void)SetStatusControlField(ControlFieldIndex(name), value);
  };
  set("TABNAM", IDocRecordKinds[kIDocControlKind].name[versionIndex]);
  // A field that the loaded control record does not yield stays blank.
  for (const char* name : {"MANDT", "DOCREL"}) {
    std::optional<std::string> value = GetControlFieldByName(name);
    if (value) set(name, value->c_str());
  }
  set(versionIndex == 3 ? "IDOCTYP" : "DOCTYP", kStatusIDocType);
  set("DIRECT", "2");
  set("RCVPRT", kPartnerType);
  set("RCVPRN", kPartner);
  set("OUTMOD", "2");
  set("SNDPOR", kPartner);
  set("SNDPRT", kPartnerType);
  set("SNDPRN", kPartner);
  set("CREDAT", now.date.c_str());  // release 2 ends before these three: they are not written
  set("CRETIM", now.time.c_str());
  set("MESTYP", "STATUS");
  return kIDocDone;
}

// Release index 1 is refused here, so only releases from index 2 on get a status segment. The
// segment number is zero-padded to six digits, so 7 becomes "000007".
std::int16_t IDoc::BuildStatusSegment(int segmentNumber, const char* userName, int status,
                                      const char* text) {
  if (status < 0 || status > 99) return kIDocBadStatusCode;
  if (text == nullptr) return kIDocMissingArgument;
  if (versionIndex < 2 || versionIndex >= kIDocVersionIndexes) return kIDocNotControlRecord;
  std::int16_t made = NewStatusBuffer(kIDocStatusSegmentKind, &statusSegment);
  if (made != kIDocDone) return made;
  const Stamp now = Now();
  char number[16];
  std::snprintf(number, sizeof number, "%06d", segmentNumber);
  char code[16];
  std::snprintf(code, sizeof code, "%02d", status);
  auto set = [this](const char* name, const char* value) {
    // Null values are skipped. A null userName therefore leaves UNAME blank instead of failing the
    // build.
    if (value != nullptr) (void)SetStatusSegmentField(StatusSegmentFieldIndex(name), value);
  };
  auto from_control = [this](const char* name) { return GetControlFieldByName(name); };
  const char* segment_name = IDocRecordKinds[kIDocStatusSegmentKind].name[versionIndex];
  // Only release index 2 also carries DTABNAM and DDTINT2.
  if (versionIndex == 2) {
    set("DTABNAM", segment_name);
    set("DDTINT2", "5");
  }
  set("DSEGNAM", segment_name);
  if (auto mandt = from_control("MANDT")) set("DMANDT", mandt->c_str());
  set("DSEGNUM", number);
  set("DPSGNUM", "000000");
  set("DHLEVEL", "02");
  set("TABNAM", IDocRecordKinds[kIDocStatusKind].name[versionIndex]);
  for (const char* name : {"MANDT", "DOCNUM"}) {
    if (auto value = from_control(name)) set(name, value->c_str());
  }
  set("LOGDAT", now.date.c_str());
  set("LOGTIM", now.time.c_str());
  set("STATUS", code);
  set("UNAME", userName);
  set("REPID", kPartner);
  set("STACOD", code);
  set("STATXT", text);
  // REFGRP is read from the status record built by BuildStatusRecord, not from the control record.
  // It is filled only when that record yields a value, so building the status record first
  // matters.
  if (auto refgrp = GetStatusFieldByName("REFGRP")) set("REFGRP", refgrp->c_str());
  // ARCKEY comes from the loaded control record along with the two references.
  for (const char* name : {"REFINT", "REFMES", "ARCKEY"}) {
    if (auto value = from_control(name)) set(name, value->c_str());
  }
  set("STATYP", "I");
  return kIDocDone;
}

// Each file-name overload opens, appends and closes per call. Each FILE* overload writes to a
// stream the caller keeps open.
std::int16_t IDoc::AppendStatusRecord(const char* fileName) {
  return AppendLine(statusRecord, kIDocNoStatusRecord, fileName);
}
std::int16_t IDoc::AppendStatusRecord(std::FILE* out) {
  return WriteLine(statusRecord, kIDocNoStatusRecord, out);
}
std::int16_t IDoc::AppendStatusControlRecord(const char* fileName) {
  return AppendLine(statusControlRecord, kIDocNoStatusControl, fileName);
}
std::int16_t IDoc::AppendStatusControlRecord(std::FILE* out) {
  return WriteLine(statusControlRecord, kIDocNoStatusControl, out);
}
// A missing status segment reports kIDocNoStatusRecord, the same code as a missing status record.
std::int16_t IDoc::AppendStatusSegment(const char* fileName) {
  return AppendLine(statusSegment, kIDocNoStatusRecord, fileName);
}
std::int16_t IDoc::AppendStatusSegment(std::FILE* out) {
  return WriteLine(statusSegment, kIDocNoStatusRecord, out);
}

std::int16_t IDoc::SetStatusControlField(int row, const char* value) {
  // The row range is checked first, then the value, then the buffer. So a bad row gives
  // kIDocBadRow even before any record is built.
  if (row < kIDocFirstControlRow || row > kIDocLastControlRow) return kIDocBadRow;
  if (value == nullptr) return kIDocMissingArgument;
  if (!statusControlRecord) return kIDocNoRecordBuffer;
  // The field is written in place within the buffer's current size. The buffer is never resized
  // here.
  return SetFieldIn(statusControlRecord->data(), statusControlRecord->size(), row, value);
}

std::optional<std::string> IDoc::GetStatusControlField(int row) const {
  // An out-of-range row and a record not yet built both give nullopt, so callers cannot tell the
  // two apart.
  if (row < kIDocFirstControlRow || row > kIDocLastControlRow || !statusControlRecord) {
    return std::nullopt;
  }
  auto value = FieldIn(statusControlRecord->data(), statusControlRecord->size(), row);
  // The field's text is copied into a new string, so the result outlives later changes to the
  // buffer.
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string> IDoc::GetStatusControlFieldByName(const char* name) const {
  // IDocFindRow resolves the name in the control record layout, which the status control record
  // shares.
  return GetStatusControlField(IDocFindRow(kIDocControlKind, name));
}

std::int16_t IDoc::FreeStatusControlRecord() {
  // The result is kIDocDone whether or not a record was held. Until the record is rebuilt,
  // AppendStatusControlRecord reports kIDocNoStatusControl.
  statusControlRecord.reset();
  return kIDocDone;
}
