/*
 * Buffers formatted trace text in memory, turning each LF into CR LF, and appends it to the file
 * once 4096 bytes are held, or on Flush and Close.
 */
#include "idoc_client_classic/trace_file.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/files/file_io.h"

namespace idocbarge {

namespace {

// As a stdio stream's buffer: a long trace goes out piece by piece.
constexpr std::size_t kHeldBytes = 4096;

}  // namespace

bool TraceFile::Open(const std::string& path) {
  Close();
  bool created = false;
  return platform::OpenOrCreateFile(path, O_WRONLY | O_APPEND, 0666, &file_, &created,
                                    platform::Accept::kAny)
      .ok();
}

void TraceFile::Printf(const char* format, ...) {
  if (!file_.is_open()) return;
  std::va_list args;
  va_start(args, format);
  // vsnprintf uses up a va_list, so a copy is kept for the writing pass that follows the measuring
  // one.
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative size, meaning a formatting error, or an empty text adds nothing.
  if (size > 0) {
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    for (int i = 0; i < size; ++i) {
      if (text[i] == '\n') held_.push_back('\r');
      held_.push_back(text[i]);
    }
  }
  va_end(again);
  if (held_.size() >= kHeldBytes) Flush();
}

void TraceFile::Flush() {
  if (file_.is_open() && !held_.empty()) (void)platform::WriteAll(file_, held_);
  // Cleared even when the write fails, so that text is dropped instead of retried.
  held_.clear();
}

void TraceFile::Close() {
  Flush();
  (void)file_.Close();
}

}  // namespace idocbarge
