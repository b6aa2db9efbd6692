/*
 * Runs the idocferry binary, pulls the sent TID out of its output, joins lines with CR LF, cuts
 * one field out of a record line, and runs an in-memory simulator for one test. Field walks an
 * IdocFieldDef table that ends at an entry with an empty name, adding up widths to find where the
 * wanted field starts. A SimulatorRun starts its simulator in the constructor and stops it in the
 * destructor, so it is available for the whole scope of a test. StoredRows reads back the one call
 * the simulator stored under a TID, so tests can compare its table rows with the lines they sent.
 */
#include "idoc_client_nw/tests/ferry_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ferry_test {

RunResult FerryRun(const std::vector<std::string>& args, const std::string& cwd,
                   std::optional<std::string> input) {
  // The arguments, working directory and optional input go to win_test::RunProgram as designated
  // fields, with IDOCFERRY_BIN as the program.
  return win_test::RunProgram(IDOCFERRY_BIN, {.args = args, .cwd = cwd, .input = std::move(input)});
}

std::string SentTid(const std::string& out) {
  static constexpr char kSent[] = "IDoc successfully sent using TID ";
  const std::size_t at = out.find(kSent);
  if (at == std::string::npos) return "";
  // sizeof kSent counts the terminating zero, hence the - 1. If no newline follows the TID, find
  // gives npos, the subtraction wraps, and substr then takes the rest of the output.
  const std::size_t begin = at + sizeof kSent - 1;
  return out.substr(begin, out.find('\n', begin) - begin);
}

std::string Lines(std::initializer_list<std::string> lines) {
  return idoc_test::Lines(lines, "\r\n");
}

std::string Field(const IdocFieldDef* table, const std::string& line, const char* name) {
  std::size_t position = 0;
  // position is the sum of the widths of the fields before the current one; for example, widths 10
  // and 4 put the third field at 14.
  for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
    const auto width = static_cast<std::size_t>(f->length);
    if (std::strcmp(name, f->name) == 0) {
      // A line that ends before the field gives an empty string. A line that ends inside the field
      // gives the characters it has, because substr clamps the count.
      return position >= line.size() ? std::string() : line.substr(position, width);
    }
    position += width;
  }
  // An unknown name fails the test but still returns an empty string, so the calling test goes on.
  ADD_FAILURE() << "no field " << name;
  return {};
}

SimulatorRun::SimulatorRun(const std::string& store_dir) {
  sapsim::Options options;
  options.store_dir = store_dir;
  // The only user that ferry runs can log on as; its client, name and password are the class
  // constants.
  options.users.push_back({kClient, kUser, kPassword});
  sim_ = std::make_unique<sapsim::Simulator>(std::move(options));
  const rfc_wire::Status s = sim_->Start();
  // A failed start is recorded as a test failure, not an abort, so the object is still complete
  // and the destructor still calls Stop.
  EXPECT_TRUE(s.ok()) << s.message();
}

SimulatorRun::~SimulatorRun() {
  sim_->Stop();
}

std::vector<std::map<std::string, std::string>> SimulatorRun::StoredRows(
    const std::string& tid, const std::string& table) const {
  std::vector<std::map<std::string, std::string>> rows;
  const std::optional<sapsim::StoredTransaction> stored = sim_->FindStored(tid);
  // Only a transaction with exactly one call is read; anything else fails the test and yields no
  // rows.
  if (!stored || stored->calls.size() != 1) {
    ADD_FAILURE() << "no stored transaction " << tid << " with one call";
    return rows;
  }
  for (const rfc_wire::Table& t : stored->calls[0].tables) {
    if (t.name != table) continue;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      std::map<std::string, std::string> cells;
      // Each row becomes a map from column name to cell text, so tests look values up by name
      // whatever the column order.
      for (std::size_t c = 0; c < t.columns.size(); ++c) cells[t.columns[c].name] = t.Cell(r, c);
      rows.push_back(std::move(cells));
    }
  }
  return rows;
}

}  // namespace ferry_test
