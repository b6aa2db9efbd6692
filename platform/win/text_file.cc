#include "platform/win/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win {

std::string ToTextMode(std::string_view text) {
  std::string out;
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

int AppendFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  return fd_ < 0 ? errno : 0;
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int AppendFile::AppendText(std::string_view text, bool sync) {
  if (fd_ < 0) return EBADF;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  const std::string bytes = ToTextMode(text);
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && sync && ::fsync(fd_) != 0) error = errno;
  // Only regular files can be cut back; a device or pipe has no length to return to.
  if (error != 0 && done > 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd_, st.st_size);
  return error;
}

int AppendTextToFile(const std::string& path, std::string_view text, bool sync) {
  AppendFile file;
  if (const int error = file.Open(path); error != 0) return error;
  return file.AppendText(text, sync);
}

}  // namespace win
