// Support for the tests that start the real idocferry: running a program to its end, reading
// record fields, and the simulator the program logs on to. Records are built with
// idoc_test::Record (idoc_test_files.h).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "idoc_client_nw/tests/idoc_test_files.h"
#include "idoc_server/idoc_records.h"
#include "platform/win/tests/scratch.h"
#include "platform/win/tests/test_process.h"
#include "tools/sapsim/simulator.h"

namespace ferry_test {

// A run of a program to its end (win_test::RunProgram).
using RunResult = win_test::ProgramRun;

// Runs the idocferry binary with `args` in the directory `cwd` and waits for it to end. Its
// standard input is a pipe that the test feeds `input` into, or /dev/null when there is none.
RunResult FerryRun(const std::vector<std::string>& args, const std::string& cwd,
                   std::optional<std::string> input = std::nullopt);

// The TID of the line "IDoc successfully sent using TID ..." in idocferry's output, or "".
std::string SentTid(const std::string& out);

// The lines joined, each followed by CR LF, as IDoc files end their lines.
std::string Lines(std::initializer_list<std::string> lines);

// The value of a field of a record line, by the field's name in `table`; empty when the line
// ends before it.
std::string Field(const IdocFieldDef* table, const std::string& line, const char* name);

// The simulator with one user, listening on an ephemeral port, keeping what it executes in
// memory.
class SimulatorRun {
 public:
  static constexpr char kClient[] = "100";
  static constexpr char kUser[] = "ALICE";
  static constexpr char kPassword[] = "s3cret pass";

  explicit SimulatorRun(const std::string& store_dir = "");
  ~SimulatorRun();
  sapsim::Simulator& sim() { return *sim_; }
  std::string port() const { return std::to_string(sim_->port()); }
  // The rows of one table of the stored transaction `tid` (which must have one call): column
  // name to value.
  std::vector<std::map<std::string, std::string>> StoredRows(const std::string& tid,
                                                             const std::string& table) const;

 private:
  std::unique_ptr<sapsim::Simulator> sim_;
};

}  // namespace ferry_test
