#include "tools/sapsim/tx_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/files/file_io.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"
#include "tools/sapsim/idoc_tables.h"
#include "tools/sapsim/record_text.h"
#include "tools/sapsim/repository.h"

namespace sapsim {

namespace {

// A manifest is a few lines per call; what lies beyond this is not read.
constexpr std::size_t kMaxManifestBytes = 16 << 20;

// Writes a file in large blocks; the first failure sticks and is reported by Finish.
class BlockWriter {
 public:
  BlockWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBlock) Flush();
  }
  rfc_wire::Status Finish() {
    Flush();
    if (status_.ok()) status_ = platform::Files().Sync(platform::FileRef{fd_, path_});
    return status_;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  void Flush() {
    if (status_.ok()) status_ = platform::WriteAll(platform::FileRef{fd_, path_}, buffer_);
    buffer_.clear();
  }
  int fd_;
  std::string path_;
  std::string buffer_;
  rfc_wire::Status status_;
};

// Replaces dir/name with what `produce` writes: a temporary file in the same directory,
// synced, renamed over the name, and the directory synced.
rfc_wire::Status WriteReplacing(const std::string& dir, const std::string& name,
                                const std::function<void(BlockWriter*)>& produce) {
  const std::string path = dir + "/" + name;
  std::string temp = path + ".XXXXXX";
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return rfc_wire::Status::IoError("mkstemp", temp, errno);
  BlockWriter writer(fd.get(), temp);
  produce(&writer);
  rfc_wire::Status s = writer.Finish();
  fd.Reset();
  if (s.ok() && ::rename(temp.c_str(), path.c_str()) != 0) {
    s = rfc_wire::Status::IoError("rename", temp, errno);
  }
  if (!s.ok()) {
    (void)::unlink(temp.c_str());
    return s;
  }
  return platform::Files().SyncDirectory(dir);
}

// Makes `dir` and any missing parent (mode 0777 less the umask, as mkdir -p does), syncing the
// parent of each one it makes. An existing path that is not a directory is refused.
rfc_wire::Status MakeDirectories(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return rfc_wire::Status::Ok();
    return rfc_wire::Status::InvalidArgument(dir + " is not a directory");
  }
  if (errno != ENOENT) return rfc_wire::Status::IoError("stat", dir, errno);
  const std::size_t last = dir.find_last_not_of('/');
  const std::size_t slash = last == std::string::npos ? last : dir.find_last_of('/', last);
  const std::string parent =
      slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
  if (slash != std::string::npos && slash != 0) {
    rfc_wire::Status s = MakeDirectories(parent);
    if (!s.ok()) return s;
  }
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return rfc_wire::Status::IoError("mkdir", dir, errno);
  }
  return platform::Files().SyncDirectory(parent);
}

// Finds the IDoc tables of a call, by the module's own names.
void IdocTablesOf(const StoredCall& call, const rfc_wire::Table** control,
                  const rfc_wire::Table** data) {
  *control = *data = nullptr;
  std::string control_name, data_name;
  if (!IdocTableNames(call.function, &control_name, &data_name)) return;
  for (const auto& t : call.tables) {
    if (t.name == control_name) *control = &t;
    if (t.name == data_name) *data = &t;
  }
}

std::size_t UnmatchedRows(const StoredTransaction& tx,
                          const std::function<void(std::string_view)>& emit) {
  std::size_t unmatched = 0;
  for (const StoredCall& call : tx.calls) {
    const rfc_wire::Table *control, *data;
    IdocTablesOf(call, &control, &data);
    if (control != nullptr) unmatched += EmitIdocLines(*control, data, emit);
  }
  return unmatched;
}

}  // namespace

std::string ManifestText(const StoredTransaction& tx, std::size_t unmatched_rows) {
  // Values come from the client and the repository; escaped, none can end or add a line.
  std::string out = "tid: " + tx.tid + "\n";
  out += "client: " + EscapeValue(tx.client) + "\n";
  out += "user: " + EscapeValue(tx.user) + "\n";
  out += "language: " + EscapeValue(tx.language) + "\n";
  for (const StoredCall& call : tx.calls) {
    out += "function: " + EscapeValue(call.function) + "\n";
    for (const auto& [name, rows] : call.row_counts) {
      out += "table: " + EscapeValue(name) + " " + std::to_string(rows) + "\n";
    }
  }
  if (unmatched_rows > 0) {
    out += "data rows without their control row: " + std::to_string(unmatched_rows) + "\n";
  }
  return out;
}

