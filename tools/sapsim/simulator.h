// The SAP system simulator: gateway and system on one loopback port. It logs users on, serves
// function descriptions from its repository, issues TIDs, executes each client transaction once
// per TID, takes registrations of server programs by program ID, and delivers IDoc packets to
// them as transactional calls, resending a TID on request. Failure switches break each step on
// purpose. Tests run it in-process; the sapsim command runs it for the demo.
//
// Thread safety: every public member may be called from any thread while the simulator runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"
#include "platform/rfc_wire/status.h"
#include "tools/sapsim/repository.h"
#include "tools/sapsim/tx_store.h"

namespace sapsim {

struct User {
  std::string client;
  std::string user;  // compared without regard to case
  std::string password;
};

struct Options {
  std::uint16_t port = 0;  // 0 picks a free port
  std::string sysid = "SIM";
  std::string store_dir;             // empty: keep executed transactions in memory, rows included
  std::vector<User> users;           // empty: any logon is accepted
  int delivery_timeout_ms = 180000;  // for a server's answer to a call
  int registration_wait_ms = 10000;  // for an idle registration of the program ID
  // A client or control connection that sends no request for this long is closed (registered
  // servers wait for calls and are never idle in this sense).
  int idle_timeout_ms = 600000;
  int frame_timeout_ms = rfc_wire::kFrameTimeoutMs;  // one whole frame, either way
  // The largest request frame taken, announced to clients at logon; a larger one is refused
  // and its connection closed.
  std::uint32_t frame_cap = rfc_wire::kDefaultFrameCap;
  // Receives one line per event (logon, registration, transaction, delivery); never a password.
  std::function<void(const std::string&)> log;
};

// Refusals; each holds the message the partner gets, or nullopt to accept. An empty message
// stands for the usual text.
struct Switches {
  std::optional<std::string> refuse_logon;
  std::optional<std::string> refuse_registration;
  std::optional<std::string> refuse_tid;
  std::optional<std::string> refuse_submit;
  // Answer the step with exactly this error, whatever its code and group; they come before the
  // refusals above. A front maps the code to its own way of reporting.
  std::optional<rfc_wire::WireError> logon_error;
  std::optional<rfc_wire::WireError> tid_error;
  std::optional<rfc_wire::WireError> submit_error;
};

// Breaks the next transaction a client submits, once.
enum class SubmitFault {
  kNone,
  kDropInFrame,       // read part of the submit frame, then reset the connection
  kDropBeforeAnswer,  // execute it, then close without answering
  kHalfAnswer,        // do not execute it; send half an answer frame, then close
};

// Breaks the first delivery of a push.
enum class DeliveryFault {
  kNone,
  kDropBeforeCall,   // close the registration instead of calling
  kDropInFrame,      // send half the call frame, then reset the connection
  kDropAfterAnswer,  // take the answer, then close instead of confirming
};

enum class Outcome { kExecuted, kAlreadyExecuted, kFailed };

struct DeliveryResult {
  Outcome outcome = Outcome::kFailed;
  std::string tid;
  std::uint32_t code = 0;  // the error code when failed
  std::string message;     // why it failed
};

struct Delivery {
  std::string program_id;
  std::string function = kIdocInboundAsynchronous;
  std::vector<rfc_wire::Table> tables;  // laid out as the repository describes the function
  std::string tid;                      // empty: a new TID
  int times = 1;                        // deliveries of the same TID
  bool transactional = true;            // false: a plain call, no TID, check or confirmation
  DeliveryFault fault = DeliveryFault::kNone;
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Listens on 127.0.0.1 and serves until Stop. Reads the stored transactions of the store
  // directory first, so that their TIDs stay executed.
  rfc_wire::Status Start();
  std::uint16_t port() const { return port_; }
  // Closes every connection and joins every thread; pushes under way fail.
  void Stop();

  void AddUser(User user);
  void AddFunction(FunctionDescription function);  // replaces one of the same name
  void RemoveFunction(const std::string& name);
  std::optional<FunctionDescription> Function(const std::string& name) const;
  void SetSwitches(Switches switches);
  void SetSubmitFault(SubmitFault fault);

  // Delivers `delivery.times` times to registrations of the program ID, one after the other,
  // confirming each delivery that was executed or already executed.
  std::vector<DeliveryResult> Push(const Delivery& delivery);

  // Open registrations by program ID (only IDs with at least one).
  std::map<std::string, int> Registrations() const;
  int RegistrationCount(const std::string& program_id) const;
  // Waits until the program ID has exactly `count` open registrations; false after the time-out.
  bool WaitForRegistrations(const std::string& program_id, int count, int timeout_ms) const;
  // Closes every registration of the program ID, as a gateway that restarts would.
  void DropRegistrations(const std::string& program_id);

  std::size_t StoredCount() const { return store_.Count(); }
  std::vector<StoredTransaction> Stored() const { return store_.All(); }
  std::optional<StoredTransaction> FindStored(const std::string& tid) const {
    return store_.Find(tid);
  }

  // A fresh TID: 24 upper-case hexadecimal digits.
  std::string NewTid();

 private:
  struct Registration;
  struct Session;
  class SessionRunner;

  void AcceptLoop();
  // Joins the threads of sessions that have ended.
  void ReapSessions();
  // Ends a session: its descriptor is closed at once, and the accept loop hears of it.
  void EndSession(Session* session);
  SubmitFault TakeSubmitFault();
  void Log(const std::string& line) const;
  std::shared_ptr<Registration> ClaimRegistration(const std::string& program_id);
  DeliveryResult DeliverOnce(const Delivery& delivery, const std::string& tid, DeliveryFault fault);

  Options options_;
  TransactionStore store_;
  std::uint16_t port_ = 0;
  rfc_wire::UniqueFd listener_;
  int wake_[2] = {-1, -1};  // a pipe that wakes the accept loop: a session ended, or Stop
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // registrations came, went or became idle
  bool stopping_ = false;
  std::map<std::string, FunctionDescription> repository_;
  std::vector<User> users_;
  Switches switches_;
  SubmitFault submit_fault_ = SubmitFault::kNone;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<std::shared_ptr<Registration>> registrations_;
  std::mt19937_64 random_;
};

}  // namespace sapsim
