// idocharbor: registers at an SAP gateway as an RFC server program and appends the IDocs that
// SAP sends by transactional RFC to the IDoc file, until its stop event is set.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "idoc_server/command_line.h"
#include "idoc_server/registration.h"
#include "idoc_server/server_threads.h"
#include "idoc_server/stop_event.h"
#include "platform/nwrfc/nwrfc.h"
#include "platform/win/named_event.h"

namespace idocharbor {
namespace {

// Signals whose default action would end the process in the middle of a transaction. A closed
// standard output (SIGPIPE) then gives EPIPE, which the console output does not act on; a file
// at its size limit (SIGXFSZ) gives a failed write, which rolls the packet back. The others
// are stray signals that nothing in this program uses, the real-time ones among them (the C
// library keeps those it uses for itself below SIGRTMIN). SIGTERM, SIGINT and SIGHUP stop the
// server through the stop event.
void IgnoreSignalsThatWouldEndATransaction() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                           SIGPWR, SIGSTKFLT}) {
    (void)::sigaction(signal, &ignore, nullptr);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    (void)::sigaction(signal, &ignore, nullptr);
  }
}

// Waits for the stop event on a thread of its own and then shuts down every RFC connection, so
// that a thread blocked on one (a logon or registration that a gateway accepted and never
// answers, a listener) returns at once. Its destructor sets the event, which every way out of
// the program does, and waits for the thread.
class StopWatcher {
 public:
  StopWatcher()
      : thread_([] {
          for (;;) {
            const auto result = StopEvent->Wait(win::NamedEvent::kInfinite);
            if (result == win::NamedEvent::WaitResult::kSignalled) break;
            // The semaphore refused the wait; look again after a pause (one that still pauses
            // when the semaphore refuses that wait too), never in a spin.
            if (!PauseUnlessStopping(100)) break;
          }
          RfcCancelConnections();
        }) {}
  ~StopWatcher() {
    (void)StopEvent->Set();
    thread_.join();
  }
  StopWatcher(const StopWatcher&) = delete;
  StopWatcher& operator=(const StopWatcher&) = delete;

 private:
  std::thread thread_;
};

// Everything between the creation of the stop event and its removal. Every way out sets the
// event, so that a process waiting on it also learns that the server did not start.
int Run(int argc, char** argv) {
  if (!win::SetEventOnStopSignals(StopEvent)) {
    const int error = errno;
    std::fprintf(stderr, "Unable to catch the stop signals: %s\n", std::strerror(error));
    (void)StopEvent->Set();
    return 1;
  }
  IgnoreSignalsThatWouldEndATransaction();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  StopWatcher watcher;

  if (argc == 1) {
    PrintUsage();
    return 1;
  }
  if (ParseCommandLine(argc, argv) != 0) return 1;

  server_handle.store(RegisterServerProgram());
  if (server_handle.load() == nullptr) {
    return StopRequested() ? 0 : 1;  // a stop during the start-up is a stop, not a failure
  }
  char started[64];
  std::snprintf(started, sizeof started, "harborsvc.EXE executing on PID: %d.\n",
                static_cast<int>(::getpid()));
  std::fprintf(stderr, "\n%s", started);

  std::thread check(RunConnectionCheckLoop, nullptr);
  check.join();
  StopDispatching();  // also closes server_handle
  return 0;
}

}  // namespace
}  // namespace idocharbor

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
  idocharbor::StopEvent = event.get();
  const int status = idocharbor::Run(argc, argv);
  (void)win::SetEventOnStopSignals(nullptr);
  idocharbor::StopEvent = nullptr;
  event.reset();
  return status;
}
