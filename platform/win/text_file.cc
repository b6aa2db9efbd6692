/*
 * Converts text to and from the CR LF form of text streams, and appends converted text to files.
 * ToTextMode encodes in one pass, while TextModeDecoder works across chunk boundaries by holding a
 * trailing CR in pending_cr_ until more input or Finish. AppendFile opens through
 * platform::OpenOrCreateFile and writes each converted text through platform::AppendLocked.
 */
#include "platform/win/text_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/files/durable_append.h"
#include "platform/files/file_io.h"

namespace win {

std::string ToTextMode(std::string_view text) {
  std::string out;
  // Room for one added CR in every 32 bytes and a little more, so most texts need no reallocation.
  out.reserve(text.size() + text.size() / 32 + 16);
  std::size_t start = 0;
  while (start < text.size()) {
    const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
    if (hit == nullptr) {
      out.append(text.substr(start));
      break;
    }
    const std::size_t lf = static_cast<const char*>(hit) - text.data();
    out.append(text.substr(start, lf - start));
    out += "\r\n";
    start = lf + 1;
  }
  return out;
}

void TextModeDecoder::Decode(std::string_view chunk, std::string* out) {
  std::size_t i = 0;
  // The CR held from the last chunk is dropped when this chunk starts with LF, which then passes
  // as the line's LF; an empty chunk keeps it held.
  if (pending_cr_ && !chunk.empty()) {
    pending_cr_ = false;
    if (chunk[0] != '\n') *out += '\r';
  }
  while (i < chunk.size()) {
    const void* hit = std::memchr(chunk.data() + i, '\r', chunk.size() - i);
    if (hit == nullptr) {
      out->append(chunk.substr(i));
      return;
    }
    const std::size_t cr = static_cast<const char*>(hit) - chunk.data();
    out->append(chunk.substr(i, cr - i));
    if (cr + 1 == chunk.size()) {
      pending_cr_ = true;  // the next chunk tells whether a line feed follows
      return;
    }
    // Example: in "a\r\nb" the CR at 1 is followed by LF and is dropped; i moves to the LF, which
    // the next search copies with "b".
    if (chunk[cr + 1] != '\n') *out += '\r';
    i = cr + 1;
  }
}

void TextModeDecoder::Finish(std::string* out) {
  if (pending_cr_) *out += '\r';
  pending_cr_ = false;
}

AppendFile::~AppendFile() {
  Close();
}

// Closes any earlier file first, so that one object can be opened again.
int AppendFile::Open(const std::string& path) {
  Close();
  bool created = false;
  return platform::OpenOrCreateFile(path, O_RDWR | O_APPEND, 0666, &file_, &created,
                                    platform::Accept::kAny)
      .error_number();
}

void AppendFile::Close() {
  (void)file_.Close();
}

int AppendFile::AppendText(std::string_view text, bool sync) {
  // EBADF when Open was never called or failed.
  if (!file_.is_open()) return EBADF;
  return platform::AppendLocked(file_, ToTextMode(text), {.sync = sync}).error_number();
}

int AppendTextToFile(const std::string& path, std::string_view text, bool sync) {
  AppendFile file;
  if (const int error = file.Open(path); error != 0) return error;
  return file.AppendText(text, sync);
}

}  // namespace win
