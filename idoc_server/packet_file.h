// The file a packet's IDoc lines are appended to: the IDoc file, or the archive file
// "UNPROCESSEDALEOUTB.DAT" (a bare name, in the working directory) when the IDoc file does not
// open within the budget. A packet is appended with one write, so it is in the file whole or
// not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kArchiveFileName[] = "UNPROCESSEDALEOUTB.DAT";

// How long OpenPacketFile keeps trying the IDoc file, and the pause between attempts, both on
// platform::CurrentClock().
struct IdocOpenTiming {
  std::int64_t budget_ms = 20000;
  std::int64_t pause_ms = 50;
};
extern IdocOpenTiming idoc_open_timing;

struct PacketFile {
  int fd = -1;              // open for appending; -1 when neither file opened
  std::string name;         // the file that opened (or, on failure, `data_file`)
  bool is_archive = false;  // the archive file opened
  int error = 0;            // errno of the last failed open
};

// Opens `data_file` for appending (created when missing), trying again after each pause until
// more than the budget has passed since the first attempt; then opens the archive file once.
PacketFile OpenPacketFile(const char* data_file);

// Appends `bytes` with one write and syncs the file. 0 on success; otherwise the errno (EIO for
// a short write), and the part of `bytes` that was written has been cut off again, unless
// another process appended behind it meanwhile.
int AppendPacket(int fd, std::string_view bytes);
