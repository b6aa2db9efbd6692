#include "idoc_server/packet_file.h"

#include <fcntl.h>

#include "idoc_server/stop_event.h"
#include "platform/files/file_io.h"
#include "platform/win/clock.h"

namespace idocharbor {

IdocOpenTiming idoc_open_timing;

namespace {

// Opens `path` for appending, creating it when missing; the errno of the failure otherwise (the
// open's, or EISDIR and EINVAL for a directory and for any other file that is not a regular one).
int OpenForAppending(const char* path, PacketFile* file) {
  const platform::Status s =
      platform::OpenOrCreateFile(path, O_WRONLY | O_APPEND, 0666, &file->file, &file->created);
  return s.error_number();
}

}  // namespace

PacketFile OpenPacketFile(const char* data_file) {
  platform::Clock& clock = platform::CurrentClock();
  PacketFile file;
  file.name = data_file;
  const std::int64_t first_attempt_ms = clock.NowMs();
  for (;;) {
    if (clock.NowMs() - first_attempt_ms > idoc_open_timing.budget_ms) {
      if (OpenForAppending(kArchiveFileName, &file) == 0) {
        file.name = kArchiveFileName;
        file.is_archive = true;
      }
      return file;
    }
    file.error = OpenForAppending(data_file, &file);
    if (file.error == 0) return file;
    if (!PauseUnlessStopping(idoc_open_timing.pause_ms)) return file;
  }
}

}  // namespace idocharbor
