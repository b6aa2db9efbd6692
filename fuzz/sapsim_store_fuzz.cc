// A manifest of any content in the simulator's store directory, read back as `sapsim serve
// --store` does at start. For every input the store takes note of the TID the file's name gives
// (its transaction stays executed), reads only that file, and what it read is written by
// ManifestText in a form that reads back the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win/tests/scratch.h"
#include "tools/sapsim/tx_store.h"

using fuzz::Check;
using sapsim::StoredTransaction;

namespace {

constexpr char kTid[] = "0A0B0C0D0E0F101112131415";

// The transaction the store reads back from a manifest of `text`.
StoredTransaction ReadBack(std::string_view text) {
  fuzz::EmptyScratchDirectory();
  Check(win_test::WriteFile(fuzz::ScratchPath(std::string(kTid) + ".manifest"), std::string(text)));
  sapsim::TransactionStore store(fuzz::ScratchDirectory());
  Check(store.Load().ok() && store.Count() == 1);
  const std::optional<StoredTransaction> tx = store.Find(kTid);
  Check(tx.has_value() && tx->tid == kTid && !tx->confirmed);
  Check(fuzz::ScratchNames() == std::vector<std::string>{std::string(kTid) + ".manifest"});
  return *tx;
}

bool SameCalls(const StoredTransaction& a, const StoredTransaction& b) {
  if (a.calls.size() != b.calls.size()) return false;
  for (std::size_t i = 0; i < a.calls.size(); ++i) {
    if (a.calls[i].function != b.calls[i].function ||
        a.calls[i].row_counts != b.calls[i].row_counts || !a.calls[i].tables.empty()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const StoredTransaction first =
      ReadBack(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string manifest = sapsim::ManifestText(first, 0);
  const StoredTransaction again = ReadBack(manifest);
  Check(again.client == first.client && again.user == first.user &&
        again.language == first.language && SameCalls(again, first));
  Check(sapsim::ManifestText(again, 0) == manifest);
  return 0;
}
