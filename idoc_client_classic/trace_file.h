// The trace file of idocbarge: text lines appended to idocbarge_trace.txt in the home
// directory while the registry switches tracing on. Lines end in CR LF on disk.
#pragma once

#include <string>

#include "platform/files/file_system.h"

namespace idocbarge {

class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() { Close(); }

  // Opens `path` for appending, creating it when missing. False when it cannot be opened (a
  // FIFO without a reader fails at once); the run then goes on without a trace.
  bool Open(const std::string& path);
  bool is_open() const { return file_.is_open(); }

  // Formats like printf and appends the text, each "\n" stored as CR LF. Does nothing while the
  // file is not open. The text is held until Flush, Close or a few kilobytes of it are held. A
  // failed write is not reported: the trace never stops a run.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Flush();
  void Close();

 private:
  platform::File file_;
  std::string held_;  // text-mode bytes not yet written
};

}  // namespace idocbarge
