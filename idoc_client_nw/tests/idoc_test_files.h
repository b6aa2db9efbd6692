// Fixture files for the IDoc file model's tests: records built from the shared field tables,
// files in a temporary directory, and a transcript of what the model reads from a file.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "idoc_server/idoc_records.h"

namespace idoc_test {

// A record of `table`'s layout: every field blank-filled to its width, the named ones holding
// their values; cut to `width` characters when that is given.
std::string Record(const IdocFieldDef* table,
                   std::initializer_list<std::pair<const char*, std::string>> values,
                   std::size_t width = std::string::npos);

// The usual fixture records. `docnum` is written as 16 digits.
std::string Control40(int docnum, std::size_t width = kEdiDc40Width);
std::string Data40(int docnum, int segnum, const std::string& sdata);
std::string Control3(int docnum, std::size_t width = kEdiDcWidth);  // 403 gives release 2
std::string Data3(int docnum, int segnum, const std::string& sdata);

// The lines joined, each followed by `eol`.
std::string Lines(std::initializer_list<std::string> lines, const std::string& eol);

// Walks the file as the sending client does and describes each IDoc on one line:
// "<release> <DOCNUM> <SDATA of each data record, trailing blanks cut, joined by ','> <more|last>",
// with "-" for an IDoc without data records. A failed load ends the walk with "load <code>", a
// failed data read with "data <code>" in place of the list.
std::string Transcript(std::FILE* stream);
std::string TranscriptOf(const std::string& bytes);

// Everything `stream` holds, read from its start.
std::string Contents(std::FILE* stream);

struct CloseFile {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

// A stream over an unnamed temporary file holding `bytes`, opened for reading and writing, at
// its start.
FilePtr StreamOf(const std::string& bytes);

// A stream that serves `bytes` from memory and counts in *served every byte it hands to the C
// library: a file when `seekable`, else a pipe (no position, no seeking).
FilePtr CountingStreamOf(const std::string& bytes, bool seekable, std::size_t* served);

}  // namespace idoc_test
