// The receiving server's two worker threads. The check thread registers again at every check
// interval to test the gateway, starts a dispatch thread when none listens, and ends when the
// stop event is set. The dispatch thread listens on the registered connection and runs every
// handler; after a failure of the connection or of a call it registers again.
//
// The dispatch thread is never killed: it is asked to stop (a flag), its connection is closed,
// which wakes a listener, and it is joined, so a handler in progress always finishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "idoc_server/stop_event.h"
#include "platform/nwrfc/nwrfc.h"

namespace idocharbor {

// The registered connection the dispatch thread listens on; null when there is none. main sets
// it before the check thread starts. Whoever takes a handle out of it (exchange or
// compare-and-swap) closes that handle, so each is closed exactly once.
extern std::atomic<RFC_CONNECTION_HANDLE> server_handle;

// Set when a dispatch thread has ended; cleared when one is started.
extern std::atomic<bool> dispatch_ended;

// Pauses of the check thread, in milliseconds. After the dispatch thread gave up (its
// reconnect failed), and after a failed registration when the check interval is unlimited, the
// check thread registers again after kRedispatchPauseMs instead of leaving the server deaf.
// While a dispatch thread runs, the check thread looks every kDispatchWatchMs whether it ended.
inline constexpr std::uint32_t kRedispatchPauseMs = 2000;
inline constexpr std::uint32_t kDispatchWatchMs = 1000;

// Seconds that one RfcListenAndDispatch waits for a call.
inline constexpr int kListenTimeoutSeconds = 50;

// Thread bodies; the argument is ignored. The check thread returns 0 once StopEvent is set; the
// dispatch thread returns 0 when no connection is left or it was asked to stop.
unsigned RunConnectionCheckLoop(void* unused);
unsigned RunDispatchLoop(void* unused);

// Stops the dispatch thread that the check thread started, if one runs, and waits for it; then
// server_handle is null and its connection closed. Called by the check thread, and by main once
// the check thread has ended.
void StopDispatching();

// The local date and time in the locale's representation ("%c").
std::string TimeText();

}  // namespace idocharbor
