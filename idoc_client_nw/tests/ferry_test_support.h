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
#include "tools/sapsim/simulator.h"

namespace ferry_test {

struct RunResult {
  int exit_status = -1;  // 128 + the signal when one ended it
  std::string out;
  std::string err;
};

// Starts `program` with `args` in the directory `cwd` (no shell), its standard output and
// error sent to files in `scratch`, and waits for it to end. Its standard input is a pipe that
// the test feeds `input` into, or /dev/null when there is none.
RunResult RunProgram(const win_test::ScratchDir& scratch, const std::string& program,
                     const std::vector<std::string>& args, const std::string& cwd,
                     const std::optional<std::string>& input = std::nullopt);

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
