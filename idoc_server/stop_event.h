// The server's stop event, and the pauses of the handlers that it ends. A handler that waits
// (for the TID lock file, for the IDoc file to open) pauses through PauseUnlessStopping, so that
// a stop never waits for the rest of such a wait.
#pragma once

#include <cstdint>

#include "platform/win/named_event.h"

namespace idocharbor {

// Set by another process, or by SIGTERM, SIGINT or SIGHUP, to end the server. main creates it
// before any thread starts and destroys it after every other thread has ended; null outside a
// running server (tests).
extern win::NamedEvent* StopEvent;

// Pauses `ms` milliseconds; false, at once and without pausing any longer, when StopEvent is set
// (the caller then gives up). Without a stop event the pause runs on platform::CurrentClock().
bool PauseUnlessStopping(std::int64_t ms);

// Whether StopEvent is set.
bool StopRequested();

}  // namespace idocharbor
