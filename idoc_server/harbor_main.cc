// idocharbor: registers at an SAP gateway as an RFC server program and appends the IDocs that
// SAP sends by transactional RFC to the IDoc file, until its stop event is set.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "idoc_server/command_line.h"
#include "idoc_server/registration.h"
#include "idoc_server/server_threads.h"
#include "platform/win/named_event.h"

namespace {

// Ends a run that never got going: setting the event tells a process waiting on it that the
// server did not start.
int Abandon(std::unique_ptr<win::NamedEvent> event) {
  (void)event->Set();
  (void)win::SetEventOnStopSignals(nullptr);
  StopEvent = nullptr;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  char event_name[64];
  std::snprintf(event_name, sizeof event_name, "StopHarborSvcEvent%d",
                static_cast<int>(::getpid()));
  int error = 0;
  std::unique_ptr<win::NamedEvent> event = win::NamedEvent::Create(event_name, &error);
  if (event == nullptr) {
    std::fprintf(stderr, "Unable to create the stop event %s: %s\n", event_name,
                 std::strerror(error));
    return 1;
  }
  StopEvent = event.get();
  if (!win::SetEventOnStopSignals(StopEvent)) {
    error = errno;
    std::fprintf(stderr, "Unable to catch the stop signals: %s\n", std::strerror(error));
    return Abandon(std::move(event));
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  if (argc == 1) {
    PrintUsage();
    return Abandon(std::move(event));
  }
  if (ParseCommandLine(argc, argv) != 0) return Abandon(std::move(event));

  server_handle.store(RegisterServerProgram());
  if (server_handle.load() == nullptr) return Abandon(std::move(event));
  char started[64];
  std::snprintf(started, sizeof started, "harborsvc.EXE executing on PID: %d.\n",
                static_cast<int>(::getpid()));
  std::fprintf(stderr, "\n%s", started);

  std::thread check(RunConnectionCheckLoop, nullptr);
  check.join();
  StopDispatching();  // also closes server_handle

  (void)win::SetEventOnStopSignals(nullptr);
  StopEvent = nullptr;
  event.reset();
  return 0;
}
