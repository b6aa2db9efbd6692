// The transactions the simulated system has executed, once per TID. With a directory, each is
// stored as <TID>.idoc (its IDoc rows as release-4 lines) and <TID>.manifest (module, logon,
// tables and row counts), and the rows are not kept in memory; without one, everything stays in
// memory. Never holds a password.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/status.h"

namespace sapsim {

struct StoredCall {
  std::string function;
  std::vector<rfc_wire::Table> tables;                          // rows only while kept in memory
  std::vector<std::pair<std::string, std::size_t>> row_counts;  // table name, rows
};

struct StoredTransaction {
  std::string tid;
  std::string client, user, language;  // of the logon that sent it
  std::vector<StoredCall> calls;
  bool confirmed = false;
};

class TransactionStore {
 public:
  explicit TransactionStore(std::string dir) : dir_(std::move(dir)) {}

  // Takes note of the transactions stored in the directory by an earlier run.
  rfc_wire::Status Load();
  // Stores the transaction unless its TID was stored before (*already_executed then). Nothing
  // counts as stored unless both files are complete on disk.
  rfc_wire::Status Execute(StoredTransaction tx, bool* already_executed);
  void Confirm(const std::string& tid);

  std::size_t Count() const;
  std::vector<StoredTransaction> All() const;
  std::optional<StoredTransaction> Find(const std::string& tid) const;

 private:
  rfc_wire::Status WriteFiles(const StoredTransaction& tx);

  const std::string dir_;
  mutable std::mutex mutex_;
  std::vector<StoredTransaction> transactions_;
  std::unordered_map<std::string, std::size_t> by_tid_;
};

// The manifest text of a transaction (also what Load reads back).
std::string ManifestText(const StoredTransaction& tx, std::size_t unmatched_rows);

}  // namespace sapsim
