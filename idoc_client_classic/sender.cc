#include "idoc_client_classic/sender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "idoc_client_classic/rfc_error.h"
#include "idoc_client_classic/settings.h"
#include "idoc_server/idoc_records.h"
#include "platform/files/file_io.h"
#include "platform/win/time_text.h"

namespace idocbarge {

const SenderRelease kRelease3 = {
    .tag = "srfctran3",
    .control_key = kControlKey,
    .control_width = kEdiDcWidth,
    .data_width = kEdiDdWidth,
    .data_docnum_pos = kDocnumPosEdiDd,
    .is_release4 = false,
    .control_call_name = "IDOC_CONTROL",
    .data_call_name = "IDOC_DATA",
};
const SenderRelease kRelease4 = {
    .tag = "srfctran4",
    .control_key = kControlKey40,
    .control_width = kEdiDc40Width,
    .data_width = kEdiDd40Width,
    .data_docnum_pos = kDocnumPosEdiDd40,
    .is_release4 = true,
    .control_call_name = "IDOC_CONTROL_REC_40",
    .data_call_name = "IDOC_DATA_REC_40",
};

namespace {

// Type handles of the two release-4 structures; each is installed at most once per run.
RFC_TYPEHANDLE g_edi_dc40_handle = 0;
RFC_TYPEHANDLE g_edi_dd40_handle = 0;

// A DOS end-of-file mark: as the very last byte of a file it is no content.
constexpr char kDosEndOfFile = '\x1a';
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Reads the lines of a stream and keeps at most the first `keep` bytes of each, so that a line
// of any length costs no more memory than a row. A UTF-8 byte order mark at the start of the
// stream and a DOS end-of-file mark as its last byte are passed over.
class LineReader {
 public:
  LineReader(std::FILE* in, std::size_t keep) : in_(in), keep_(keep), buffer_(64 * 1024) {}

