/*
 * Wraps another FileSystem and checks each call against queued faults and one byte limit for
 * writes before passing it on, all under one mutex. Due logs every call and returns the first
 * queued fault whose call kind and path suffix match, spending one of its uses. Allow caps how
 * many bytes a write may take and fails once that cap is spent. Write and WriteAt consult Due
 * before Allow, so a queued failure wins over the limit. Every other call consults only Due. Heal
 * drops both kinds of fault but keeps the call log that Calls counts.
 */
#include "platform/files/tests/faulty_file_system.h"

#include <algorithm>

namespace platform::testing {
namespace {

// An empty suffix matches every path; the size check keeps substr from starting past the end.
bool Matches(std::string_view path, std::string_view suffix) {
  return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
}

}  // namespace

void FaultyFileSystem::FailNext(Call call, int error_number, std::string_view path_suffix,
                                int times) {
  std::lock_guard lock(mutex_);
  // Faults queue in order, so two FailNext calls for the same call and path fire one after the
  // other.
  faults_.push_back({call, error_number, std::string(path_suffix), times});
}

void FaultyFileSystem::ShortWriteAfter(std::uint64_t bytes, int error_number,
                                       std::string_view path_suffix) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier limit rather than adding to it; only Allow lowers bytes_left.
  limit_ = WriteLimit{true, bytes, error_number, std::string(path_suffix)};
}

void FaultyFileSystem::Heal() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  limit_ = WriteLimit{};
}

int FaultyFileSystem::Calls(Call call, std::string_view path_suffix) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
    return c.first == call && Matches(c.second, path_suffix);
  }));
}

Status FaultyFileSystem::Due(Call call, std::string_view path, std::string_view call_name) {
  std::lock_guard lock(mutex_);
  // Logged before any fault is checked, so failed calls are counted by Calls too.
  calls_.emplace_back(call, std::string(path));
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || !Matches(path, it->path_suffix)) continue;
    const int error_number = it->error_number;
    // The errno is copied out before erase invalidates `it`; a fault queued with times of 0 or
    // less never reaches 0 and fails every matching call.
    if (--it->times == 0) faults_.erase(it);
    return Status::IoError(call_name, path, error_number);
  }
  return Status::Ok();
}

Status FaultyFileSystem::Allow(std::string_view path, std::size_t wanted, std::size_t* allowed) {
  *allowed = wanted;
  std::lock_guard lock(mutex_);
  if (!limit_.active || !Matches(path, limit_.path_suffix)) return Status::Ok();
  // Example: after ShortWriteAfter(3, ENOSPC), writing "abcdef" is allowed 3 bytes, leaving 0, so
  // the retry with "def" fails with ENOSPC. An empty write still passes.
  if (limit_.bytes_left == 0 && wanted > 0) {
    return Status::IoError("write", path, limit_.error_number);
  }
  *allowed = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit_.bytes_left));
  limit_.bytes_left -= *allowed;
  return Status::Ok();
}

Status FaultyFileSystem::Open(const std::string& path, int flags, mode_t mode, UniqueFd* fd) {
  if (Status s = Due(Call::kOpen, path, "open"); !s.ok()) return s;
  return base_->Open(path, flags, mode, fd);
}

Status FaultyFileSystem::Write(FileRef file, std::span<const iovec> pieces, std::size_t* written) {
  *written = 0;
  if (Status s = Due(Call::kWrite, file.path, "write"); !s.ok()) return s;
  std::size_t wanted = 0;
  for (const iovec& piece : pieces) wanted += piece.iov_len;
  std::size_t allowed = 0;
  if (Status s = Allow(file.path, wanted, &allowed); !s.ok()) return s;
  if (allowed == wanted) return base_->Write(file, pieces, written);
  // Cut short: only the first `allowed` bytes of the pieces go to the file.
  std::vector<iovec> cut;
  // Example: pieces of 4 and 5 bytes with 6 allowed become pieces of 4 and 2; empty pieces are
  // kept only before the cut.
  for (const iovec& piece : pieces) {
    if (allowed == 0) break;
    const std::size_t n = std::min(allowed, piece.iov_len);
    cut.push_back({piece.iov_base, n});
    allowed -= n;
  }
  return base_->Write(file, cut, written);
}

Status FaultyFileSystem::WriteAt(FileRef file, std::string_view bytes, std::uint64_t offset,
                                 std::size_t* written) {
  *written = 0;
  if (Status s = Due(Call::kWrite, file.path, "write"); !s.ok()) return s;
  std::size_t allowed = 0;
  if (Status s = Allow(file.path, bytes.size(), &allowed); !s.ok()) return s;
  // substr stops at the string's end, so a fully allowed write forwards every byte.
  return base_->WriteAt(file, bytes.substr(0, allowed), offset, written);
}

Status FaultyFileSystem::Read(FileRef file, char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (Status s = Due(Call::kRead, file.path, "read"); !s.ok()) return s;
  return base_->Read(file, buffer, size, got);
}

Status FaultyFileSystem::ReadAt(FileRef file, char* buffer, std::size_t size, std::uint64_t offset,
                                std::size_t* got) {
  *got = 0;
  if (Status s = Due(Call::kRead, file.path, "read"); !s.ok()) return s;
  return base_->ReadAt(file, buffer, size, offset, got);
}

Status FaultyFileSystem::Sync(FileRef file) {
  if (Status s = Due(Call::kSync, file.path, "fsync"); !s.ok()) return s;
  return base_->Sync(file);
}

Status FaultyFileSystem::DataSync(FileRef file) {
  if (Status s = Due(Call::kDataSync, file.path, "fdatasync"); !s.ok()) return s;
  return base_->DataSync(file);
}

Status FaultyFileSystem::Truncate(FileRef file, std::uint64_t size_bytes) {
  if (Status s = Due(Call::kTruncate, file.path, "ftruncate"); !s.ok()) return s;
  return base_->Truncate(file, size_bytes);
}

Status FaultyFileSystem::Stat(FileRef file, struct stat* st) {
  if (Status s = Due(Call::kStat, file.path, "fstat"); !s.ok()) return s;
  return base_->Stat(file, st);
}

Status FaultyFileSystem::SyncDirectory(const std::string& dir) {
  if (Status s = Due(Call::kSyncDirectory, dir, "fsync"); !s.ok()) return s;
  return base_->SyncDirectory(dir);
}

Status FaultyFileSystem::Lock(FileRef file, int operation) {
  if (Status s = Due(Call::kLock, file.path, "flock"); !s.ok()) return s;
  return base_->Lock(file, operation);
}

}  // namespace platform::testing
