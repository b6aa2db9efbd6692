// Cost of checking a new TID (CreateTIDEntry: lock, search, append, unlock) when the TID
// management file already holds 1,000, 100,000 and 1,000,000 entries. The file lives on tmpfs
// where there is one, so that syncing costs nothing and the figure shows the search.
// Goal: the check at the largest size costs at most twice the check at the smallest.
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "idoc_server/tid_management.h"

using namespace idocharbor;  // the program pieces under test

namespace {

constexpr double kGoalRatio = 2.0;

std::string TidNumber(char tag, long n) {
  char tid[32];
  std::snprintf(tid, sizeof tid, "%cBENCH%018ld", tag, n);
  return tid;
}

// A directory on tmpfs when /dev/shm is one, else under $TMPDIR or /tmp.
std::string MakeWorkDirectory(bool* on_tmpfs) {
  struct statfs fs {};
  std::string base = "/dev/shm";
  *on_tmpfs = ::statfs(base.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
              ::access(base.c_str(), W_OK) == 0;
  if (!*on_tmpfs) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/bench_tid_store.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

void WriteTidFile(const std::string& path, long entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kTidFileHeader;
  std::string buffer;
  for (long n = 0; n < entries; ++n) {
    buffer += "Mon Jan  7 09:05:02 2019  " + TidNumber('E', n) + "  CONFIRMED  ALEOUTBOUND.DAT\n";
    if (buffer.size() > (1 << 20)) {
      out << buffer;
      buffer.clear();
    }
  }
  out << buffer;
}

// Best of `rounds` rounds of `checks` new TIDs each; microseconds per check.
double MicrosPerCheck(int rounds, int checks) {
  static long next = 0;
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < checks; ++i) {
      if (CreateTIDEntry(TidNumber('N', next++).c_str(), "ALEOUTBOUND.DAT") != 0) {
        std::fprintf(stderr, "check failed\n");
        std::exit(2);
      }
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / checks);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::vector<long> sizes =
      quick ? std::vector<long>{1000, 20000} : std::vector<long>{1000, 100000, 1000000};
  const int rounds = quick ? 3 : 7;
  const int checks = quick ? 200 : 2000;

  bool on_tmpfs = false;
  const std::string top = MakeWorkDirectory(&on_tmpfs);
  std::printf("TID check against a TID file of N entries (%s)\n",
              on_tmpfs ? "tmpfs, syncing costs nothing" : "not tmpfs: syncing included");
  const auto home = std::filesystem::current_path();
  std::vector<double> micros;
  for (const long size : sizes) {
    const std::string dir = top + "/" + std::to_string(size);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    WriteTidFile(kTidFileName, size);
    const auto start = std::chrono::steady_clock::now();
    (void)MicrosPerCheck(1, 1);  // the process's first look reads the whole file
    const std::chrono::duration<double, std::milli> first =
        std::chrono::steady_clock::now() - start;
    micros.push_back(MicrosPerCheck(rounds, checks));
    std::printf("  N = %8ld: %8.2f us per check (first check in the process %.1f ms)\n", size,
                micros.back(), first.count());
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::remove_all(top);

  const double ratio = micros.back() / micros.front();
  std::printf("ratio N=%ld / N=%ld: %.2f (baseline %.2f us per check at N=%ld; goal <= %.1f)%s\n",
              sizes.back(), sizes.front(), ratio, micros.front(), sizes.front(), kGoalRatio,
              quick ? " [quick: goal not enforced]" : "");
  if (!quick && ratio > kGoalRatio) {
    std::printf("GOAL MISSED\n");
    return 1;
  }
  return 0;
}
