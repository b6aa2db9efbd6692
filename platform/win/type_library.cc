#include "platform/win/type_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

TypeLibrary::~TypeLibrary() {
  ::close(fd_);
}

std::unique_ptr<TypeLibrary> TypeLibrary::LoadAndRegister(const std::string& path) {
  // Opening a FIFO for reading waits for a writer: look before opening, and open without
  // waiting in case the file was swapped for one in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TypeLibrary>(new TypeLibrary(fd));
}

}  // namespace win
