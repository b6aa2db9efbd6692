// kitbinder_selfreg: registers one library for kitbinder, in a process of its own.
//   kitbinder_selfreg PATH
// Loads PATH (a regular file only), calls its DllRegisterServer, unloads it, and then writes
// the result record on descriptor 3. The exit statuses and the record are in
// self_registration.h; kitbinder trusts the record alone.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/win/module_loader.h"
#include "platform/win/process_start.h"
#include "setup_register/self_registration.h"

int main(int argc, char** argv) {
  if (argc != 2) return kitbinder::kHelperUsage;
  // Nobody waits for the answer once kitbinder is gone: a hung library must not outlive it.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A crash is reported as a failed registration; a core file would only litter the install
  // directory, which is the working directory here.
  const rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);

  kitbinder::HRESULT result = 0;
  {
    win::LoadedModule module;
    if (!module.Load(argv[1])) return kitbinder::kHelperNotLoaded;
    const auto entry =
        reinterpret_cast<kitbinder::DllRegisterServerFn>(module.Symbol("DllRegisterServer"));
    if (entry == nullptr) return kitbinder::kHelperNoEntryPoint;
    result = entry();
  }  // unloaded here: a library that fails to unload gives no result either

  const std::string record = kitbinder::FormatResultRecord(result);
  const ssize_t written = ::write(win::kResultDescriptor, record.data(), record.size());
  return written == static_cast<ssize_t>(record.size()) ? kitbinder::kHelperWroteResult
                                                        : kitbinder::kHelperResultNotWritten;
}
