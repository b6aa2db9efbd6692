// The file an IDoc or a status record is appended to, whole or not at all: through the file
// layer's AppendLocked (see platform/files/durable_append.h for what that promises and the rule
// it keeps with other writers), synced before it counts as done, the name of a file it created
// synced into its directory with the first bytes.
#pragma once

#include <string_view>

#include "platform/files/file_system.h"

class DurableAppend {
 public:
  // Opens `path` for appending, creating it (mode 0666 less the umask) when it is missing. Any
  // file opens (a device too), but a FIFO without a reader fails at once instead of waiting.
  bool Open(const char* path);
  // Appends `bytes` and syncs; false, with the file as it was before, on any failure.
  bool Append(std::string_view bytes);
  // False when closing reported a failure.
  bool Close();

 private:
  platform::File file_;
  bool created_ = false;
};
