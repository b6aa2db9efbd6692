#include "platform/files/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace platform {
namespace {

constexpr int kTypeSafeFlags = O_NONBLOCK | O_NOCTTY;

// EISDIR for a directory, EINVAL for any other file that is not a regular one.
int NotARegularFileError(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// O_NONBLOCK was there for the open alone: takes it off again.
Status EndNonBlocking(FileRef file) {
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Status::IoError("fcntl", file.path, errno);
  }
  return Status::Ok();
}

// Whether a file of `mode`, opened with the caller's `flags`, should wait as its kind does from
// now on: a pipe for its peer, a terminal for its user. Not a FIFO opened for reading and
// writing: we are its only peer, and it would wait for us. Nothing changes for a regular file.
bool WaitsOnceOpen(mode_t mode, int flags) {
  if ((flags & O_NONBLOCK) != 0 || S_ISREG(mode)) return false;
  return !(S_ISFIFO(mode) && (flags & O_ACCMODE) == O_RDWR);
}

// Waits, at most kFifoWriterWaitMs, until the FIFO `fd` (opened without waiting) has bytes or a
// writer that came and went. Until a writer has come, such a FIFO shows no hang-up; a pipe that
// already has a writer returns as soon as it has bytes.
void WaitForAWriter(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kFifoWriterWaitMs);
  pollfd ready{fd, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) >= 0 || errno != EINTR) return;
  }
}

}  // namespace

Status OpenFile(const std::string& path, int flags, File* file, Accept accept) {
  const bool regular_only = accept == Accept::kRegularOnly;
  struct stat st {};
  if (regular_only && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Status::IoError("open", path, NotARegularFileError(st.st_mode));
  }
  UniqueFd fd;
  Status s = Files().Open(path, flags | kTypeSafeFlags, 0, &fd);
  if (!s.ok()) return s;
  File opened(std::move(fd), path);
  s = Files().Stat(opened, &st);
  if (s.ok() && regular_only && !S_ISREG(st.st_mode)) {
    s = Status::IoError("open", path, NotARegularFileError(st.st_mode));
  }
  if (s.ok() && WaitsOnceOpen(st.st_mode, flags)) s = EndNonBlocking(opened);
  if (s.ok()) *file = std::move(opened);
  return s;
}

Status OpenOrCreateFile(const std::string& path, int flags, mode_t mode, File* file, bool* created,
                        Accept accept) {
  *created = false;
  Status s = OpenFile(path, flags, file, accept);
  if (s.ok() || s.error_number() != ENOENT) return s;
  UniqueFd fd;
  s = Files().Open(path, flags | kTypeSafeFlags | O_CREAT | O_EXCL, mode, &fd);
  if (s.ok()) {
    *created = true;
    *file = File(std::move(fd), path);
    return s;
  }
  if (s.error_number() != EEXIST) return s;
  return OpenFile(path, flags, file, accept);  // created by another process meanwhile
}

Status OpenInputStream(const std::string& path, std::FILE** stream) {
  *stream = nullptr;
  UniqueFd fd;
  Status s = Files().Open(path, O_RDONLY | kTypeSafeFlags, 0, &fd);
  if (!s.ok()) return s;
  struct stat st {};
  s = Files().Stat(FileRef{fd.get(), path}, &st);
  if (!s.ok()) return s;
  if (S_ISFIFO(st.st_mode)) WaitForAWriter(fd.get());
  // A pipe's writer may be slower than we read.
  s = EndNonBlocking(FileRef{fd.get(), path});
  if (!s.ok()) return s;
  std::FILE* opened = ::fdopen(fd.get(), "r");
  if (opened == nullptr) return Status::IoError("fdopen", path, errno);
  fd.Release();
  *stream = opened;
  return Status::Ok();
}

Status FileSize(FileRef file, std::uint64_t* size_bytes) {
  struct stat st {};
  Status s = Files().Stat(file, &st);
  *size_bytes = s.ok() ? static_cast<std::uint64_t>(st.st_size) : 0;
  return s;
}

Status WriteAll(FileRef file, std::string_view bytes) {
  while (!bytes.empty()) {
    const iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
    std::size_t written = 0;
    if (Status s = Files().Write(file, std::span<const iovec>(&piece, 1), &written); !s.ok()) {
      return s;
    }
    if (written == 0) return Status::IoError("write", file.path, EIO);
    bytes.remove_prefix(written);
  }
  return Status::Ok();
}

