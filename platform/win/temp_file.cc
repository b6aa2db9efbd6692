#include "platform/win/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace win {

bool TempFile::Create(std::string_view directory, std::string_view prefix, TempFile* file,
                      int* error) {
  file->Remove();
  const std::string_view dir = directory.empty() ? std::string_view(".") : directory;
  const std::string_view slash = dir.back() == '/' ? "" : "/";
  std::string name;
  name.reserve(dir.size() + slash.size() + prefix.size() + 6);
  name.append(dir).append(slash).append(prefix).append("XXXXXX");
  // mkstemp creates with O_EXCL and mode 0600 whatever the umask, so no other user can read or
  // swap the file between its creation and its removal.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  file->path_ = std::move(name);
  file->fd_.Reset(fd);
  *error = 0;
  return true;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

TempFile::~TempFile() {
  Remove();
}

bool TempFile::Remove() {
  if (!fd_.valid()) return true;
  fd_.Reset();
  const bool removed = ::unlink(path_.c_str()) == 0;
  path_.clear();
  return removed;
}

}  // namespace win
