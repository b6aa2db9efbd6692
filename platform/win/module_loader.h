// Shared objects loaded by their full path, for as long as the loader object lives.
// One thread per object.
#pragma once

#include <string>

namespace win {

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();  // unloads, if loaded
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Loads `path` with every symbol bound now and kept local to the module. A path without a
  // '/' is refused: the dynamic linker would search its library path for it instead of taking
  // the file the caller named. Anything but a regular file (a FIFO, a device, a directory) is
  // refused before it is opened, so Load never blocks on one; a file swapped for one between
  // the look and the load can still block it. False with error() set when nothing was loaded.
  bool Load(const std::string& path);

  // The address of the exported symbol `name`, or nullptr when the module lacks it or none
  // is loaded.
  void* Symbol(const char* name) const;

  void Unload();
  bool is_loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace win
