/*
 * Owns at most one dlopen handle: Load refuses bare names and non-regular files before opening,
 * keeps a message in error_ on failure, and Unload or the destructor closes the handle.
 */
#include "platform/win/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace win {

LoadedModule::~LoadedModule() {
  Unload();
}

bool LoadedModule::Load(const std::string& path) {
  // A new Load first drops the old module, so a failed reload leaves nothing loaded.
  Unload();
  error_.clear();
  if (path.find('/') == std::string::npos) {
    error_ = "load " + path + ": not a path (no '/')";
    return false;
  }
  // The dynamic linker opens whatever it is given and blocks on a FIFO or a device: look first.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error_ = "load " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = "load " + path + ": not a regular file";
    return false;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    // The dynamic linker's own message is preferred; the generic text is used only when it gives
    // none.
    error_ = why != nullptr ? why : "load " + path + ": failed";
    return false;
  }
  return true;
}

void* LoadedModule::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void LoadedModule::Unload() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    // Nulling the handle makes a second Unload, including the destructor's, do nothing.
    handle_ = nullptr;
  }
}

}  // namespace win
