// The file a packet's IDoc lines are appended to: the IDoc file, or the archive file
// "UNPROCESSEDALEOUTB.DAT" (a bare name, in the working directory) when the IDoc file does not
// open within the budget. Only regular files are opened, never waited on: a FIFO, a device or a
// directory named as the IDoc file counts as a file that does not open.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <span>
#include <string>

namespace idocharbor {

inline constexpr char kArchiveFileName[] = "UNPROCESSEDALEOUTB.DAT";

// How long OpenPacketFile keeps trying the IDoc file, and the pause between attempts, both on
// platform::CurrentClock(). A stop of the server ends the attempts at once.
struct IdocOpenTiming {
  std::int64_t budget_ms = 20000;
  std::int64_t pause_ms = 50;
};
extern IdocOpenTiming idoc_open_timing;

struct PacketFile {
  int fd = -1;              // open for appending; -1 when neither file opened
  std::string name;         // the file that opened (or, on failure, `data_file`)
  bool is_archive = false;  // the archive file opened
  bool created = false;     // the open created the file, so its directory must be synced
  int error = 0;            // errno of the last failed open of `data_file`
};

// Closes a descriptor when it goes out of scope, or earlier with Close.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser();
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  // Closes now: 0, or the errno of a close that failed.
  int Close();

 private:
  int fd_;
};

// Opens `data_file` for appending (created when missing), trying again after each pause until
// more than the budget has passed since the first attempt; then opens the archive file once.
// A stop of the server ends the attempts without trying the archive file.
PacketFile OpenPacketFile(const char* data_file);

// Appends the pieces in order at the end of the file, retrying EINTR and short writes, and no
// more than `max_bytes` of them. 0 when all were written; otherwise the errno of the write that
// failed (ENOSPC, EFBIG, ...), and part of the bytes may be in the file.
int AppendPieces(int fd, std::span<const iovec> pieces, std::uint64_t max_bytes = UINT64_MAX);

// Cuts the file back to `size` bytes when it is longer, and syncs that. 0 or the errno.
int CutBack(int fd, std::uint64_t size);

// Syncs the directory that holds `path`, so that a file created there keeps its name after a
// power cut. 0 or the errno.
int SyncDirectoryOf(const std::string& path);

}  // namespace idocharbor
