#include "idoc_server/server_threads.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "idoc_server/registration.h"
#include "idoc_server/settings.h"
#include "platform/win/clock.h"
#include "platform/win/time_text.h"

namespace idocharbor {

std::atomic<RFC_CONNECTION_HANDLE> server_handle{nullptr};
std::atomic<bool> dispatch_ended{true};

namespace {

// The dispatch thread the check thread holds; touched only by the check thread, and by main
// after the check thread has ended.
std::thread dispatch_thread;
// Asks the dispatch thread to stop before its next listen or reconnect.
std::atomic<bool> stop_dispatch{false};

// After these codes the library has given up the connection, and the server registers anew.
bool NeedsNewRegistration(RFC_RC rc) {
  return nwrfc::EndsServerConnection(rc);
}

void ReportDispatchResult(RFC_RC rc, const RFC_ERROR_INFO& error) {
  switch (rc) {
    case RFC_COMMUNICATION_FAILURE:
      printfU16(u"Communication Failure: %s\n", error.message);
      break;
    case RFC_ABAP_MESSAGE:
      printfU16(u"ABAP Message has been sent to backend: %s %s %s\n", error.abapMsgType,
                error.abapMsgClass, error.abapMsgNumber);
      printfU16(u"Variables: V1=%s V2=%s V3=%s V4=%s\n", error.abapMsgV1, error.abapMsgV2,
                error.abapMsgV3, error.abapMsgV4);
      break;
    case RFC_CLOSED:
    case RFC_EXTERNAL_FAILURE:
      printfU16(u"SYSTEM_FAILURE has been sent to backend: %s\n", error.message);
      break;
    case RFC_NOT_FOUND:
      printfU16(u"Unknown function module: %s\n", error.message);
      break;
    default:  // served, timed out, or woken by a close
      break;
  }
}

// The server is stopping: no new listen, no new registration, no failure texts about either.
bool Stopping() {
  return stop_dispatch.load() || StopRequested();
}

bool IsDispatching() {
  return dispatch_thread.joinable() && !dispatch_ended.load();
}

void StartDispatching(RFC_CONNECTION_HANDLE connection) {
  server_handle.store(connection);
  dispatch_ended.store(false);  // so that the check thread never sees the last thread's mark
  dispatch_thread = std::thread(RunDispatchLoop, nullptr);
}

enum class AfterWait { kNextPass, kStop };

// Waits on StopEvent for the check interval. While a dispatch thread runs it looks every
// kDispatchWatchMs whether that thread gave up, and if so registers again after a short pause.
AfterWait WaitBeforeNextPass() {
  std::uint32_t interval_ms = check_interval;
  if (!IsDispatching() && interval_ms == kCheckIntervalForever) interval_ms = kRedispatchPauseMs;
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t start_ms = clock.NowMs();
  for (;;) {
    std::uint32_t slice_ms = interval_ms;
    if (interval_ms != kCheckIntervalForever) {
      const std::int64_t left_ms = interval_ms - (clock.NowMs() - start_ms);
      slice_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(left_ms, 0));
    }
    const bool watching = IsDispatching();
    if (watching) slice_ms = std::min(slice_ms, kDispatchWatchMs);
    switch (StopEvent->Wait(slice_ms)) {
      case win::NamedEvent::WaitResult::kSignalled:
        return AfterWait::kStop;
      case win::NamedEvent::WaitResult::kFailed:
        return AfterWait::kNextPass;
      case win::NamedEvent::WaitResult::kTimeout:
        break;
    }
    if (watching && dispatch_ended.load()) {
      const std::uint32_t pause_ms = std::min(kRedispatchPauseMs, interval_ms);
      return StopEvent->Wait(pause_ms) == win::NamedEvent::WaitResult::kSignalled
                 ? AfterWait::kStop
                 : AfterWait::kNextPass;
    }
    if (interval_ms != kCheckIntervalForever && clock.NowMs() - start_ms >= interval_ms) {
      return AfterWait::kNextPass;
    }
  }
}

}  // namespace

std::string TimeText() {
  return win::LocalTimeText(platform::CurrentClock().WallSeconds(), win::kLocaleTimeFormat);
}

void StopDispatching() {
  stop_dispatch.store(true);
  if (RFC_CONNECTION_HANDLE connection = server_handle.exchange(nullptr)) {
    (void)RfcCloseConnection(connection, nullptr);  // wakes the listener
  }
  if (dispatch_thread.joinable()) dispatch_thread.join();
  stop_dispatch.store(false);
}

unsigned RunConnectionCheckLoop(void*) {
  for (;;) {
    if (dispatch_thread.joinable() && dispatch_ended.load()) dispatch_thread.join();
    RFC_ERROR_INFO error;
    RFC_CONNECTION_HANDLE fresh = RegisterAgain(&error);
    if (StopRequested()) {  // the registration was cut short by the stop, or is not wanted
      if (fresh != nullptr) (void)RfcCloseConnection(fresh, nullptr);
      return 0;
    }
    if (fresh != nullptr) {
      std::printf("\nEstablished the connection at %s.\n", TimeText().c_str());
      if (dispatch_thread.joinable() && server_handle.load() != nullptr) {
        (void)RfcCloseConnection(fresh, nullptr);  // it only tested the gateway
      } else {
        // Closes the connection main registered (first pass), and joins a dispatch thread that
        // is ending by itself before a new one starts.
        StopDispatching();
        StartDispatching(fresh);
      }
    } else {
      std::printf("\nLost the connection at %s.\n", TimeText().c_str());
      if (dispatch_thread.joinable()) StopDispatching();
    }
    if (WaitBeforeNextPass() == AfterWait::kStop) return 0;
  }
}

unsigned RunDispatchLoop(void*) {
  dispatch_ended.store(false);
  for (;;) {
    if (Stopping()) break;
    RFC_CONNECTION_HANDLE listening = server_handle.load();
    if (listening == nullptr) break;
    std::printf("\nDispatched request from SAP R/3 server at %s\n", TimeText().c_str());
    std::fputs("\n\nWait for next RFC call .....", stdout);
    RFC_ERROR_INFO error;
    const RFC_RC rc = RfcListenAndDispatch(listening, kListenTimeoutSeconds, &error);
    ReportDispatchResult(rc, error);
    if (!NeedsNewRegistration(rc) || Stopping()) continue;
    // The library has given up `listening`; it is replaced without a close.
    RFC_CONNECTION_HANDLE fresh = RegisterAgain(&error);
    if (fresh == nullptr && Stopping()) break;
    if (fresh == nullptr) {
      printfU16(u"Unable to reconnect to %s: %s: %s\n", connection_attributes.sysId,
                RfcGetRcAsString(error.code), error.message);
      printfU16(u"Stopping to listen at %s", connection_attributes.sysId);
      (void)server_handle.compare_exchange_strong(listening, nullptr);
      break;
    }
    if (!server_handle.compare_exchange_strong(listening, fresh)) {
      // A stop took the old handle meanwhile; the new connection is not wanted.
      (void)RfcCloseConnection(fresh, nullptr);
      break;
    }
  }
  if (RFC_CONNECTION_HANDLE connection = server_handle.exchange(nullptr)) {
    (void)RfcCloseConnection(connection, nullptr);
  }
  dispatch_ended.store(true);
  return 0;
}

}  // namespace idocharbor
