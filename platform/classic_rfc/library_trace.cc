#include "platform/classic_rfc/library_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <string>

#include "platform/classic_rfc/connect_string.h"
#include "platform/files/file_io.h"
#include "platform/win/time_text.h"

namespace classic_rfc {
namespace {

std::mutex g_trace_mutex;

}  // namespace

void WriteLibraryTrace(std::string_view text) {
  const std::string stamp = win::LocalTimeText(std::time(nullptr), win::kLibraryTraceFormat);
  const std::string path = "rfc" + std::to_string(::getpid()) + ".trc";
  // Whatever a caller put in, no password shows.
  const std::string line = stamp + " " + MaskPasswords(text) + "\n";
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  // Only a regular file takes the line: a FIFO of that name must not hold the caller up.
  platform::File file;
  bool created = false;
  if (!platform::OpenOrCreateFile(path, O_WRONLY | O_APPEND, 0666, &file, &created).ok()) return;
  (void)platform::WriteAll(file, line);
}

}  // namespace classic_rfc
