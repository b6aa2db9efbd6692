/*
 * Builds fixed-width IDoc fixture records from the shared field tables, joins them into file text,
 * and reads files back through the IDoc model into one transcript line per IDoc, which tests
 * compare as plain strings. Record fills each field of a table in order, and the Control and Data
 * helpers pass it fixed TABNAM, MANDT and SEGNAM values plus zero-padded numbers. StreamOf puts
 * bytes into a temporary file. CountingStreamOf serves them from memory through fopencookie,
 * counts what the C library pulls, and can refuse seeking.
 */
#include "idoc_client_nw/tests/idoc_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "idoc_client_nw/idoc_file.h"

namespace idoc_test {

// Fields come from the table up to the entry with an empty name. For each field the last pair with
// that name wins, a longer value is cut to the field's length, and a shorter or missing one is
// blank-filled. A given width then cuts or pads the whole record, so width 100 keeps only the
// first 100 characters.
std::string Record(const IdocFieldDef* table,
                   std::initializer_list<std::pair<const char*, std::string>> values,
                   std::size_t width) {
  std::string record;
  for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
    std::string value;
    for (const auto& [name, text] : values) {
      if (std::strcmp(name, f->name) == 0) value = text;
    }
    value.resize(static_cast<std::size_t>(f->length), ' ');
    record += value;
  }
  if (width != std::string::npos) record.resize(width, ' ');
  return record;
}

namespace {

std::string Docnum(int n) {
  char text[32];
  // Zero-padded to 16 digits, so 42 gives "0000000000000042".
  std::snprintf(text, sizeof text, "%016d", n);
  return text;
}

std::string Segnum(int n) {
  char text[16];
  // Zero-padded to six digits, so 7 gives "000007".
  std::snprintf(text, sizeof text, "%06d", n);
  return text;
}

std::string Trimmed(std::string text) {
  // An all-blank text gives npos, and npos + 1 wraps to 0, so the whole text is erased and a blank
  // SDATA shows as nothing between commas.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::string Control40(int docnum, std::size_t width) {
  return Record(EdiDc40Fields,
                {{"TABNAM", "EDI_DC40"}, {"MANDT", "100"}, {"DOCNUM", Docnum(docnum)}}, width);
}

std::string Data40(int docnum, int segnum, const std::string& sdata) {
  return Record(EdiDd40Fields, {{"SEGNAM", "E1FIXTURE"},
                                {"MANDT", "100"},
                                {"DOCNUM", Docnum(docnum)},
                                {"SEGNUM", Segnum(segnum)},
                                {"SDATA", sdata}});
}

std::string Control3(int docnum, std::size_t width) {
  return Record(EdiDcFields, {{"TABNAM", "EDI_DC"}, {"MANDT", "100"}, {"DOCNUM", Docnum(docnum)}},
                width);
}

std::string Data3(int docnum, int segnum, const std::string& sdata) {
  return Record(EdiDdFields, {{"TABNAM", "EDI_DD"},
                              {"MANDT", "100"},
                              {"DOCNUM", Docnum(docnum)},
                              {"SEGNUM", Segnum(segnum)},
                              {"SEGNAM", "E1FIXTURE"},
                              {"SDATA", sdata}});
}

std::string Lines(std::initializer_list<std::string> lines, const std::string& eol) {
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  return out;
}

std::string Transcript(std::FILE* stream) {
  std::string out;
  IDoc idoc;
  // The guard stops a model that never reports the last IDoc; the transcript then ends with
  // "runaway".
  for (int guard = 0; guard < 1000; ++guard) {
    std::int16_t loaded = idoc.Load(stream);
    if (loaded != kIDocDone) return out + "load " + std::to_string(loaded) + "\n";
    // The release printed is versionIndex + 1, and a missing DOCNUM shows as "?".
    out += std::to_string(idoc.versionIndex + 1) + " " +
           idoc.GetControlFieldByName("DOCNUM").value_or("?") + " ";
    std::string records;
    std::int16_t r = idoc.FirstDataRecord();
    if (r == kIDocNoDataRecords) records = "-";
    // Both kIDocDone and kIDocLastDataRecord mean a record was read, and the next one is asked for
    // only after kIDocDone.
    for (; r == kIDocDone || r == kIDocLastDataRecord; r = idoc.NextDataRecord()) {
      records +=
          (records.empty() ? "" : ",") + Trimmed(idoc.GetDataFieldByName("SDATA").value_or("?"));
      if (r == kIDocLastDataRecord) break;
    }
    // An error code that ended the reading is added after any SDATA already collected.
    if (r < 0 && r != kIDocNoDataRecords) {
      records += (records.empty() ? "" : ",") + std::string("data ") + std::to_string(r);
    }
    out += records;
    // lastInFile picks the marker and also decides whether another Load is tried.
    out += idoc.lastInFile ? " last\n" : " more\n";
    if (idoc.lastInFile) return out;
  }
  return out + "runaway\n";
}

FilePtr StreamOf(const std::string& bytes) {
  // tmpfile opens the file for update, so the model under test can both read it and rewrite it.
  FilePtr f(std::tmpfile());
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
  // Returns to the start so the first Load reads from the first byte.
  std::rewind(f.get());
  return f;
}

namespace {

// State behind one cookie stream: the bytes, the read position, and the caller's counter, which
// must outlive the stream.
struct Served {
  std::string bytes;
  std::size_t at = 0;
  std::size_t* served;
};

ssize_t ReadServed(void* cookie, char* buffer, std::size_t size) {
  Served& s = *static_cast<Served*>(cookie);
  // Serves at most what remains. A return of 0 at the end is how fopencookie learns of end of
  // file.
  const std::size_t n = std::min(size, s.bytes.size() - s.at);
  std::memcpy(buffer, s.bytes.data() + s.at, n);
  s.at += n;
  *s.served += n;
  return static_cast<ssize_t>(n);
}

int SeekServed(void* cookie, off64_t* offset, int whence) {
  Served& s = *static_cast<Served*>(cookie);
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(s.at)
                                            : static_cast<off64_t>(s.bytes.size());
  // A target before the start is refused and one past the end is clamped to the end. The new
  // position goes back through *offset, as fopencookie expects.
  if (base + *offset < 0) return -1;
  s.at = std::min(static_cast<std::size_t>(base + *offset), s.bytes.size());
  *offset = static_cast<off64_t>(s.at);
  return 0;
}

int CloseServed(void* cookie) {
  // The FILE owns its Served, which is freed when the stream is closed.
  delete static_cast<Served*>(cookie);
  return 0;
}

}  // namespace

FilePtr CountingStreamOf(const std::string& bytes, bool seekable, std::size_t* served) {
  *served = 0;
  cookie_io_functions_t io{};
  io.read = ReadServed;
  // Without a seek function, every seek on the stream fails, as it would on a pipe.
  io.seek = seekable ? SeekServed : nullptr;
  io.close = CloseServed;
  FilePtr f(::fopencookie(new Served{bytes, 0, served}, "r", io));
  EXPECT_NE(f, nullptr);
  return f;
}

std::string TranscriptOf(const std::string& bytes) {
  return Transcript(StreamOf(bytes).get());
}

std::string Contents(std::FILE* stream) {
  // The flush makes pending writes part of what is read back. The stream is left at its end.
  std::fflush(stream);
  std::rewind(stream);
  std::string bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  return bytes;
}

}  // namespace idoc_test