  // The next line without its line end ("\n", and a "\r" directly before it), cut to `keep`
  // bytes; the view lasts until the next call. False at the end of the stream or on an error.
  bool Next(std::string_view* line) {
    line_.clear();
    std::size_t total = 0;  // bytes of the line before its "\n"
    bool any = false;
    bool ended = false;  // by a "\n", not by the end of the stream
    blank_ = true;
    while (true) {
      if (pos_ == end_) {
        if (!Refill()) break;
        continue;  // a chunk may hold nothing but a held-back mark
      }
      any = true;
      const char* start = buffer_.data() + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      const std::size_t chunk = nl != nullptr
                                    ? static_cast<std::size_t>(static_cast<const char*>(nl) - start)
                                    : end_ - pos_;
      if (line_.size() < keep_) line_.append(start, std::min(chunk, keep_ - line_.size()));
      // Most lines begin with a record's name: the first byte settles it.
      if (blank_ &&
          std::string_view(start, chunk).find_first_not_of(" \t\r") != std::string_view::npos) {
        blank_ = false;
      }
      total += chunk;
      pos_ += chunk;
      if (nl != nullptr) {
        ++pos_;
        ended = true;
        break;
      }
    }
    if (error_ || !any) return false;
    if (ended && total <= keep_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
    *line = line_;
    return true;
  }

  // The line last read holds nothing but blanks, tabs and carriage returns, over its whole
  // length and not only the part kept.
  bool blank() const { return blank_; }
  bool error() const { return error_; }

 private:
  // Reads the next chunk; false at the end of the stream or on an error (error_ then set).
  bool Refill() {
    std::size_t have = 0;
    if (held_mark_) {
      buffer_[have++] = kDosEndOfFile;
      held_mark_ = false;
    }
    const std::size_t want = buffer_.size() - have;
    const std::size_t got = std::fread(buffer_.data() + have, 1, want, in_);
    if (got < want && std::ferror(in_) != 0) {
      error_ = true;
      return false;
    }
    pos_ = 0;
    end_ = have + got;
    if (end_ > 0 && buffer_[end_ - 1] == kDosEndOfFile) {
      --end_;  // the file's last byte: no content; else held back until the next read tells
      held_mark_ = got == want;
    }
    if (!started_) {
      started_ = true;
      if (std::string_view(buffer_.data(), end_).starts_with(kBom)) pos_ = kBom.size();
    }
    return pos_ < end_ || held_mark_;
  }

  std::FILE* in_;
  std::size_t keep_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string line_;
  bool blank_ = true;
  bool error_ = false;
  bool started_ = false;
  bool held_mark_ = false;
};

// Fills a row with blanks to `width`, copies the line into it, and puts `docnum` (blanks when
// empty) at `docnum_pos` as far as the line reaches there: the number is written into the line
// before the copy, so a short line carries only the part of it that its length covers.
void PutRow(char* row, std::size_t width, std::string_view line, std::size_t docnum_pos,
            std::string_view docnum) {
  std::memset(row, ' ', width);
  std::size_t n = std::min(line.size(), width);
  // A cut inside a UTF-8 character goes back to the character's first byte (a character has
  // at most three bytes behind it), so the row ends in blanks and never in part of one.
  for (int k = 0;
       k < 3 && n > 0 && n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80;
       ++k) {
    --n;
  }
  std::memcpy(row, line.data(), n);
  for (std::size_t i = 0; i < kDocnumWidth && docnum_pos + i < n; ++i) {
    row[docnum_pos + i] = docnum.empty() ? ' ' : docnum[i];
  }
}

std::vector<StructureElement> ElementsOf(const IdocFieldDef* fields, std::size_t count) {
  std::vector<StructureElement> elements;
  for (std::size_t i = 0; i < count; ++i) {
    elements.push_back({fields[i].name, fields[i].rfcType, fields[i].length, 0, 0});
  }
  return elements;
}

[[noreturn]] void FailOnFile(const char* what, const std::string& stamp) {
  Program& p = program();
  const char* path = p.settings.data_file.c_str();
  std::printf("\n%s user data file '%s'\n", what, path);
  p.trace_file.Printf("[%s] %s user data file '%s'\n", stamp.c_str(), what, path);
  p.trace_file.Close();
  std::exit(1);
}

void Warn(const std::string& stamp, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  program().trace_file.Printf("[%s] %s\n", stamp.c_str(), text.c_str());
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Deletes the file that was sent, but only when it is still the one that was read: a file
// replaced or written to since it was opened holds data that did not go out.
void DeleteSentFile(const std::string& path, const struct stat& opened, const std::string& stamp) {
  struct stat now {};
  if (::stat(path.c_str(), &now) == 0 && !SameFile(opened, now)) {
    Warn(stamp, "Warning: user data file '" + path + "' changed while it was sent; it is kept");
    return;
  }
  if (::unlink(path.c_str()) != 0) {
    Warn(stamp, "Warning: cannot delete user data file '" + path + "': " + std::strerror(errno));
  }
}

void InstallStructure(const char* name, const IdocFieldDef* fields, std::size_t count,
                      RFC_TYPEHANDLE* handle, const char* trace_text, const char* failure,
                      const std::string& stamp) {
  if (*handle != 0) return;
  program().trace_file.Printf(trace_text, stamp.c_str());
  const std::vector<StructureElement> elements = ElementsOf(fields, count);
  if (RfcInstallStructure(name, elements.data(), static_cast<unsigned>(elements.size()), handle) !=
      kRfcOk) {
    ReportRfcError(failure);
  }
}

void CheckCallResult(int rc, const char* operation) {
  if (rc == kRfcException || rc == kRfcSysException) {
    ReportRfcError("An RFC Exception has occurred.");
  }
  if (rc != kRfcOk) ReportRfcError(operation);
}

int SendIDocFile(const SenderRelease& release) {
  Program& p = program();
  const Settings& s = p.settings;
  TraceFile& trace = p.trace_file;
  const std::string stamp = win::TraceTimeText(std::time(nullptr));
  const char* st = stamp.c_str();
  trace.Printf("[%s][%s]\n", st, release.tag);

  std::FILE* in = nullptr;  // a FIFO without a writer reads as empty; the open never waits
  if (!platform::OpenInputStream(s.data_file, &in).ok()) FailOnFile("Cannot open", stamp);
  struct stat opened {};
  if (::fstat(::fileno(in), &opened) != 0) FailOnFile("Cannot read", stamp);

  ITAB_H control = ItCreate("IDOC_CONTROL", static_cast<unsigned>(release.control_width), 0, 0);
  if (control == nullptr) ReportRfcError("ItCreate IDOC_CONTROL");
  ITAB_H data = ItCreate("IDOC_DATA", static_cast<unsigned>(release.data_width), 0, 0);
  if (data == nullptr) ReportRfcError("ItCreate IDOC_DATA");
  if (!FillTables(in, release, control, data)) FailOnFile("Cannot read", stamp);

  if (release.is_release4) {
    InstallStructure("EDI_DC40", EdiDc40Fields, kEdiDc40FieldCount, &g_edi_dc40_handle,
                     "[%s] <==  RfcInstallStructure(EDI_DC40)\n", "handle of EDI_DC40", stamp);
    InstallStructure("EDI_DD40", EdiDd40Fields, kEdiDd40FieldCount, &g_edi_dd40_handle,
                     "[%s] <==  RfcInstallStructur(EDI_DD40)\n", "handle of EDI_DD40", stamp);
  }

  if (ItFill(control) > 0 && ItFill(data) > 0) {
    const RFC_TYPEHANDLE control_type = release.is_release4 ? g_edi_dc40_handle : 0;
    const RFC_TYPEHANDLE data_type = release.is_release4 ? g_edi_dd40_handle : 0;
    RfcTable tables[3] = {
        {release.control_call_name, static_cast<unsigned>(std::strlen(release.control_call_name)),
         control_type, 0, control, 0, 0},
        {release.data_call_name, static_cast<unsigned>(std::strlen(release.data_call_name)),
         data_type, 0, data, 0, 0},
        {nullptr, 0, 0, 0, nullptr, 0, 0}};
    RfcParameter exporting[1] = {{nullptr, 0, 0, 0, nullptr}};
    char tid[kRfcTidSize] = {};

    trace.Printf("[%s] <==  RfcCreateTransID\n", st);
    CheckCallResult(RfcCreateTransID(p.rfc_handle, tid), "RfcCreateTransID");

    const char* function = "INBOUND_IDOC_PROCESS";
    if (release.is_release4) {
      function =
          s.function_module.empty() ? "IDOC_INBOUND_ASYNCHRONOUS" : s.function_module.c_str();
    }
    trace.Printf("[%s] <==  RfcIndirectCall(%s)\n", st, function);
    const int rc = RfcIndirectCall(p.rfc_handle, function, exporting, tables, tid);
    std::fclose(in);
    in = nullptr;
    CheckCallResult(rc, "RfcIndirectCall");
    if (s.delete_after_send) DeleteSentFile(s.data_file, opened, stamp);
  }
  if (in != nullptr) std::fclose(in);

  if (ItDelete(control) != kRfcOk) ReportRfcError("ItDelete Idoc Control");
  if (ItDelete(data) != kRfcOk) ReportRfcError("ItDelete Idoc Data");
  trace.Printf("[%s] <==  RfcClose\n", st);
  trace.Flush();
  RfcClose(p.rfc_handle);
  return 0;
}

}  // namespace

std::string RunningDocnum(int position) {
  char text[32];
  std::snprintf(text, sizeof text, "%016d", position);
  return text;
}

bool FillTables(std::FILE* in, const SenderRelease& release, ITAB_H control, ITAB_H data) {
  LineReader reader(in, std::max(release.control_width, release.data_width) + 1);
  int count = 0;
  std::string docnum;  // empty before the first control line
  std::string_view line;
  while (reader.Next(&line)) {
    if (reader.blank()) continue;  // a blank line carries no segment: it is no data row
    if (line.starts_with(release.control_key)) {
      docnum = RunningDocnum(++count);
      char* row = static_cast<char*>(ItAppLine(control));
      if (row == nullptr) ReportRfcError("ItAppLine IDOC_CONTROL");
      PutRow(row, release.control_width, line, kDocnumPosEdiDc40, docnum);
      if (release.is_release4) std::memcpy(row, "EDI_DC40  ", 10);
    } else {
      char* row = static_cast<char*>(ItAppLine(data));
      if (row == nullptr) ReportRfcError("ItAppLine IDOC_DATA");
      PutRow(row, release.data_width, line, release.data_docnum_pos, docnum);
    }
  }
  return !reader.error();
}

int rfc_open() {
  Program& p = program();
  const std::string stamp = win::TraceTimeText(std::time(nullptr));
  static const RfcEnv env{ReportRfcError, nullptr};
  RfcEnvironment(&env);

  std::printf("\n<==  RfcOpen                  rfc_handle = ");
  p.trace_file.Printf("[%s] <==  RfcOpen                  rfc_handle = ", stamp.c_str());
  p.trace_file.Flush();
  RfcErrorInfoEx error_info{};
  p.rfc_handle = RfcOpenEx(p.settings.connect_string.c_str(), &error_info);
  std::printf("%u\n", p.rfc_handle);
  p.trace_file.Printf("%u\n", p.rfc_handle);
  p.trace_file.Flush();
  if (p.rfc_handle == 0) ReportRfcError("RfcOpenEx");
  return 0;
}

int srfctran3() {
  return SendIDocFile(kRelease3);
}
int srfctran4() {
  return SendIDocFile(kRelease4);
}

}  // namespace idocbarge
