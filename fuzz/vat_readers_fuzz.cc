// Feeds arbitrary bytes through what taxtally does with an input file: the segment copy, the
// search for interchange starts, and the reader of each start's syntax (the EDIFACT or the
// TRADACOMS reader, which split every segment they act on), checking what holds for any input.
// The copy and the split are also compared with plain character-by-character forms of the same
// rules.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/win/clock.h"
#include "platform/win/text_file.h"
#include "vat_report/edifact_tax_tally.h"
#include "vat_report/segment_file.h"
#include "vat_report/segment_table.h"
#include "vat_report/tradacoms_tax_tally.h"

using namespace taxtally;  // the program pieces under test
using fuzz::Check;

namespace {

// A file in memory, named by its /proc path so that the code under test can open it itself.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("vat_readers_fuzz", MFD_CLOEXEC)) { Check(fd_ >= 0); }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  std::int64_t size() const { return ::lseek(fd_, 0, SEEK_END); }

 private:
  int fd_;
};

std::string ReadAll(int fd) {
  std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  Check(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// The segment copy one character at a time: "?" releases the next character, an unreleased
// apostrophe ends the line.
std::string CopyByCharacter(std::string_view text) {
  std::string out;
  bool released = false;
  for (const char c : text) {
    out.push_back(c);
    if (released) {
      released = false;
    } else if (c == '?') {
      released = true;
    } else if (c == '\'') {
      out.push_back('\n');
    }
  }
  out.push_back('\n');
  return out;
}

// The split one character at a time into `table` through UnescapeElement. Returns the number of
// elements it reached; every cell past them is empty.
int SplitByCharacter(std::string_view line, EqualsSign equals, SegmentTable* table) {
  table->Clear();
  int e = 0;
  int c = 0;
  std::size_t begin = 0;
  bool released = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (released) {
      released = false;
    } else if (ch == '?') {
      released = true;
    } else if (ch == '+' || ch == '\'' || (ch == '=' && equals == EqualsSign::kSeparator)) {
      table->UnescapeElement(e, c, line.substr(begin, i - begin));
      if (e == SegmentTable::kElements - 1) return e + 1;
      ++e;
      c = 0;
      begin = i + 1;
    } else if (ch == ':') {
      table->UnescapeElement(e, c, line.substr(begin, i - begin));
      if (c == SegmentTable::kComponents - 1) return e + 1;
      ++c;
      begin = i + 1;
    }
  }
  table->UnescapeElement(e, c, line.substr(begin));
  return e + 1;
}

void CheckSplits(std::string_view segment_file) {
  static SegmentTable* const table = new SegmentTable();
  static SegmentTable* const reference = new SegmentTable();
  std::size_t begin = 0;
  while (begin < segment_file.size()) {
    std::size_t end = segment_file.find('\n', begin);
    end = end == std::string_view::npos ? segment_file.size() : end + 1;
    const std::string_view line = segment_file.substr(begin, end - begin);
    for (const EqualsSign equals : {EqualsSign::kData, EqualsSign::kSeparator}) {
      table->SplitSegment(line, equals);
      // One element past those reached shows a split that ran on.
      const int elements = SplitByCharacter(line, equals, reference) + 1;
      for (int e = 0; e < elements && e < SegmentTable::kElements; ++e) {
        for (int c = 0; c < SegmentTable::kComponents; ++c) {
          Check(table->Cell(e, c) == reference->Cell(e, c));
          Check(std::string_view(table->CellText(e, c)) ==
                std::string_view(reference->CellText(e, c)));
        }
      }
    }
    begin = end;
  }
}

}  // namespace

// The TRADACOMS reader makes its work file in the working directory, so it runs in the scratch
// directory; the fuzzer's own files (corpus, crash inputs) stay where it started.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::KeepArtifactsInStartDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::FakeClock* const clock = new platform::FakeClock(1706702405);  // fixed today
  static platform::ScopedClock* const use_clock = new platform::ScopedClock(clock);
  (void)use_clock;
  static MemoryFile* const input = new MemoryFile();
  static MemoryFile* const segments = new MemoryFile();
  Check(::ftruncate(input->fd(), 0) == 0);
  Check(::pwrite(input->fd(), data, size, 0) == static_cast<ssize_t>(size));
  Check(SplitSegmentsToLines(input->path(), segments->fd(), false) == 1);
  const std::int64_t end = segments->size();
  win::TextModeDecoder decoder;
  std::string text;
  decoder.Decode(std::string_view(reinterpret_cast<const char*>(data), size), &text);
  decoder.Finish(&text);
  const std::string segment_file = ReadAll(segments->fd());
  Check(segment_file == CopyByCharacter(text));
  CheckSplits(segment_file);

  std::int64_t offset = 0;
  std::int64_t piece_end = 0;
  std::string letter;
  std::string report;
  while (FindNextInterchange(segments->path(), &letter, &offset, &piece_end) == 1) {
    const std::int64_t start = offset;
    Check(start < piece_end && piece_end <= end);
    report.clear();
    if (letter == "E") {
      CEdifactTaxTally reader;
      Check(reader.ProcessFile(segments->path(), &report, &offset) == 1);
    } else {
      Check(letter == "A");
      fuzz::InScratchDirectory in_scratch;
      CTradacomsTaxTally reader;
      Check(reader.ProcessFile(segments->path(), &report, &offset) == 1);
      struct stat st {};
      Check(::lstat("WORK.INV", &st) != 0);  // the work file has no name, whatever the input
    }
    // The reader reads at least the line of the start it was given, and never past the end.
    Check(offset >= piece_end && offset <= end);
    // Every layout step appends whole lines.
    Check(report.empty() || report.compare(report.size() - 2, 2, "\r\n") == 0);
  }
  return 0;
}
