// Turns a file of EDIFACT invoice interchanges, each with its TAXCON message, into reports in
// taxtally's file form (segment copy, interchange search, the EDIFACT reader, the report file),
// and compares the time with a plain scan of the same file for apostrophes. Goal: at most 10
// times the scan.
//
//   bench_vat_edifact           about 100 MB; exits 1 when the goal is missed
//   bench_vat_edifact --quick   about 2 MB; reports, enforces nothing
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "vat_report/edifact_tax_tally.h"
#include "vat_report/taxtally_app.h"

using namespace taxtally;  // the program pieces under test

namespace {

constexpr double kGoal = 10.0;
constexpr int kRounds = 5;
constexpr int kInvoicesPerInterchange = 200;

// One interchange: invoices of a few item lines and one or two VAT groups each, then the
// control message; one segment per line, lines ending CR LF. About 185 KB.
std::string Interchange(int number) {
  std::string out;
  char text[512];
  std::snprintf(text, sizeof text,
                "UNA:+.? '\r\nUNB+UNOA:3+5012345000004:14+5098765000002:14+240131:1200+IC%06d'\r\n",
                number);
  out += text;
  for (int i = 1; i <= kInvoicesPerInterchange; ++i) {
    std::snprintf(
        text, sizeof text,
        "UNH+%d+INVOIC:D:96A:UN'\r\nBGM+380+INV%06d%04d+9'\r\nDTM+137:20240130:102'\r\n"
        "DTM+3:20240130:102'\r\nDTM+128:20240127:102'\r\n"
        "NAD+SU+5012345000004::9++NORTHERN FOODS LTD+1 MILL ROAD+LEEDS++LS1 1AA'\r\n"
        "NAD+BY+5098765000002::9++HIGH STREET STORES PLC+22 HIGH STREET+YORK++YO1 2BB'\r\n",
        i, number, i);
    out += text;
    for (int item = 1; item <= 3; ++item) {
      std::snprintf(text, sizeof text,
                    "LIN+%d++50123451%05d:EN'\r\nIMD+F++:::ITEM DESCRIPTION %d'\r\nQTY+47:%d'\r\n"
                    "MOA+203:%d.00'\r\nPRI+AAA:%d.00'\r\nTAX+7+VAT+++:::20+S'\r\n",
                    item, i, item, item * 2, item * 20, 10);
      out += text;
    }
    std::snprintf(text, sizeof text,
                  "UNS+S'\r\nMOA+77:%d.%02d'\r\nTAX+7+VAT+++:::20+S'\r\nMOA+125:%d.%02d'\r\n"
                  "MOA+176:%d.%02d'\r\n",
                  120 + i, i % 100, 100 + i, i % 100, 20 + i / 5, i % 100);
    out += text;
    if (i % 3 == 0) out += "TAX+7+VAT+++:::0+Z'\r\nMOA+125:15.00'\r\nMOA+176:0.00'\r\n";
    std::snprintf(text, sizeof text, "UNT+30+%d'\r\n", i);
    out += text;
  }
  std::snprintf(
      text, sizeof text,
      "UNH+%d+TAXCON:D:96A:UN'\r\nBGM+1VT+CTL%06d+9'\r\n"
      "NAD+SU+5012345000004::9+NORTHERN FOODS LTD:1 MILL ROAD:RIVERSIDE:LEEDS:LS1 1AA'\r\n"
      "RFF+VA:GB123456789'\r\n"
      "NAD+BY+5098765000002::9+HIGH STREET STORES PLC:22 HIGH STREET::YORK:YO1 2BB'\r\n"
      "RFF+VA:GB987654321'\r\nRFF+FI:%d::1'\r\nCNT+2:%d'\r\n"
      "TXS+VAT+S+20+40100.00+4410.00'\r\nTXS+VAT+Z+0+1005.00+0.00'\r\nUNT+11+%d'\r\n"
      "UNZ+%d+IC%06d'\r\n",
      kInvoicesPerInterchange + 1, number, number, kInvoicesPerInterchange,
      kInvoicesPerInterchange + 1, kInvoicesPerInterchange + 1, number);
  out += text;
  return out;
}

bool WriteInput(const std::string& path, std::size_t target_bytes, int* interchanges) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::size_t written = 0;
  *interchanges = 0;
  while (written < target_bytes) {
    const std::string text = Interchange(++*interchanges);
    std::fwrite(text.data(), 1, text.size(), out);
    written += text.size();
  }
  return std::fclose(out) == 0;
}

