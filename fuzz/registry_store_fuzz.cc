// Registry store files of any content: every open either fails cleanly or yields values that
// read back within their reported sizes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/win/registry_store.h"

namespace {

// A file of this process's own; a plain array, so the exit handler never sees a destroyed string.
char g_path[64];

const char* StorePath() {
  if (g_path[0] == '\0') {
    std::snprintf(g_path, sizeof g_path, "/tmp/registry_store_fuzz.%d.reg", ::getpid());
    ::setenv("EDI_REGISTRY_FILE", g_path, 1);
    std::atexit([] { ::unlink(g_path); });
  }
  return g_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(StorePath(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (const char* key : {"K", "SOFTWARE\\A", ""}) {
    win::HKEY hkey = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_QUERY_VALUE, &hkey) != 0) {
      continue;
    }
    for (const char* name : {"", "A", "Home"}) {
      win::DWORD needed = 0;
      if (win::RegQueryValueEx(hkey, name, nullptr, nullptr, nullptr, &needed) != 0) continue;
      unsigned char buf[16];
      win::DWORD cap = sizeof buf;
      const win::LSTATUS rc = win::RegQueryValueEx(hkey, name, nullptr, nullptr, buf, &cap);
      if ((rc == 0) != (needed <= sizeof buf) || cap != needed) __builtin_trap();
    }
    win::RegCloseKey(hkey);
  }
  return 0;
}
