// Type libraries as a registration step sees them. Nothing on this system reads a registered
// type library, so registering one means checking that the file is there and readable.
#pragma once

#include <memory>
#include <string>

#include "platform/files/file_system.h"

namespace win {

class TypeLibrary {
 public:
  ~TypeLibrary();  // releases the library
  TypeLibrary(const TypeLibrary&) = delete;
  TypeLibrary& operator=(const TypeLibrary&) = delete;

  // Loads and registers the type library in the regular file `path`. Null when the file is
  // missing, unreadable or not a regular file (a FIFO is refused without waiting on it); then
  // there is nothing to release.
  static std::unique_ptr<TypeLibrary> LoadAndRegister(const std::string& path);

 private:
  explicit TypeLibrary(platform::File file) : file_(std::move(file)) {}
  platform::File file_;  // held open while registered
};

}  // namespace win
