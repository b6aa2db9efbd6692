// Text-mode files. The programs were written for text streams that wrote every line feed as
// CR LF and read CR LF back as one line feed; where a file format depends on that (reports,
// logs, work files), the bytes go through these helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file_system.h"

namespace win {

// `text` as a text stream wrote it: every "\n" becomes "\r\n", so a "\r\n" already in the text
// becomes "\r\r\n".
std::string ToTextMode(std::string_view text);

// Reads text-mode bytes back chunk by chunk: "\r\n" becomes "\n"; any other CR stays. A CR at
// the end of a chunk is held until the next chunk (or Finish) shows what follows it.
class TextModeDecoder {
 public:
  void Decode(std::string_view chunk, std::string* out);
  void Finish(std::string* out);  // the held CR, if any

 private:
  bool pending_cr_ = false;
};

// A file opened for appending and reading ("a+"): created when absent with mode 0666 less the
// umask, every write going to the end; any file opens (a device too). A FIFO opens without
// waiting and is never waited on: being its only reader, we get a write that does not fit
// refused (EAGAIN) rather than held. One thread; the object closes the file when destroyed.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Returns 0 or the errno of open().
  int Open(const std::string& path);
  void Close();
  bool is_open() const { return file_.is_open(); }

  // Appends `text` in text mode (ToTextMode) all or none through platform::AppendLocked, which
  // also states the rule kept with other writers; syncs when `sync` is set. A file that is not
  // a regular one (a device) is written through, with nothing to cut back. Returns 0 or the
  // errno of the failed step.
  int AppendText(std::string_view text, bool sync);

 private:
  platform::File file_;
};

// Opens `path` as AppendFile does, appends `text` in text mode, closes it. Returns 0 or errno.
int AppendTextToFile(const std::string& path, std::string_view text, bool sync);

}  // namespace win
