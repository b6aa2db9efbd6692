#include "platform/win/type_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

TypeLibrary::~TypeLibrary() {
  ::close(fd_);
}

std::unique_ptr<TypeLibrary> TypeLibrary::LoadAndRegister(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TypeLibrary>(new TypeLibrary(fd));
}

}  // namespace win
