// A working directory of its own, a fixed clock and a recording printer for runs of taxtally.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "echo_reader.h"
#include "local_time.h"
#include "platform/win/tests/scratch.h"
#include "vat_report/taxtally_app.h"

namespace taxtally {

// The names in `directory`, sorted.
inline std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* d = ::opendir(directory.c_str());
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // Sorted by byte value, so uppercase names such as VAT.ERR come before lowercase ones, which the
  // listings in the tests expect.
  std::sort(names.begin(), names.end());
  return names;
}

// Records each print request's report text and title instead of printing. Job compares member by
// member, so tests can compare whole job lists.
class RecordingPrinter : public ReportPrinter {
 public:
  struct Job {
    std::string report, title;
    bool operator==(const Job&) const = default;
  };
  void PrintReport(std::string_view report, const std::string& title) override {
    jobs.push_back({std::string(report), title});
  }
  std::vector<Job> jobs;
};

class TaxtallyTest : public ::testing::Test {
 protected:
  // Moves into the scratch directory so every relative name the driver uses, VAT.ERR included,
  // lands there; TearDown restores the old directory. diagnostics_ is a temporary file that takes
  // the driver's standard-error lines.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    diagnostics_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(diagnostics_);
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
  }

  // 31 January 2024, 12:00:05 local time.
  static std::tm FixedTime() { return LocalTime(2024, 1, 31, 12, 0, 5); }

  // Every run gets the fixed clock, the recording printer and the diagnostics file. Its reader
  // factory appends each requested letter to letters_ and returns an EchoReader whatever the
  // letter.
  TaxtallyEnvironment Environment() {
    TaxtallyEnvironment env;
    env.local_time = FixedTime;
    env.create_reader = [this](char letter) -> std::unique_ptr<CVatDocPrint> {
      letters_ += letter;
      return std::make_unique<EchoReader>();
    };
    env.printer = &printer_;
    env.diagnostics = diagnostics_;
    return env;
  }

  // A fresh app per run, so only files, printer_ jobs, letters_ and diagnostics carry over between
  // runs.
  void Run(const std::vector<std::string>& args) {
    CTAXTALLYApp app(Environment());
    EXPECT_FALSE(app.InitInstance(args));
  }

  static void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(win_test::WriteFile(path, bytes));
  }
  static std::string Read(const std::string& path) { return win_test::ReadFile(path); }
  // lstat does not follow links, so a dangling symbolic link counts as existing, and so does a
  // FIFO, which is never opened.
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  // The names in the working directory, sorted.
  static std::vector<std::string> Listing() { return DirectoryNames("."); }
  // Rewinds and reads the whole temporary file, so the result holds everything written since
  // SetUp, not only since the last call.
  std::string Diagnostics() {
    std::rewind(diagnostics_);
    std::string out;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, diagnostics_)) > 0) out.append(buf, n);
    return out;
  }

  win_test::ScratchDir dir_;  // the working directory during a test
  std::string old_cwd_;
  std::FILE* diagnostics_ = nullptr;
  RecordingPrinter printer_;
  std::string letters_;  // the syntax letters readers were created for, in order
};

// A TRADACOMS interchange and an EDIFACT one, each with two data segments.
inline const std::string kTradacoms =
    "STX=ANA:1+5000000000000:SUPPLIER+5000000000001:BUYER+240131:120000+REF1'"
    "MHD=1+INVFIL:9'TYP=0700'END=2'";
inline const std::string kEdifact =
    "UNB+UNOA:2+SENDER+RECEIVER+240131:1200+REF2'UNH+1+INVOIC:D:96A:UN'BGM+380+INV?'1'"
    "UNZ+1+REF2'";
inline const std::string kTradacomsReport = "MHD=1+INVFIL:9'\r\nTYP=0700'\r\n";
inline const std::string kEdifactReport = "UNH+1+INVOIC:D:96A:UN'\r\nBGM+380+INV?'1'\r\n";

}  // namespace taxtally