Status WritePieces(FileRef file, std::span<const iovec> pieces, std::uint64_t max_bytes) {
  std::vector<iovec> batch;
  std::size_t next = 0;            // first piece not yet in a batch
  std::size_t offset_in_next = 0;  // bytes of pieces[next] already written
  while (next < pieces.size() && max_bytes > 0) {
    batch.clear();
    std::uint64_t batch_bytes = 0;
    for (std::size_t i = next; i < pieces.size() && batch.size() < IOV_MAX; ++i) {
      const std::size_t skip = i == next ? offset_in_next : 0;
      const std::uint64_t left = max_bytes - batch_bytes;
      if (left == 0) break;
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(pieces[i].iov_len - skip, left));
      batch.push_back({static_cast<char*>(pieces[i].iov_base) + skip, length});
      batch_bytes += length;
    }
    std::size_t written = 0;
    if (Status s = Files().Write(file, batch, &written); !s.ok()) return s;
    // A regular file takes at least one byte or says why not.
    if (written == 0 && batch_bytes > 0) return Status::IoError("write", file.path, EIO);
    max_bytes -= written;
    // Move past what was written; a short write is followed by another, which either goes on
    // or reports the real cause (a full disk, the file size limit).
    while (written > 0) {
      const std::size_t rest = pieces[next].iov_len - offset_in_next;
      if (written < rest) {
        offset_in_next += written;
        written = 0;
      } else {
        written -= rest;
        ++next;
        offset_in_next = 0;
      }
    }
    while (next < pieces.size() && pieces[next].iov_len == offset_in_next) {
      ++next;
      offset_in_next = 0;
    }
  }
  return Status::Ok();
}

Status WriteAllAt(FileRef file, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (Status s = Files().WriteAt(file, bytes, offset, &written); !s.ok()) return s;
    if (written == 0) return Status::IoError("write", file.path, EIO);
    bytes.remove_prefix(written);
    offset += written;
  }
  return Status::Ok();
}

Status ReadAt(FileRef file, std::uint64_t offset, std::size_t size, std::string* out) {
  out->resize(size);
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    if (Status s = Files().ReadAt(file, out->data() + done, size - done, offset + done, &got);
        !s.ok()) {
      out->resize(done);
      return s;
    }
    if (got == 0) break;
    done += got;
  }
  out->resize(done);
  return Status::Ok();
}

Status ReadFull(FileRef file, char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    std::size_t n = 0;
    if (Status s = Files().Read(file, buffer + *got, size - *got, &n); !s.ok()) return s;
    if (n == 0) break;
    *got += n;
  }
  return Status::Ok();
}

Status ReadToEnd(FileRef file, std::size_t max_bytes, std::string* out) {
  constexpr std::size_t kChunkBytes = 64 * 1024;
  out->clear();
  // A regular file tells its size: room for all of it (within the bound) at once.
  if (std::uint64_t size = 0; FileSize(file, &size).ok() && size > 0) {
    out->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, max_bytes)) + 1);
  }
  for (;;) {
    // One byte more than the bound allows, so that a file at the bound is told from a longer one.
    const std::size_t have = out->size();
    const std::size_t left = max_bytes - have;
    const std::size_t want = left < kChunkBytes ? left + 1 : kChunkBytes;
    out->resize(have + want);
    std::size_t got = 0;
    Status s = Files().Read(file, out->data() + have, want, &got);
    out->resize(have + got);
    if (!s.ok()) return s;
    if (got == 0) return Status::Ok();
    if (out->size() > max_bytes) return Status::IoError("read", file.path, EFBIG);
  }
}

Status CutBack(FileRef file, std::uint64_t size_bytes) {
  std::uint64_t size = 0;
  Status s = FileSize(file, &size);
  if (!s.ok() || size <= size_bytes) return s;
  s = Files().Truncate(file, size_bytes);
  if (s.ok()) s = Files().DataSync(file);
  return s;
}

Status RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? Status::Ok() : Status::IoError("unlink", path, errno);
}

std::string DirectoryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Status SyncDirectoryOf(std::string_view path) {
  return Files().SyncDirectory(DirectoryOf(path));
}

}  // namespace platform
