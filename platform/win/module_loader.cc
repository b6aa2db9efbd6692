#include "platform/win/module_loader.h"

#include <dlfcn.h>

namespace win {

LoadedModule::~LoadedModule() {
  Unload();
}

bool LoadedModule::Load(const std::string& path) {
  Unload();
  error_.clear();
  if (path.find('/') == std::string::npos) {
    error_ = "load " + path + ": not a path (no '/')";
    return false;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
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
    handle_ = nullptr;
  }
}

}  // namespace win
