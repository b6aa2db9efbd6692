// The file a packet's IDoc lines are appended to: the IDoc file, or the archive file
// "UNPROCESSEDALEOUTB.DAT" (a bare name, in the working directory) when the IDoc file does not
// open within the budget. Only regular files are opened, never waited on: a FIFO, a device or a
// directory named as the IDoc file counts as a file that does not open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_system.h"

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
  platform::File file;      // open for appending; not open when neither file opened
  std::string name;         // the file that opened (or, on failure, `data_file`)
  bool is_archive = false;  // the archive file opened
  bool created = false;     // the open created the file, so its directory must be synced
  int error = 0;            // errno of the last failed open of `data_file`
};

// Opens `data_file` for appending (created when missing), trying again after each pause until
// more than the budget has passed since the first attempt; then opens the archive file once.
// A stop of the server ends the attempts without trying the archive file.
PacketFile OpenPacketFile(const char* data_file);

}  // namespace idocharbor
