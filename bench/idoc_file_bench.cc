// Reads a file of release-4 IDocs through the IDoc file model (every IDoc loaded, every data
// record read, every release-4 field taken by name) and compares the time with a plain scan of
// the same file for line feeds. Goal: the model takes at most 4 times the scan. For reading, the
// time of the model without the field reads is reported as well.
//
//   bench_idoc_file           100,000 IDocs (about 100 MB); exits 1 when the goal is missed
//   bench_idoc_file --quick   2,000 IDocs; reports, enforces nothing
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_server/idoc_records.h"

namespace {

constexpr double kGoal = 4.0;
constexpr int kRounds = 7;

struct Counts {
  long idocs = 0;
  long records = 0;  // data records, or lines for the scan
  std::size_t checksum = 0;
};

// Release-4 IDocs of one data record, every fourth of two, whose SDATA is cut after its last
// character, as translators write them; about 1,000 bytes per IDoc.
bool WriteFile(const std::string& path, int idocs, long* data_records) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::string control(kEdiDc40Width, ' ');
  std::memcpy(control.data(), "EDI_DC40  100", 13);
  std::string line;
  *data_records = 0;
  for (int i = 0; i < idocs; ++i) {
    char docnum[17];
    std::snprintf(docnum, sizeof docnum, "%016d", i + 1);
    std::memcpy(control.data() + kDocnumPosEdiDc40, docnum, 16);
    std::fwrite(control.data(), 1, control.size(), out);
    std::fputs("\r\n", out);
    int records = i % 4 == 0 ? 2 : 1;
    for (int j = 0; j < records; ++j) {
      line.assign(63, ' ');
      std::memcpy(line.data(), "E1BENCH", 7);
      std::memcpy(line.data() + 30, "100", 3);
      std::memcpy(line.data() + kDocnumPosEdiDd40, docnum, 16);
      char segnum[8];
      std::snprintf(segnum, sizeof segnum, "%06d", j + 1);
      std::memcpy(line.data() + 49, segnum, 6);
      line.append(static_cast<std::size_t>(1 + (i * 131 + j * 17) % 627), 'S');
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      ++*data_records;
    }
  }
  return std::fclose(out) == 0;
}

Counts ScanLines(const std::string& path) {
  Counts c;
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return c;
  static char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    const char* p = buffer;
    const char* end = buffer + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
      ++c.records;
      ++p;
    }
    c.checksum += n;
  }
  std::fclose(in);
  return c;
}

Counts ReadModel(const std::string& path, bool fields) {
  Counts c;
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return c;
  IDoc idoc;
  while (idoc.Load(in) == kIDocDone) {
    ++c.idocs;
    for (const IdocFieldDef* f = EdiDc40Fields; fields && f->name[0] != '\0'; ++f) {
      c.checksum += idoc.GetControlFieldByName(f->name).value_or("").size();
    }
    for (std::int16_t r = idoc.FirstDataRecord(); r == kIDocDone || r == kIDocLastDataRecord;
         r = idoc.NextDataRecord()) {
      ++c.records;
      for (const IdocFieldDef* f = EdiDd40Fields; fields && f->name[0] != '\0'; ++f) {
        c.checksum += idoc.GetDataFieldByName(f->name).value_or("").size();
      }
      if (r == kIDocLastDataRecord) break;
    }
    if (idoc.lastInFile) break;
  }
  std::fclose(in);
  return c;
}

struct Timed {
  double best_s = 1e9;
  Counts counts;
};

// One round of each contender after the other, so that a busy moment of the machine hits all
// of them alike; the best round of each counts.
template <typename F>
void Round(F run, Timed* timed) {
  auto start = std::chrono::steady_clock::now();
  timed->counts = run();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  timed->best_s = std::min(timed->best_s, took.count());
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int idocs = quick ? 2000 : 100000;

  std::string dir = (std::filesystem::temp_directory_path() / "idocbenchXXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string path = dir + "/bench.idoc";
  long data_records = 0;
  if (!WriteFile(path, idocs, &data_records)) {
    std::perror(path.c_str());
    return 2;
  }
  const auto bytes = std::filesystem::file_size(path);

  Timed scan, reading, model;
  (void)ScanLines(path);  // warm the page cache
  for (int i = 0; i < kRounds; ++i) {
    Round([&] { return ScanLines(path); }, &scan);
    Round([&] { return ReadModel(path, false); }, &reading);
    Round([&] { return ReadModel(path, true); }, &model);
  }
  std::filesystem::remove_all(dir);

  if (model.counts.idocs != idocs || model.counts.records != data_records ||
      reading.counts.records != data_records || scan.counts.records != idocs + data_records) {
    std::printf("bench_idoc_file: wrong counts: model %ld IDocs %ld records, scan %ld lines\n",
                model.counts.idocs, model.counts.records, scan.counts.records);
    return 1;
  }
  const double ratio = model.best_s / scan.best_s;
  std::printf(
      "bench_idoc_file: %d IDocs, %ld data records, %.1f MB\n"
      "  baseline, fread + memchr line scan:               %7.1f ms\n"
      "  IDoc model, Load and every data record:           %7.1f ms  (ratio %.2f)\n"
      "  IDoc model, the same and every field by name:     %7.1f ms  (ratio %.2f)\n"
      "  goal: ratio at most %.1f with every field by name%s\n",
      idocs, data_records, bytes / 1e6, scan.best_s * 1e3, reading.best_s * 1e3,
      reading.best_s / scan.best_s, model.best_s * 1e3, ratio, kGoal,
      quick ? " (quick run: not enforced)" : "");
  if (!quick && ratio > kGoal) {
    std::printf("bench_idoc_file: goal missed\n");
    return 1;
  }
  return 0;
}
