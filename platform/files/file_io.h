// The file operations the programs build on, each made of the calls of Files() (so a test's
// faults reach them) and each complete: whole writes and reads across short transfers, a type
// check before anything is read or written, a cut back that is synced.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/file_system.h"

namespace platform {

// Which files an open accepts.
enum class Accept {
  kRegularOnly,  // a directory fails with EISDIR, any other file that is not regular EINVAL
  kAny,          // devices too (a report sent to /dev/null); still never waits on a FIFO
};

// Opens `path` with `flags`; O_CLOEXEC, O_NONBLOCK and O_NOCTTY are added, so that a FIFO or a
// terminal put where a file is expected can neither hang the open nor become our terminal.
// With Accept::kRegularOnly the type is looked at before the open (so that not even the open of
// a device happens) and again after it. Once open, O_NONBLOCK is taken off again unless `flags`
// asked for it, so that a pipe or a terminal waits as its kind does (a write to a full pipe
// waits for the reader); a FIFO opened O_RDWR keeps it, as it has no peer but us to wait for.
Status OpenFile(const std::string& path, int flags, File* file,
                Accept accept = Accept::kRegularOnly);

// As OpenFile; when `path` does not exist, creates it exclusively with `mode` (less the umask)
// and sets *created. A file that another process creates in between is opened as found. A file
// created here keeps its name over a power cut only once its directory is synced
// (SyncDirectoryOf).
Status OpenOrCreateFile(const std::string& path, int flags, mode_t mode, File* file, bool* created,
                        Accept accept = Accept::kRegularOnly);

// Opens `path` for reading as a stdio stream, for input that a user names and that may be a
// pipe (file=/dev/stdin) or a device. The open itself never waits; a FIFO that no writer holds
// open is given kFifoWriterWaitMs for one to come (a writer started beside us may not have
// opened its end yet) and otherwise reads as empty, so the program never hangs on it. Reads
// wait as usual afterwards.
inline constexpr int kFifoWriterWaitMs = 5000;
Status OpenInputStream(const std::string& path, std::FILE** stream);

// The size of the open file, in bytes.
Status FileSize(FileRef file, std::uint64_t* size_bytes);

// Writes all of `bytes` at the current position (or the end, for O_APPEND), continuing after
// short writes. A write that takes nothing fails with EIO.
Status WriteAll(FileRef file, std::string_view bytes);

// Writes the pieces in order, as WriteAll, and no more than `max_bytes` of them. When it fails,
// part of the bytes may have been written.
Status WritePieces(FileRef file, std::span<const iovec> pieces,
                   std::uint64_t max_bytes = UINT64_MAX);

// Writes all of `bytes` at `offset`.
Status WriteAllAt(FileRef file, std::uint64_t offset, std::string_view bytes);

// Reads `size` bytes at `offset` into *out, fewer only where the file ends first.
Status ReadAt(FileRef file, std::uint64_t offset, std::size_t size, std::string* out);

// Reads from the current position into `buffer` until it is full or the file ends; *got says
// how much came.
Status ReadFull(FileRef file, char* buffer, std::size_t size, std::size_t* got);

// Reads from the current position to the end of the file into *out. More than `max_bytes`
// fails with EFBIG, so that memory follows a bound and not whatever the file holds.
Status ReadToEnd(FileRef file, std::size_t max_bytes, std::string* out);

// Cuts the file back to `size_bytes` when it is longer and syncs that (fdatasync); a file that
// is not longer is left alone.
Status CutBack(FileRef file, std::uint64_t size_bytes);

// Removes the name `path` (unlink(2)). The removal lasts over a power cut only once the
// directory is synced.
Status RemoveFile(const std::string& path);

// The directory that holds `path`: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(std::string_view path);

// Syncs the directory that holds `path`, so that a file created there (or renamed into it)
// keeps its name after a power cut.
Status SyncDirectoryOf(std::string_view path);

}  // namespace platform
