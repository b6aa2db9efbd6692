#include "platform/win/type_library.h"

#include <fcntl.h>

#include "platform/files/file_io.h"

namespace win {

TypeLibrary::~TypeLibrary() = default;

std::unique_ptr<TypeLibrary> TypeLibrary::LoadAndRegister(const std::string& path) {
  // Opening a FIFO for reading waits for a writer: only a regular file opens.
  platform::File file;
  if (!platform::OpenFile(path, O_RDONLY, &file).ok()) return nullptr;
  return std::unique_ptr<TypeLibrary>(new TypeLibrary(std::move(file)));
}

}  // namespace win
