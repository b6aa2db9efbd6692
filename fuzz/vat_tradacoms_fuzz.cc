// Feeds arbitrary bytes to the TRADACOMS reader the way taxtally does: copied into a segment
// file, searched for interchange starts, each TRADACOMS interchange read by its own reader.
// Checks what holds for any input: the reader finishes, moves past the interchange start,
// leaves no work file behind, and writes only whole report lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/clock.h"
#include "vat_report/segment_file.h"
#include "vat_report/tradacoms_tax_tally.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The reader keeps "WORK.INV" in the working directory, so each input runs in a directory of
// its own; the fuzzer's own files (corpus, crash inputs) stay where it was started.
std::string g_start_directory;
std::string g_scratch_directory;

void RemoveScratchDirectory() {
  (void)::unlink((g_scratch_directory + "/segments").c_str());
  (void)::unlink((g_scratch_directory + "/WORK.INV").c_str());
  (void)::rmdir(g_scratch_directory.c_str());
}

bool WriteSegmentFile(std::string_view bytes) {
  std::FILE* f = std::fopen("segments", "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void CheckImpliedDecimals(std::string_view input) {
  for (const int decimals : {2, 3}) {
    std::string text(input.substr(0, 24));
    std::string stripped = text;
    StripLeadingBlanks(&stripped);
    Check(stripped.empty() || stripped[0] != ' ');
    InsertImpliedDecimals(&text, decimals);
    Check(text.find('.') != std::string::npos);
    Check(text.size() >= stripped.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char* cwd = ::getcwd(nullptr, 0);
  Check(cwd != nullptr);
  g_start_directory = cwd;
  std::free(cwd);
  char pattern[] = "/tmp/vat-tradacoms-fuzz-XXXXXX";
  Check(::mkdtemp(pattern) != nullptr);
  g_scratch_directory = pattern;
  std::atexit(RemoveScratchDirectory);
  // A crash happens inside the scratch directory; its input belongs where the fuzzer started.
  static std::vector<char*> args(*argv, *argv + *argc);
  static std::string prefix = "-artifact_prefix=" + g_start_directory + "/";
  bool has_prefix = false;
  for (const char* arg : args) has_prefix |= std::string_view(arg).starts_with("-artifact_prefix=");
  if (!has_prefix) args.insert(args.begin() + 1, prefix.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::FakeClock clock(1706702405);  // a fixed "today"
  static platform::ScopedClock use_clock(&clock);
  Check(::chdir(g_scratch_directory.c_str()) == 0);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckImpliedDecimals(input);

  SegmentCopier copier(false);
  std::string lines;
  copier.Add(input, &lines);
  copier.Finish(&lines);
  Check(WriteSegmentFile(lines));

  std::int64_t offset = 0;
  std::int64_t piece_end = 0;
  std::string letter;
  // Each search and each reader set up a large read buffer; a few interchanges per input keep
  // the run fast without losing what a longer chain of them would reach.
  for (int interchanges = 0;
       interchanges < 16 && FindNextInterchange("segments", &letter, &offset, &piece_end) != 0;
       ++interchanges) {
    const std::int64_t start = offset;
    if (letter == "A") {
      std::string report;
      CTradacomsTaxTally reader;
      Check(reader.ProcessFile("segments", &report, &offset) == 1);
      Check(offset > start && offset <= static_cast<std::int64_t>(lines.size()));
      struct stat st {};
      Check(::lstat("WORK.INV", &st) != 0);
      Check(report.empty() || report.ends_with("\r\n"));  // whole lines only
    }
    if (offset <= start) offset = piece_end;
  }
  Check(::chdir(g_start_directory.c_str()) == 0);
  return 0;
}
