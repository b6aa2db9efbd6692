// Test support for runs of the real idocharbor binary against the in-process SAP system
// simulator: a simulator and a scratch working directory per test, the server's command line,
// and small release-4 IDoc texts to push.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/tests/scratch.h"
#include "platform/win/tests/test_process.h"
#include "tools/sapsim/simulator.h"

namespace harbor_test {

// The real idocharbor binary, started in a directory of its own.
using HarborProcess = win_test::TestProcess;
using win_test::CountOf;
using win_test::kWaitMs;

inline constexpr char kProgramId[] = "EDIHOST.IDOCHARBOR";
inline constexpr char kPassword[] = "Geheim-42";

// The lines of one IDoc: a control line and `segments` data lines, each ending in CR LF. Only
// fields that release 3 has as well are filled, with values that fit its widths, so the same
// text travels unchanged through either module.
std::string IdocText(const std::string& docnum, int segments);

// `n` as a DOCNUM: 16 digits, zeros in front.
std::string Docnum(int n);

// `text` read into the two tables of `function`.
std::vector<rfc_wire::Table> TablesOf(const std::string& text, const std::string& function);

// Blocks until a file named `name` is created in `dir`; false after `timeout_ms`. Arm it
// (construct) before whatever creates the file.
class CreationWatch {
 public:
  explicit CreationWatch(const std::string& dir);
  ~CreationWatch();
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  bool Wait(const std::string& name, int timeout_ms = kWaitMs);

 private:
  int fd_;
};

// The TID management file's lines that carry `tid`.
std::vector<std::string> TidLines(const std::string& tid_file, const std::string& tid);

class HarborTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The complete command line for the simulator, followed by `extra`.
  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const;

  // Starts a server in `cwd` (the scratch directory when empty); see win_test::ProcessOptions
  // for `stdout_closed`.
  std::unique_ptr<HarborProcess> Start(const std::vector<std::string>& args,
                                       const std::string& cwd = "", bool stdout_closed = false);

  // Starts a server and waits until its check thread has made the registration it listens on
  // and closed the one main made.
  std::unique_ptr<HarborProcess> StartRegistered(const std::vector<std::string>& extra = {});

  // Pushes `text` to the program ID under `tid` (a new one when empty). The delivery is retried
  // under the same TID while it fails, as SAP does, at most `attempts` times.
  sapsim::DeliveryResult Push(const std::string& text, const std::string& tid = "",
                              const std::string& function = sapsim::kIdocInboundAsynchronous,
                              int attempts = 1);

  std::string DataFile() const { return win_test::ReadFile(dir_ / "ALEOUTBOUND.DAT"); }
  std::string TidFile() const { return win_test::ReadFile(dir_ / "idocharbor.tid"); }

  win_test::ScratchDir dir_;
  std::unique_ptr<sapsim::Simulator> sim_;
};

}  // namespace harbor_test
