// The trace file of idocbarge: text lines appended to idocbarge_trace.txt in the home
// directory while the registry switches tracing on. Lines end in CR LF on disk.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace idocbarge {

class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() { Close(); }

  // Opens `path` for appending, creating it when missing. False when it cannot be opened; the
  // run then goes on without a trace.
  bool Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  // Formats like printf and appends the text, each "\n" stored as CR LF. Does nothing while the
  // file is not open. A failed write is not reported: the trace never stops a run.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Flush();
  void Close();

 private:
  std::FILE* file_ = nullptr;
};

// The 24-character stamp of the trace lines, in local time with English names:
// "Www Mmm dd hh:mm:ss yyyy", the day with a leading zero.
std::string TraceStamp(std::time_t when);

}  // namespace idocbarge
