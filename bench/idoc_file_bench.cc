// Reads a file of release-4 IDocs through the IDoc file model (every IDoc loaded, every data
// record read, every release-4 field taken by name and checked) and compares the time with a
// plain scan of the same file for line feeds. Goal: the model takes at most 4 times the scan,
// reading the fields by name as views into the records (IDoc::FieldViewByName). The time of the
// model without the field reads, and with the by-name reads that copy each value
// (GetControlFieldByName, GetDataFieldByName), are reported as well.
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
#include <string_view>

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

// What a field read contributes to the checksum: its length and its first and last bytes, so
// that a value from the wrong place or of the wrong length changes the sum.
std::size_t Mix(std::string_view value) {
  if (value.empty()) return 0;
  return value.size() + static_cast<unsigned char>(value.front()) * 3 +
         static_cast<unsigned char>(value.back()) * 7;
}

// Release-4 IDocs of one data record, every fourth of two, whose SDATA is cut after its last
// character, as translators write them; about 1,000 bytes per IDoc. Every field holds text of
// its own, so that a field read from the wrong place shows in the checksum.
bool WriteFile(const std::string& path, int idocs, long* data_records) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::string control;
  for (const IdocFieldDef* f = EdiDc40Fields; f->name[0] != '\0'; ++f) {
    control.append(static_cast<std::size_t>(f->length),
                   static_cast<char>('A' + (f - EdiDc40Fields) % 26));
  }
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
      char segnum[12];  // wide enough for "%06d" of any int
      std::snprintf(segnum, sizeof segnum, "%06d", j + 1);
      std::memcpy(line.data() + 49, segnum, 6);
      std::memcpy(line.data() + 55, "00000002", 8);  // PSGNUM, HLEVEL
      line.append(static_cast<std::size_t>(1 + (i * 131 + j * 17) % 627), 'S');
      line.back() = static_cast<char>('a' + i % 26);
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      ++*data_records;
    }
  }
  return std::fclose(out) == 0;
}

// The checksum of every release-4 field by name, worked out from the lines themselves and the
// record tables' field widths, without the model: what the model must give.
std::size_t ExpectedChecksum(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return 0;
  std::size_t checksum = 0;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
    std::string_view line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const bool control = line.substr(0, 8) == "EDI_DC40";
    std::size_t at = 0;
    for (const IdocFieldDef* f = control ? EdiDc40Fields : EdiDd40Fields; f->name[0] != '\0'; ++f) {
      if (at < line.size()) checksum += Mix(line.substr(at, static_cast<std::size_t>(f->length)));
      at += static_cast<std::size_t>(f->length);
    }
  }
  std::fclose(in);
  return checksum;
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

enum class Fields { kNone, kViews, kCopies };

Counts ReadModel(const std::string& path, Fields fields) {
  Counts c;
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return c;
  IDoc idoc;
  auto control = [&](const char* name) {
    if (fields == Fields::kViews) {
      c.checksum += Mix(idoc.FieldViewByName(kIDocControlKind, name).value_or(""));
    } else {
      c.checksum += Mix(idoc.GetControlFieldByName(name).value_or(""));
    }
  };
  auto data = [&](const char* name) {
    if (fields == Fields::kViews) {
      c.checksum += Mix(idoc.FieldViewByName(kIDocDataKind, name).value_or(""));
    } else {
      c.checksum += Mix(idoc.GetDataFieldByName(name).value_or(""));
    }
  };
  while (idoc.Load(in) == kIDocDone) {
    ++c.idocs;
    for (const IdocFieldDef* f = EdiDc40Fields; fields != Fields::kNone && f->name[0] != '\0';
         ++f) {
      control(f->name);
    }
    for (std::int16_t r = idoc.FirstDataRecord(); r == kIDocDone || r == kIDocLastDataRecord;
         r = idoc.NextDataRecord()) {
      ++c.records;
      for (const IdocFieldDef* f = EdiDd40Fields; fields != Fields::kNone && f->name[0] != '\0';
           ++f) {
        data(f->name);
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

  Timed scan, reading, model, copies;
  (void)ScanLines(path);  // warm the page cache
  for (int i = 0; i < kRounds; ++i) {
    Round([&] { return ScanLines(path); }, &scan);
    Round([&] { return ReadModel(path, Fields::kNone); }, &reading);
    Round([&] { return ReadModel(path, Fields::kViews); }, &model);
    Round([&] { return ReadModel(path, Fields::kCopies); }, &copies);
  }
  const std::size_t expected = ExpectedChecksum(path);
  std::filesystem::remove_all(dir);

  if (model.counts.idocs != idocs || model.counts.records != data_records ||
      reading.counts.records != data_records || copies.counts.records != data_records ||
      scan.counts.records != idocs + data_records) {
    std::printf("bench_idoc_file: wrong counts: model %ld IDocs %ld records, scan %ld lines\n",
                model.counts.idocs, model.counts.records, scan.counts.records);
    return 1;
  }
  if (model.counts.checksum != expected || copies.counts.checksum != expected) {
    std::printf(
        "bench_idoc_file: wrong field values: checksum %zu by view, %zu by copy, %zu "
        "expected\n",
        model.counts.checksum, copies.counts.checksum, expected);
    return 1;
  }
  const double ratio = model.best_s / scan.best_s;
  std::printf(
      "bench_idoc_file: %d IDocs, %ld data records, %.1f MB\n"
      "  baseline, fread + memchr line scan:               %7.1f ms\n"
      "  IDoc model, Load and every data record:           %7.1f ms  (ratio %.2f)\n"
      "  the same and every field by name, as views:       %7.1f ms  (ratio %.2f)\n"
      "  the same and every field by name, as copies:      %7.1f ms  (ratio %.2f, no goal)\n"
      "  goal: ratio at most %.1f with every field by name%s\n",
      idocs, data_records, bytes / 1e6, scan.best_s * 1e3, reading.best_s * 1e3,
      reading.best_s / scan.best_s, model.best_s * 1e3, ratio, copies.best_s * 1e3,
      copies.best_s / scan.best_s, kGoal, quick ? " (quick run: not enforced)" : "");
  if (!quick && ratio > kGoal) {
    std::printf("bench_idoc_file: goal missed\n");
    return 1;
  }
  return 0;
}
