#include "platform/classic_rfc/library_trace.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/classic_rfc/connect_string.h"
#include "platform/win/time_text.h"

namespace classic_rfc {
namespace {

std::mutex g_trace_mutex;

}  // namespace

void WriteLibraryTrace(std::string_view text) {
  const std::string stamp = win::LocalTimeText(std::time(nullptr), win::kLibraryTraceFormat);
  const std::string path = "rfc" + std::to_string(::getpid()) + ".trc";
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  const std::string shown = MaskPasswords(text);  // whatever a caller put in, no password shows
  std::fprintf(f, "%s %s\n", stamp.c_str(), shown.c_str());
  std::fclose(f);
}

}  // namespace classic_rfc
