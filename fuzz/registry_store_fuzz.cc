// Registry store files of any content, read as idocbarge reads its settings: the keys of the
// suite's server under HKEY_LOCAL_MACHINE, with the values Home and DebugLog. For every input:
// - an open either fails or gives values that read back within their reported sizes (a value
//   too large for the buffer is refused, with the size it needs);
// - the home directory is the value Home when it fits 260 bytes and holds text, else the home
//   chosen at configure time, never empty;
// - tracing is on exactly when DebugLog fits 4 bytes and reads "Y" or "y".
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "idoc_client_classic/start_up.h"
#include "platform/win/registry_store.h"
#include "platform/win/tests/scratch.h"

using fuzz::Check;

namespace {

// The value's text as far as its first NUL, when it reads into `capacity` bytes; else empty.
std::string Text(win::HKEY key, const char* name, win::DWORD capacity) {
  win::DWORD needed = 0;
  if (win::RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &needed) != 0) return "";
  std::string buffer(needed + 1, '\0');
  win::DWORD size = needed;
  Check(win::RegQueryValueEx(key, name, nullptr, nullptr,
                             reinterpret_cast<unsigned char*>(buffer.data()), &size) == 0);
  Check(size == needed);
  return needed <= capacity ? std::string(buffer.c_str()) : "";
}

// The value of `name` under `key_path`, as Text gives it; every value read on the way is
// checked against its reported size.
std::string ReadValue(const char* key_path, const char* name, win::DWORD capacity) {
  win::HKEY key = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key_path, 0, win::KEY_QUERY_VALUE, &key) != 0) {
    return "";
  }
  for (const char* other : {"", "A", "Home", "DebugLog"}) {
    win::DWORD needed = 0;
    if (win::RegQueryValueEx(key, other, nullptr, nullptr, nullptr, &needed) != 0) continue;
    unsigned char small[16];
    win::DWORD size = sizeof small;
    const win::LSTATUS rc = win::RegQueryValueEx(key, other, nullptr, nullptr, small, &size);
    Check((rc == 0) == (needed <= sizeof small) && size == needed);
  }
  const std::string text = Text(key, name, capacity);
  Check(win::RegCloseKey(key) == 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("EDI_REGISTRY_FILE", fuzz::ScratchPath("store.reg").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(win_test::WriteFile(fuzz::ScratchPath("store.reg"),
                            std::string(reinterpret_cast<const char*>(data), size)));
  (void)ReadValue("", "A", 16);
  (void)ReadValue("K", "A", 16);
  (void)ReadValue("SOFTWARE\\A", "A", 16);

  const std::string home = ReadValue(idocbarge::kDirectoriesKey, "Home", 260);
  Check(idocbarge::ReadHomeDirectory() == (home.empty() ? IDOCBARGE_DEFAULT_HOME : home));
  const std::string debug_log = ReadValue(idocbarge::kSapKey, "DebugLog", 4);
  Check(idocbarge::ReadTraceSwitch() == (debug_log == "Y" || debug_log == "y"));
  return 0;
}