long ScanApostrophes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  static char buffer[1 << 16];
  long count = 0;
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    const char* p = buffer;
    const char* end = buffer + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\'', end - p))) != nullptr) {
      ++count;
      ++p;
    }
  }
  ::close(fd);
  return count;
}

std::tm Noon() {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 12;
  return t;
}

// taxtally /F report.txt input.edi, in the working directory; returns the report's size.
long RunTaxtally(const std::string& input) {
  std::filesystem::remove("report.txt");
  TaxtallyEnvironment env;
  env.local_time = Noon;
  env.create_reader = [](char letter) -> std::unique_ptr<CVatDocPrint> {
    if (letter != 'E') return nullptr;
    return std::make_unique<CEdifactTaxTally>();
  };
  CTAXTALLYApp app(std::move(env));
  (void)app.InitInstance({"/F", "report.txt", input});
  std::error_code error;
  const auto size = std::filesystem::file_size("report.txt", error);
  return error ? -1 : static_cast<long>(size);
}

// How many reports the report file holds, and whether each ends with the invoice count.
int CountReports(int* complete) {
  std::FILE* in = std::fopen("report.txt", "rb");
  if (in == nullptr) return 0;
  char line[512];
  int reports = 0;
  *complete = 0;
  const std::string count_line =
      std::string(41, ' ') + std::to_string(kInvoicesPerInterchange) + " Invoices\r\r\n";
  bool in_file_data = false;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (std::strstr(line, "Subject:") != nullptr) ++reports;
    if (std::strcmp(line, "File Data:\r\r\n") == 0) in_file_data = true;
    if (in_file_data && line == count_line) {
      ++*complete;
      in_file_data = false;
    }
  }
  std::fclose(in);
  return reports;
}

struct Timed {
  double best_s = 1e9;
  long result = 0;
};

// One round of each contender after the other, so that a busy moment of the machine hits both
// alike; the best round of each counts.
template <typename F>
void Round(F run, Timed* timed) {
  const auto start = std::chrono::steady_clock::now();
  timed->result = run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  timed->best_s = std::min(timed->best_s, took.count());
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::size_t bytes = quick ? (2u << 20) : (100u << 20);

  // On tmpfs where there is one: the driver syncs the report file once at the end, and on a
  // disk that one sync would measure the disk, not taxtally.
  std::error_code no_shm;
  const bool on_tmpfs =
      std::filesystem::is_directory("/dev/shm", no_shm) && ::access("/dev/shm", W_OK) == 0;
  std::string dir =
      (on_tmpfs ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
      "bench_vat_edifact.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string input = dir + "/input.edi";
  int interchanges = 0;
  if (!WriteInput(input, bytes, &interchanges)) {
    std::perror(input.c_str());
    return 2;
  }
  const double input_mb = std::filesystem::file_size(input) / 1e6;
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);  // where taxtally keeps its segment file

  Timed scan, taxtally;
  (void)ScanApostrophes(input);  // warm the page cache
  for (int i = 0; i < kRounds; ++i) {
    Round([&] { return ScanApostrophes(input); }, &scan);
    Round([&] { return RunTaxtally(input); }, &taxtally);
  }
  int complete = 0;
  const int reports = CountReports(&complete);
  std::filesystem::current_path(old_cwd);
  std::filesystem::remove_all(dir);

  if (reports != interchanges || complete != interchanges || scan.result <= 0) {
    std::printf("bench_vat_edifact: %d interchanges gave %d reports, %d complete\n", interchanges,
                reports, complete);
    return 1;
  }
  const double ratio = taxtally.best_s / scan.best_s;
  std::printf(
      "bench_vat_edifact: %d interchanges of %d invoices, %.1f MB in, %.1f MB of reports, in %s\n"
      "  baseline, read + memchr scan for apostrophes:  %8.1f ms\n"
      "  taxtally /F, every interchange to its report:  %8.1f ms  (ratio %.2f)\n"
      "  goal: ratio at most %.1f%s\n",
      interchanges, kInvoicesPerInterchange, input_mb, taxtally.result / 1e6,
      on_tmpfs ? "/dev/shm" : "the temporary directory", scan.best_s * 1e3, taxtally.best_s * 1e3,
      ratio, kGoal, quick ? " (quick run: not enforced)" : "");
  if (!quick && ratio > kGoal) {
    std::printf("bench_vat_edifact: goal missed\n");
    return 1;
  }
  return 0;
}