rfc_wire::Status TransactionStore::WriteFiles(const StoredTransaction& tx) {
  std::size_t unmatched = 0;
  rfc_wire::Status s = WriteReplacing(dir_, tx.tid + ".idoc", [&](BlockWriter* w) {
    unmatched = UnmatchedRows(tx, [w](std::string_view line) { w->Write(line); });
  });
  if (!s.ok()) return s;
  // The manifest comes last: its presence marks the transaction as stored.
  const std::string manifest = ManifestText(tx, unmatched);
  return WriteReplacing(dir_, tx.tid + ".manifest", [&](BlockWriter* w) { w->Write(manifest); });
}

rfc_wire::Status TransactionStore::Execute(StoredTransaction tx, bool* already_executed) {
  std::lock_guard lock(mutex_);
  *already_executed = by_tid_.count(tx.tid) > 0;
  if (*already_executed) return rfc_wire::Status::Ok();
  for (StoredCall& call : tx.calls) {
    call.row_counts.clear();
    for (const auto& t : call.tables) call.row_counts.emplace_back(t.name, t.rows.size());
  }
  if (!dir_.empty()) {
    rfc_wire::Status s = WriteFiles(tx);
    if (!s.ok()) return s;
    for (StoredCall& call : tx.calls) call.tables.clear();
  }
  by_tid_[tx.tid] = transactions_.size();
  transactions_.push_back(std::move(tx));
  return rfc_wire::Status::Ok();
}

void TransactionStore::Confirm(const std::string& tid) {
  std::lock_guard lock(mutex_);
  auto it = by_tid_.find(tid);
  if (it != by_tid_.end()) transactions_[it->second].confirmed = true;
}

std::size_t TransactionStore::Count() const {
  std::lock_guard lock(mutex_);
  return transactions_.size();
}

std::vector<StoredTransaction> TransactionStore::All() const {
  std::lock_guard lock(mutex_);
  return transactions_;
}

std::optional<StoredTransaction> TransactionStore::Find(const std::string& tid) const {
  std::lock_guard lock(mutex_);
  auto it = by_tid_.find(tid);
  if (it == by_tid_.end()) return std::nullopt;
  return transactions_[it->second];
}

rfc_wire::Status TransactionStore::Load() {
  if (dir_.empty()) return rfc_wire::Status::Ok();
  rfc_wire::Status made = MakeDirectories(dir_);
  if (!made.ok()) return made;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(dir_.c_str()));
  if (!dir) return rfc_wire::Status::IoError("opendir", dir_, errno);
  std::lock_guard lock(mutex_);
  constexpr std::string_view kSuffix = ".manifest";
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() != rfc_wire::kTidLength + kSuffix.size() ||
        name.substr(rfc_wire::kTidLength) != kSuffix) {
      continue;
    }
    const std::string tid(name.substr(0, rfc_wire::kTidLength));
    if (!rfc_wire::IsValidTid(tid) || by_tid_.count(tid) > 0) continue;
    StoredTransaction tx;
    tx.tid = tid;
    std::string text;
    // Only a regular file is read: a FIFO of that name must not hang us. A manifest that cannot
    // be opened or read still marks its TID as executed; one past the bound is read no further.
    platform::File manifest;
    const platform::Status opened =
        platform::OpenFile(dir_ + "/" + std::string(name), O_RDONLY, &manifest);
    if (opened.error_number() == EISDIR || opened.error_number() == EINVAL) {
      continue;  // something else than a file holds the name
    }
    if (opened.ok()) (void)platform::ReadToEnd(manifest, kMaxManifestBytes, &text);
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      auto value = [&](std::string_view key) -> std::optional<std::string> {
        if (line.substr(0, key.size()) != key) return std::nullopt;
        return std::string(line.substr(key.size()));
      };
      // The row count follows the last blank; a blank inside a table's name stays in it.
      auto table = [&]() -> std::optional<std::pair<std::string, std::size_t>> {
        const std::optional<std::string> v = value("table: ");
        if (!v) return std::nullopt;
        const std::size_t space = v->rfind(' ');
        if (space == std::string::npos) return std::nullopt;
        return std::pair(
            UnescapeValue(std::string_view(*v).substr(0, space)),
            static_cast<std::size_t>(std::strtoull(v->c_str() + space + 1, nullptr, 10)));
      };
      if (auto v = value("client: ")) tx.client = UnescapeValue(*v);
      if (auto v = value("user: ")) tx.user = UnescapeValue(*v);
      if (auto v = value("language: ")) tx.language = UnescapeValue(*v);
      if (auto v = value("function: ")) tx.calls.push_back({UnescapeValue(*v), {}, {}});
      if (auto t = table(); t && !tx.calls.empty()) tx.calls.back().row_counts.push_back(*t);
    }
    by_tid_[tid] = transactions_.size();
    transactions_.push_back(std::move(tx));
  }
  return rfc_wire::Status::Ok();
}

}  // namespace sapsim
