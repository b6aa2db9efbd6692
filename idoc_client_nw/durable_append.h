// Appending whole records to a file so that a failure never leaves part of them behind: the
// bytes go in one write, the file is synced, and on any failure the file is cut back to the
// length it had. A file that the append creates has its name synced into its directory too.
#pragma once

#include <string>
#include <string_view>

class DurableAppend {
 public:
  DurableAppend() = default;
  ~DurableAppend();
  DurableAppend(const DurableAppend&) = delete;
  DurableAppend& operator=(const DurableAppend&) = delete;

  // Opens `path` for appending, creating it (mode 0666 less the umask) when it is missing.
  bool Open(const char* path);
  // Appends `bytes` and syncs; false, with the file as it was before, on any failure.
  bool Append(std::string_view bytes);
  // False when closing reported a failure.
  bool Close();

 private:
  int fd_ = -1;
  bool created_ = false;
  std::string path_;
};
