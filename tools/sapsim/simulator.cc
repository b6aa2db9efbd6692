/*
 * Runs an RFC partner on loopback. An accept thread starts one session thread per connection, and
 * the first request fixes the session's role: a client that logs on and submits transactions into
 * the store, a server program that registers and then waits for deliveries, or a control session
 * for pushes and status. A push claims an idle registration under mutex_, hands a job to that
 * registration's own thread through an eventfd, and waits for its result. mutex_ guards the
 * registrations, sessions, switches, repository and stopping_. changed_ wakes anyone waiting on
 * registrations, and the wake_ pipe wakes the accept loop to reap sessions or stop. Start must
 * succeed before anything is served; Stop, also run by the destructor, joins every thread.
 */
#include "tools/sapsim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/channel.h"
#include "platform/rfc_wire/protocol.h"
#include "tools/sapsim/record_text.h"

namespace sapsim {

namespace f = rfc_wire::field;
using rfc_wire::Message;
using rfc_wire::Status;

namespace {

// Used when a refusal comes from the switch or the user check with an empty text.
constexpr char kDefaultLogonRefusal[] = "Name or password is incorrect (repeat logon)";

// Equal lengths, then byte by byte through toupper: "abc" matches "ABC", but "abc " does not.
bool SameUser(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Compares without an early exit, so the time taken does not tell how much of it matched.
bool SamePassword(std::string_view a, std::string_view b) {
  // A length mismatch sets diff up front. The loop still runs over all of a, XORing with zero past
  // the end of b, so a shorter b that is a prefix of a never matches.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  }
  return diff == 0;
}

// User and language are kept and echoed in upper case.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

Message Ok() {
  Message m;
  m.kind = rfc_wire::kOk;
  return m;
}

// The first `size` bytes of a frame's pieces.
std::vector<std::string_view> Prefix(const std::vector<std::string_view>& pieces,
                                     std::size_t size) {
  // Cuts across piece boundaries: for pieces of 3 and 5 bytes and a size of 6, it yields the whole
  // first piece and the first 3 bytes of the second.
  std::vector<std::string_view> out;
  for (std::string_view piece : pieces) {
    if (size == 0) break;
    out.push_back(piece.substr(0, size));
    size -= out.back().size();
  }
  return out;
}

// Sends the first half of a message's frame, then ends the connection.
void SendHalfAndDrop(int fd, const Message& message, const std::vector<rfc_wire::TableRef>& tables,
                     int timeout_ms) {
  // Sends (body_size + 4) / 2 bytes, so a body of 100 bytes sends 52. Send errors are ignored,
  // since the connection ends either way.
  rfc_wire::EncodedFrame frame = rfc_wire::EncodeFrame(message, tables);
  (void)rfc_wire::SendPieces(fd, Prefix(frame.pieces, (frame.body_size + 4) / 2), timeout_ms);
  (void)::shutdown(fd, SHUT_RDWR);
}

// True while nothing has come in on an idle registered connection. A server sends nothing
// unasked, so input there is its end of stream (or a breach of the protocol): either way the
// connection serves no more deliveries.
bool IsQuiet(int fd) {
  // A zero timeout only reports what is already pending; POLLRDHUP also flags a peer that has shut
  // down its writing side.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Most calls one transaction may hold; far above what a client sends.
constexpr std::uint32_t kMaxCallsPerTransaction = 4096;

// Checks that the tables are laid out as the description says and their cells fit, and returns
// the description's tables with the rows moved over. Tables of other parts are left alone.
Status AdoptTables(const FunctionDescription& desc, std::uint32_t part,
                   std::vector<rfc_wire::Table>* incoming, std::vector<rfc_wire::Table>* out) {
  *out = desc.tables;
  // Each incoming table of this part must name a described table with the same columns in the same
  // order and widths. The first mismatch returns an error with *out only partly filled.
  for (rfc_wire::Table& table : *incoming) {
    if (table.part != part) continue;
    auto it = std::find_if(out->begin(), out->end(),
                           [&](const rfc_wire::Table& t) { return t.name == table.name; });
    if (it == out->end()) {
      return Status::InvalidArgument(desc.name + " has no table " + table.name);
    }
    bool same = it->columns.size() == table.columns.size();
    for (std::size_t i = 0; same && i < table.columns.size(); ++i) {
      same = it->columns[i].name == table.columns[i].name &&
             it->columns[i].width == table.columns[i].width;
    }
    if (!same) {
      return Status::InvalidArgument("table " + table.name + " does not match the description of " +
                                     desc.name);
    }
    // Cells are checked only once the layout matches, so they are measured against the described
    // widths.
    Status s = rfc_wire::CheckCells(table);
    if (!s.ok()) return s;
    // A second table with the same name replaces the rows taken from the first.
    it->rows = std::move(table.rows);
  }
  return Status::Ok();
}

}  // namespace

// One accepted connection. Its descriptor is closed when the session ends, under the
// simulator's mutex, and every other thread touches it only under that mutex, so a shutdown
// from another thread never reaches a reused descriptor.
struct Simulator::Session {
  // Reset by EndSession under mutex_; other threads check valid() under the same lock.
  rfc_wire::UniqueFd fd;
  // Joined by ReapSessions or by Stop, never by the session itself.
  std::thread thread;
  // Set once the runner has returned; ReapSessions joins only sessions with this flag set, so its
  // joins are short.
  std::atomic<bool> done{false};
};

// A registered server program. Deliveries run on the session's own thread, which is the only
// reader of the socket; a caller hands over a job and waits for it.
struct Simulator::Registration {
  std::string program_id;
  // Keeps the session, and so its descriptor holder, alive for as long as the registration exists;
  // fd() reads the descriptor through it.
  std::shared_ptr<Session> session;
  rfc_wire::UniqueFd event;  // eventfd: a job is waiting
  // Guarded by Simulator::mutex_.
  bool busy = false;
  // Cleared when the session ends, or when ClaimRegistration finds input on the idle socket; it is
  // never set back.
  bool alive = true;
  // Stamp from ClaimRegistration's counter; among idle registrations, the one with the lowest
  // stamp is chosen.
  std::uint64_t last_used = 0;
  // Job hand-over.
  std::mutex job_mutex;
  std::condition_variable job_done;
  std::function<bool()> job;  // returns false when the connection is dead afterwards
  // Set under job_mutex by whichever thread runs the job; DeliverOnce waits on job_done until it
  // is set.
  bool job_finished = false;
  // Set under job_mutex when the session gives up the registration; after that, DeliverOnce hands
  // over no job.
  bool closed = false;

  int fd() const { return session->fd.get(); }
};

Simulator::Simulator(Options options)
    : options_(std::move(options)), store_(options_.store_dir), random_(std::random_device{}()) {
  // Users are copied so AddUser can extend them; both IDoc modules are in the repository from the
  // start.
  for (auto fn : {IdocInboundAsynchronous(), InboundIdocProcess()}) repository_[fn.name] = fn;
  users_ = options_.users;
}

// Stop returns at once if it already ran, so calling it before destruction is harmless.
Simulator::~Simulator() {
  Stop();
}

void Simulator::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

// Loads the store before listening, so no submit reaches a store that is not loaded. Any failure
// returns before the accept thread exists.
Status Simulator::Start() {
  Status s = store_.Load();
  if (!s.ok()) return s;
  s = rfc_wire::ListenLoopback(options_.port, &listener_, &port_);
  if (!s.ok()) return s;
  // Non-blocking: a wake-up that finds the pipe full is not needed, as one is pending.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return Status::IoError("pipe", errno);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return Status::Ok();
}

// Sets stopping_ first, so claims and the accept loop give up. It then wakes the loop through the
// pipe and joins it, and shuts down every session's socket so blocked reads end before the threads
// are joined.
void Simulator::Stop() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    // If Start never started the accept thread, or Stop already ran, only the flag is set.
    if (stopping_ || !accept_thread_.joinable()) {
      stopping_ = true;
      return;
    }
    stopping_ = true;
  }
  // Wakes ClaimRegistration waiters, whose predicate returns true once stopping_ is set.
  changed_.notify_all();
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  // The loop is joined before sessions_ is taken, so no session can be added after the swap.
  accept_thread_.join();
  {
    std::lock_guard lock(mutex_);
    sessions.swap(sessions_);
    for (auto& session : sessions) {
      // Sessions that already ended have no valid descriptor. Only a shutdown is done here; the
      // descriptor itself is closed by EndSession.
      if (session->fd.valid()) (void)::shutdown(session->fd.get(), SHUT_RDWR);
    }
  }
  // Joined without the mutex, because each ending thread takes it in EndSession.
  for (auto& session : sessions) session->thread.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  listener_.Reset();
}

void Simulator::AddUser(User user) {
  std::lock_guard lock(mutex_);
  users_.push_back(std::move(user));
}

// A description with the same name replaces the old one; sessions see the change at their next
// lookup.
void Simulator::AddFunction(FunctionDescription function) {
  std::lock_guard lock(mutex_);
  std::string name = function.name;
  repository_[name] = std::move(function);
}

void Simulator::RemoveFunction(const std::string& name) {
  std::lock_guard lock(mutex_);
  repository_.erase(name);
}

// Returns a copy, so the caller keeps its description even if RemoveFunction runs in the meantime.
std::optional<FunctionDescription> Simulator::Function(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = repository_.find(name);
  if (it == repository_.end()) return std::nullopt;
  return it->second;
}

void Simulator::SetSwitches(Switches switches) {
  std::lock_guard lock(mutex_);
  switches_ = std::move(switches);
}

void Simulator::SetSubmitFault(SubmitFault fault) {
  std::lock_guard lock(mutex_);
  submit_fault_ = fault;
}

// An armed fault fires once: the first submit to take it gets it, and later ones see kNone.
SubmitFault Simulator::TakeSubmitFault() {
  std::lock_guard lock(mutex_);
  return std::exchange(submit_fault_, SubmitFault::kNone);
}

// Each of two draws gives its lowest 12 nibbles as hex digits, lowest first, making 24 characters.
// random_ is shared by all sessions, so it is used under mutex_.
std::string Simulator::NewTid() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::lock_guard lock(mutex_);
  std::string tid;
  for (int i = 0; i < 2; ++i) {
    std::uint64_t bits = random_();
    for (int k = 0; k < 12; ++k, bits >>= 4) tid.push_back(kHex[bits & 0xF]);
  }
  return tid;
}

// Counts per program ID, in the map's sorted order; Control reports them in that order.
std::map<std::string, int> Simulator::Registrations() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, int> out;
  for (const auto& r : registrations_) ++out[r->program_id];
  return out;
}

int Simulator::RegistrationCount(const std::string& program_id) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(registrations_.begin(), registrations_.end(),
                    [&](const auto& r) { return r->program_id == program_id; }));
}

// Waits for the count to be exactly equal, not for at least that many. changed_ is notified on
// every add and removal.
bool Simulator::WaitForRegistrations(const std::string& program_id, int count,
                                     int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return std::count_if(registrations_.begin(), registrations_.end(),
                         [&](const auto& r) { return r->program_id == program_id; }) == count;
  });
}

// Only shuts the sockets down; each registration's own thread then sees the end and removes its
// entry.
void Simulator::DropRegistrations(const std::string& program_id) {
  std::lock_guard lock(mutex_);
  for (const auto& r : registrations_) {
    if (r->program_id == program_id) (void)::shutdown(r->fd(), SHUT_RDWR);
  }
}

// ---------------------------------------------------------------------------------------------
// Sessions

class Simulator::SessionRunner {
 public:
  // fd_ caches the descriptor. The session resets it only after Run returns, so it stays valid for
  // the runner's whole life.
  SessionRunner(Simulator* sim, std::shared_ptr<Session> session)
      : sim_(sim), session_(std::move(session)), fd_(session_->fd.get()) {}

  // The first request fixes the kind of session for the life of the connection: a client must log
  // on first, and a server must register first.
  void Run() {
    Message first;
    SubmitFault fault = SubmitFault::kNone;
    if (!ReadRequest(&first, &fault)) return;
    switch (first.kind) {
      case rfc_wire::kLogon: {
        const bool accepted = Logon(first);
        first = Message();  // the logon, password included, is not kept for the session
        if (accepted) ServeClient();
        return;
      }
      case rfc_wire::kRegister: {
        const std::string program_id(first.GetOr(f::kProgramId, ""));
        first = Message();  // held no longer than it is read
        ServeRegistration(program_id);
        return;
      }
      case rfc_wire::kPush:
      case rfc_wire::kStatus: {
        // A control session answers pushes and status requests in turn, and ends on the first read
        // failure or on any other kind of request.
        Message request = std::move(first);
        for (;;) {
          if (!Send(Control(std::move(request)))) return;
          request = Message();
          if (!ReadRequest(&request, &fault)) return;
          if (request.kind != rfc_wire::kPush && request.kind != rfc_wire::kStatus) {
            (void)Send(rfc_wire::ErrorMessage(
                rfc_wire::kCodeInvalidProtocol, rfc_wire::kGroupCommunication,
                "A control session takes pushes and status requests"));
            return;
          }
        }
      }
      default:
        (void)Send(rfc_wire::ErrorMessage(rfc_wire::kCodeInvalidProtocol,
                                          rfc_wire::kGroupCommunication,
                                          "A session begins with a logon or a registration"));
        return;
    }
  }

 private:
  // The callers turn a failed send into the end of the session.
  bool Send(const Message& m) {
    return rfc_wire::SendMessage(fd_, m, sim_->options_.frame_timeout_ms).ok();
  }

  // Reads one request. A submit may meet the armed fault: then part of its frame is read and
  // the connection reset. A body that does not decode is answered and skipped; a frame over
  // the cap is answered and ends the session, whose connection then closes at once, so that a
  // client still sending notices. So does a connection idle past the idle time-out, or one
  // whose frame is not whole by its deadline. False when the session is over.
  bool ReadRequest(Message* out, SubmitFault* fault) {
    // Loops so that a body that does not decode costs only an error answer.
    for (;;) {
      *fault = SubmitFault::kNone;
      // A fresh reader and fresh limits for each request: the idle time-out bounds the wait for
      // the first byte, and the frame time-out bounds the rest.
      rfc_wire::FrameLimits limits;
      limits.first_byte_timeout_ms = sim_->options_.idle_timeout_ms;
      limits.frame_timeout_ms = sim_->options_.frame_timeout_ms;
      limits.cap = sim_->options_.frame_cap;
      rfc_wire::FrameReader reader(fd_, limits);
      Status s = reader.ReadHeader();
      // Answered before the body is read, then the session ends, so a client still sending sees
      // its connection close.
      if (s.code() == rfc_wire::StatusCode::kTooLarge) {
        (void)Send(rfc_wire::ErrorMessage(rfc_wire::kCodeCommunicationFailure,
                                          rfc_wire::kGroupCommunication,
                                          "Request refused: " + s.message()));
        sim_->Log("refused a request: " + s.message());
        return false;
      }
      // Reads only two body bytes first, enough to tell a submit from other kinds before the rest
      // comes in.
      if (s.ok()) s = reader.ReadBody(2);
      if (s.ok()) {
        const std::string_view head = reader.received();
        // The first two body bytes, high byte first: 0x01 then 0x02 gives 258.
        const bool is_submit =
            head.size() == 2 && rfc_wire::kSubmit == ((static_cast<unsigned char>(head[0]) << 8) |
                                                      static_cast<unsigned char>(head[1]));
        // The fault is taken only by a submit, so other requests leave it armed.
        if (is_submit) *fault = sim_->TakeSubmitFault();
        if (*fault == SubmitFault::kDropInFrame) {
          (void)reader.ReadBody(2 + (reader.size() - head.size()) / 2);
          rfc_wire::AbortConnection(fd_);
          (void)::shutdown(fd_, SHUT_RDWR);
          sim_->Log("dropped a client connection in the middle of a submit");
          return false;
        }
        s = reader.ReadBody(reader.size());
      }
      if (s.code() == rfc_wire::StatusCode::kTimeout) {
        sim_->Log("closed a connection: " + s.message());
        return false;
      }
      // Any other read failure ends the session without an answer.
      if (!s.ok()) return false;
      s = rfc_wire::DecodeFrame(reader.Take(), out);
      if (s.ok()) return true;
      // A frame that arrived whole but does not decode is answered, and the loop reads the next
      // request.
      if (!Send(rfc_wire::ErrorMessage(rfc_wire::kCodeInvalidProtocol,
                                       rfc_wire::kGroupCommunication,
                                       "Request does not decode: " + s.message()))) {
        return false;
      }
    }
  }

  // --- client sessions ---

  bool Logon(const Message& logon) {
    // The client is compared as given; user and language are upper-cased before the check and the
    // answer.
    client_ = std::string(logon.GetOr(f::kClient, ""));
    user_ = Upper(std::string(logon.GetOr(f::kUser, "")));
    language_ = Upper(std::string(logon.GetOr(f::kLanguage, "")));
    const std::string_view password = logon.GetOr(f::kPassword, "");
    std::optional<std::string> refusal;
    std::optional<rfc_wire::WireError> error;
    {
      // Switches and users are read under mutex_; with no users configured, any logon passes the
      // check.
      std::lock_guard lock(sim_->mutex_);
      error = sim_->switches_.logon_error;
      refusal = sim_->switches_.refuse_logon;
      // A refusal switch skips the user check, and logon_error, if set, is acted on before either.
      if (!refusal && !sim_->users_.empty()) {
        const bool known =
            std::any_of(sim_->users_.begin(), sim_->users_.end(), [&](const User& u) {
              return u.client == client_ && SameUser(u.user, user_) &&
                     SamePassword(u.password, password);
            });
        // An empty refusal text selects kDefaultLogonRefusal below.
        if (!known) refusal = "";
      }
    }
    if (error) {
      sim_->Log("logon failed on purpose: " + WhoLogsOn());
      (void)Send(rfc_wire::ErrorMessage(*error));
      return false;
    }
    if (refusal) {
      sim_->Log("logon refused: " + WhoLogsOn());
      (void)Send(rfc_wire::ErrorMessage(rfc_wire::kCodeLogonFailure, rfc_wire::kGroupLogon,
                                        refusal->empty() ? kDefaultLogonRefusal : *refusal));
      return false;
    }
    sim_->Log("logon: " + WhoLogsOn());
    Message ok = Attributes();
    ok.Set(f::kClient, client_);
    ok.Set(f::kUser, user_);
    ok.Set(f::kLanguage, language_);
    // The answer echoes the upper-cased user and language, not the text the client sent.
    return Send(ok);
  }

  // Client and user as the log shows them: escaped, so that no value can forge a log line.
  std::string WhoLogsOn() const {
    return "client " + EscapeValue(client_) + " user " + EscapeValue(user_);
  }

  // Partner attributes shared by the logon and registration answers; only sysid and the frame cap
  // come from the options.
  Message Attributes() const {
    Message ok = Ok();
    ok.Set(f::kSysId, sim_->options_.sysid);
    ok.Set(f::kSysNumber, "00");
    ok.Set(f::kPartnerHost, "sapsim");
    ok.Set(f::kPartnerCodepage, "4103");
    ok.Set(f::kRelease, "753");
    ok.Set(f::kPartnerRelease, "753");
    ok.Set(f::kKernelRelease, "753");
    ok.Set(f::kFrameCap, std::to_string(sim_->options_.frame_cap));
    return ok;
  }

  // Handles one request at a time until a read fails or an answer cannot be sent. Submit is the
  // only handler that may end the session on purpose.
  void ServeClient() {
    Message request;
    SubmitFault fault = SubmitFault::kNone;
    while (ReadRequest(&request, &fault)) {
      bool keep = true;
      switch (request.kind) {
        case rfc_wire::kDescribe:
          keep = Send(Describe(request));
          break;
        case rfc_wire::kNewTid:
          keep = Send(NewTid());
          break;
        case rfc_wire::kSubmit:
          keep = Submit(std::move(request), fault);
          break;
        case rfc_wire::kConfirm:
          // Answered with kOk in every case, whatever the TID.
          sim_->store_.Confirm(std::string(request.GetOr(f::kTid, "")));
          keep = Send(Ok());
          break;
        default:
          keep = Send(
              rfc_wire::ErrorMessage(rfc_wire::kCodeInvalidProtocol, rfc_wire::kGroupCommunication,
                                     "Unexpected request of kind " + std::to_string(request.kind)));
      }
      if (!keep) return;
      // Reset before the next read, since ReadRequest decodes into it.
      request = Message();
    }
  }

  static Message NotFound(const std::string& name) {
    rfc_wire::WireError e;
    e.code = rfc_wire::kCodeAbapException;
    e.group = rfc_wire::kGroupAbapApplication;
    e.key = "FU_NOT_FOUND";
    e.message = "Function module " + name + " not found";
    return rfc_wire::ErrorMessage(e);
  }

  // Answers with the description's tables, which have columns but no rows, so the client learns
  // the layout before it submits.
  Message Describe(const Message& request) const {
    const std::string name(request.GetOr(f::kFunction, ""));
    std::optional<FunctionDescription> desc = sim_->Function(name);
    if (!desc) return NotFound(name);
    Message ok = Ok();
    ok.Set(f::kFunction, name);
    ok.tables = std::move(desc->tables);
    return ok;
  }

  Message NewTid() const {
    std::optional<std::string> refusal;
    std::optional<rfc_wire::WireError> error;
    {
      std::lock_guard lock(sim_->mutex_);
      refusal = sim_->switches_.refuse_tid;
      error = sim_->switches_.tid_error;
    }
    // tid_error is acted on before refuse_tid.
    if (error) return rfc_wire::ErrorMessage(*error);
    if (refusal) {
      return rfc_wire::ErrorMessage(rfc_wire::kCodeAbapRuntimeFailure, rfc_wire::kGroupAbapRuntime,
                                    refusal->empty() ? "No TID issued" : *refusal);
    }
    Message ok = Ok();
    // Called after the lock above is released, because Simulator::NewTid takes mutex_ itself.
    ok.Set(f::kTid, sim_->NewTid());
    return ok;
  }

  // Returns false when the session is over.
  bool Submit(Message request, SubmitFault fault) {
    // Checks run in this order: switches, the half-answer fault, the TID, the call count, then
    // each call's module and tables. Only then is the transaction stored.
    std::optional<std::string> refusal;
    std::optional<rfc_wire::WireError> error;
    {
      std::lock_guard lock(sim_->mutex_);
      refusal = sim_->switches_.refuse_submit;
      error = sim_->switches_.submit_error;
    }
    if (error) return Send(rfc_wire::ErrorMessage(*error));
    if (refusal) {
      return Send(rfc_wire::ErrorMessage(rfc_wire::kCodeAbapRuntimeFailure,
                                         rfc_wire::kGroupAbapRuntime,
                                         refusal->empty() ? "Transaction refused" : *refusal));
    }
    // Nothing is stored: the client gets half of an executed answer and a dead connection.
    if (fault == SubmitFault::kHalfAnswer) {
      Message ok = Ok();
      ok.Set(f::kOutcome, rfc_wire::kOutcomeExecuted);
      SendHalfAndDrop(fd_, ok, {}, sim_->options_.frame_timeout_ms);
      sim_->Log("sent half an answer to a submit and dropped the connection");
      return false;
    }
    StoredTransaction tx;
    tx.tid = std::string(request.GetOr(f::kTid, ""));
    tx.client = client_;
    tx.user = user_;
    tx.language = language_;
    // Every failure from here on is answered, and the session continues.
    if (!rfc_wire::IsValidTid(tx.tid)) {
      return Send(rfc_wire::ErrorMessage(rfc_wire::kCodeInvalidParameter,
                                         rfc_wire::kGroupExternalRuntime,
                                         "A TID has 24 letters or digits"));
    }
    // Checking the count against field_count and kMaxCallsPerTransaction bounds the size of names
    // before it is allocated.
    const std::uint32_t calls = request.GetNumber(f::kFunctionCount).value_or(0);
    if (calls == 0 || calls > request.field_count() || calls > kMaxCallsPerTransaction) {
      return Send(rfc_wire::ErrorMessage(
          rfc_wire::kCodeInvalidProtocol, rfc_wire::kGroupCommunication,
          calls == 0 ? "The transaction holds no function call"
                     : "The transaction names more calls than it holds or than " +
                           std::to_string(kMaxCallsPerTransaction)));
    }
    // The modules' names in one pass over the fields, however many the request holds.
    std::vector<std::string> names(calls);
    // Takes fields named kFunction, then a dot and a decimal index. For calls = 2, index 1 fills
    // names[1], while ".01", ".2" and a second ".1" are ignored.
    request.ForEachField([&](std::string_view name, std::string_view value) {
      const std::string_view prefix = f::kFunction;
      if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
          name[prefix.size()] != '.') {
        return;
      }
      std::uint32_t index = 0;
      const std::string_view digits = name.substr(prefix.size() + 1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      const bool canonical = digits.size() == 1 || digits[0] != '0';  // as FunctionField writes
      if (ec == std::errc() && end == digits.data() + digits.size() && canonical && index < calls &&
          names[index].empty()) {
        names[index] = value;
      }
    });
    // An index with no field leaves an empty name, which is looked up like any other and fails
    // unless the repository holds that name.
    for (std::uint32_t i = 0; i < calls; ++i) {
      const std::string& name = names[i];
      std::optional<FunctionDescription> desc = sim_->Function(name);
      if (!desc) return Send(NotFound(name));
      StoredCall& call = tx.calls.emplace_back();
      call.function = name;
      // Call i takes the tables of part i.
      Status s = AdoptTables(*desc, i, &request.tables, &call.tables);
      if (!s.ok()) {
        return Send(rfc_wire::ErrorMessage(rfc_wire::kCodeConversionFailure,
                                           rfc_wire::kGroupExternalRuntime, s.message()));
      }
    }
    request = Message();  // the rows live on in tx alone
    const std::string tid = tx.tid;
    // calls is at least 1, so front() exists.
    const std::string function = tx.calls.front().function;
    bool already = false;
    // The store sets already when the TID was executed before; the answer then carries
    // kOutcomeAlreadyExecuted.
    Status s = sim_->store_.Execute(std::move(tx), &already);
    if (!s.ok()) {
      sim_->Log("TID " + tid + " not stored: " + s.message());
      return Send(rfc_wire::ErrorMessage(rfc_wire::kCodeAbapRuntimeFailure,
                                         rfc_wire::kGroupAbapRuntime,
                                         "Transaction not stored: " + s.message()));
    }
    sim_->Log(already ? "TID " + tid + " already executed"
                      : "executed TID " + tid + " (" + function + ")");
    // The transaction is stored before the connection drops, so the client has no answer for a TID
    // the store holds.
    if (fault == SubmitFault::kDropBeforeAnswer) {
      (void)::shutdown(fd_, SHUT_RDWR);
      sim_->Log("dropped the connection before answering TID " + tid);
      return false;
    }
    Message ok = Ok();
    ok.Set(f::kOutcome, already ? rfc_wire::kOutcomeAlreadyExecuted : rfc_wire::kOutcomeExecuted);
    return Send(ok);
  }

  // --- control sessions ---

  Message Control(Message request) {
    // A status answer lists the registrations per program ID and the stored count; any other
    // request reaching here is a push.
    if (request.kind == rfc_wire::kStatus) {
      Message ok = Ok();
      rfc_wire::Table& t = ok.tables.emplace_back();
      t.name = rfc_wire::kRegistrationsTable;
      t.columns = {{"PROGRAM_ID", 64}, {"COUNT", 10}};
      for (const auto& [id, count] : sim_->Registrations()) {
        const std::size_t row = t.AppendEmptyRow();
        t.SetCell(row, 0, id);
        t.SetCell(row, 1, std::to_string(count));
      }
      ok.Set(f::kStored, std::to_string(sim_->StoredCount()));
      return ok;
    }
    Delivery d;
    d.program_id = request.GetOr(f::kProgramId, "");
    // The function defaults to IDOC_INBOUND_ASYNCHRONOUS when the request names none.
    d.function = request.GetOr(f::kFunction, kIdocInboundAsynchronous);
    d.tid = request.GetOr(f::kTid, "");
    // Capped at 100000; an absent field gives 1, and Push raises 0 to 1.
    d.times =
        static_cast<int>(std::min<std::uint32_t>(request.GetNumber(f::kTimes).value_or(1), 100000));
    d.tables = std::move(request.tables);
    Message ok = Ok();
    rfc_wire::Table& t = ok.tables.emplace_back();
    t.name = rfc_wire::kDeliveriesTable;
    t.columns = {{"TID", 24}, {"OUTCOME", 20}, {"MESSAGE", 512}};
    for (const DeliveryResult& r : sim_->Push(d)) {
      const std::size_t row = t.AppendEmptyRow();
      t.SetCell(row, 0, r.tid);
      t.SetCell(row, 1,
                r.outcome == Outcome::kExecuted          ? rfc_wire::kOutcomeExecuted
                : r.outcome == Outcome::kAlreadyExecuted ? rfc_wire::kOutcomeAlreadyExecuted
                                                         : "failed");
      // Messages are cut to the MESSAGE column's width of 512.
      t.SetCell(row, 2, r.message.substr(0, 512));
    }
    return ok;
  }

  // --- registrations ---

  void ServeRegistration(const std::string& program_id) {
    // The refusal switch and an empty program ID are both answered before any registration exists.
    std::optional<std::string> refusal;
    {
      std::lock_guard lock(sim_->mutex_);
      refusal = sim_->switches_.refuse_registration;
    }
    if (program_id.empty() || refusal) {
      (void)Send(rfc_wire::ErrorMessage(
          rfc_wire::kCodeCommunicationFailure, rfc_wire::kGroupCommunication,
          program_id.empty() ? "No program ID given"
                             : (refusal->empty() ? "Registration of program ID " + program_id +
                                                       " refused by the gateway"
                                                 : *refusal)));
      return;
    }
    auto registration = std::make_shared<Registration>();
    registration->program_id = program_id;
    registration->session = session_;
    // A non-blocking eventfd: DeliverOnce writes to it to signal a job, and WaitForJobs drains it.
    registration->event = rfc_wire::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!registration->event.valid()) return;
    Message ok = Attributes();
    ok.Set(f::kProgramId, program_id);
    // The answer goes out before the registration is listed, so no delivery can start on the
    // socket ahead of it.
    if (!Send(ok)) return;
    int open = 0;
    {
      std::lock_guard lock(sim_->mutex_);
      // Listing and counting happen under one lock, so the logged count includes this
      // registration.
      sim_->registrations_.push_back(registration);
      for (const auto& r : sim_->registrations_) open += r->program_id == program_id;
    }
    // Wakes WaitForRegistrations and any ClaimRegistration waiting for this program ID.
    sim_->changed_.notify_all();
    sim_->Log("registered program ID " + EscapeValue(program_id) + " (" + std::to_string(open) +
              " open)");
    WaitForJobs(registration.get());
    {
      std::lock_guard lock(sim_->mutex_);
      // Cleared and removed under mutex_, so no later claim takes it; a delivery claimed earlier
      // may still hand over a job.
      registration->alive = false;
      auto& list = sim_->registrations_;
      list.erase(std::remove(list.begin(), list.end(), registration), list.end());
      open = 0;
      for (const auto& r : list) open += r->program_id == program_id;
    }
    sim_->changed_.notify_all();
    (void)::shutdown(fd_, SHUT_RDWR);
    {
      // A job handed over while the connection went is still run, and fails at once.
      std::lock_guard lock(registration->job_mutex);
      // Set under job_mutex: a DeliverOnce that takes the lock later fails without a job, and a
      // job already handed over is run below.
      registration->closed = true;
      // closed is already true, so the job fails at once without touching the socket.
      if (registration->job) {
        (void)registration->job();
        registration->job = nullptr;
        registration->job_finished = true;
      }
    }
    // Wakes a DeliverOnce waiting on job_finished.
    registration->job_done.notify_all();
    sim_->Log("registration of program ID " + EscapeValue(program_id) + " ended (" +
              std::to_string(open) + " open)");
  }

  // Runs delivery jobs until the server goes or sends what it must not send unasked.
  void WaitForJobs(Registration* r) {
    // Watches both the socket and the eventfd. A ready job is handled first, so a pending delivery
    // runs before an end of stream is acted on.
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {r->event.get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents & POLLIN) {
        // The read resets the eventfd counter, so several writes count as one wake; the job itself
        // is read under job_mutex.
        std::uint64_t count;
        (void)!::read(r->event.get(), &count, sizeof count);
        std::unique_lock lock(r->job_mutex);
        // A wake that finds no job, such as one left by a job already run, is ignored.
        if (!r->job) continue;
        // The job runs with job_mutex held, so DeliverOnce's wait cannot see a half-written
        // result.
        const bool alive = r->job();
        r->job = nullptr;
        r->job_finished = true;
        lock.unlock();
        r->job_done.notify_all();
        // A delivery that left the connection unusable ends the registration.
        if (!alive) return;
        continue;
      }
      if (p[0].revents != 0) return;  // end of stream, an error, or an unasked frame
    }
  }

  Simulator* sim_;
  std::shared_ptr<Session> session_;
  int fd_;
  // Set by Logon and stored with each submitted transaction.
  std::string client_, user_, language_;
};

// ---------------------------------------------------------------------------------------------
// Deliveries

std::shared_ptr<Simulator::Registration> Simulator::ClaimRegistration(
    const std::string& program_id) {
  // Waits up to registration_wait_ms for an idle, alive registration of the program ID, and gives
  // up at once when stopping_ is set.
  std::unique_lock lock(mutex_);
  std::shared_ptr<Registration> found;
  changed_.wait_for(lock, std::chrono::milliseconds(options_.registration_wait_ms), [&] {
    if (stopping_) return true;
    for (const auto& r : registrations_) {
      if (r->program_id != program_id || !r->alive || r->busy) continue;
      // A server that has closed its side may not be noticed by its session's thread yet;
      // it must never be handed a delivery while a live registration can take it.
      if (!IsQuiet(r->fd())) {
        // Marked dead here, so later claims skip it even before its own thread removes it.
        r->alive = false;
        continue;
      }
      // The lowest stamp wins: between stamps 3 and 5, 3 is chosen, which spreads deliveries over
      // all registrations.
      if (found == nullptr || r->last_used < found->last_used) found = r;
    }
    return found != nullptr;
  });
  if (stopping_ || found == nullptr) return nullptr;
  // The counter is only touched with mutex_ held, so stamps are unique and increasing.
  static std::uint64_t uses = 0;
  // busy is set before the lock is released, so no second delivery claims the same registration.
  found->busy = true;
  found->last_used = ++uses;
  return found;
}

namespace {

// Every failure carries the TID it was meant for and a wire error code.
DeliveryResult Failed(const std::string& tid, std::uint32_t code, std::string message) {
  return {Outcome::kFailed, tid, code, std::move(message)};
}

// One delivery over a registered connection; runs on the registration's thread. Clears *alive
// when the connection is no longer usable.
DeliveryResult DeliverOver(int fd, const Delivery& d, const std::string& tid, DeliveryFault fault,
                           const rfc_wire::ExchangeLimits& limits, bool* alive) {
  *alive = false;
  // alive starts false, so each return below leaves the connection marked unusable unless it sets
  // alive itself.
  if (fault == DeliveryFault::kDropBeforeCall) {
    (void)::shutdown(fd, SHUT_RDWR);
    return Failed(tid, rfc_wire::kCodeCommunicationFailure, "connection dropped before the call");
  }
  Message call;
  call.kind = rfc_wire::kCall;
  call.Set(f::kFunction, d.function);
  // Only a transactional delivery carries the TID, and only such a delivery is followed by a
  // confirm.
  if (d.transactional) call.Set(f::kTid, tid);
  std::vector<rfc_wire::TableRef> tables;
  // All tables go as part 0, the delivery's single call.
  for (const auto& t : d.tables) tables.push_back({0, &t});
  if (fault == DeliveryFault::kDropInFrame) {
    SendHalfAndDrop(fd, call, tables, limits.frame_timeout_ms);
    return Failed(tid, rfc_wire::kCodeCommunicationFailure,
                  "connection dropped in the middle of the call");
  }
  Message answer;
  bool out_of_step = false;
  Status s = rfc_wire::Exchange(fd, call, tables, limits, &answer, &out_of_step);
  if (s.code() == rfc_wire::StatusCode::kRequestTooLarge) {
    *alive = true;  // nothing went out
    return Failed(tid, rfc_wire::kCodeCommunicationFailure, "call not sent: " + s.message());
  }
  if (!s.ok()) {
    (void)::shutdown(fd, SHUT_RDWR);
    return Failed(tid, rfc_wire::kCodeCommunicationFailure, "connection lost: " + s.message());
  }
  if (answer.kind == rfc_wire::kError) {
    const rfc_wire::WireError e = rfc_wire::ReadError(answer);
    // The server's library gives up its connection after these codes; so does the gateway.
    *alive = !out_of_step && !rfc_wire::EndsConnection(e.code);
    if (!*alive) (void)::shutdown(fd, SHUT_RDWR);
    return Failed(tid, e.code, e.message);
  }
  // An out-of-step exchange, or an answer of any other kind, leaves the stream unreliable, so the
  // connection is ended.
  if (answer.kind != rfc_wire::kOk || out_of_step) {
    (void)::shutdown(fd, SHUT_RDWR);
    return Failed(tid, rfc_wire::kCodeInvalidProtocol, "unexpected answer to the call");
  }
  // Any outcome text other than already-executed counts as executed.
  const Outcome outcome = answer.GetOr(f::kOutcome, "") == rfc_wire::kOutcomeAlreadyExecuted
                              ? Outcome::kAlreadyExecuted
                              : Outcome::kExecuted;
  DeliveryResult result{outcome, tid, 0, {}};
  if (!d.transactional) {
    *alive = true;
    return result;
  }
  // The server has executed the call but gets no confirm; the result still reports the outcome.
  if (fault == DeliveryFault::kDropAfterAnswer) {
    (void)::shutdown(fd, SHUT_RDWR);
    return result;
  }
  Message confirm;
  confirm.kind = rfc_wire::kConfirmCall;
  confirm.Set(f::kTid, tid);
  // The confirm's result is not reported; it only decides whether the connection is kept.
  s = rfc_wire::Exchange(fd, confirm, {}, limits, &answer, &out_of_step);
  *alive = s.ok() && !out_of_step &&
           (answer.kind == rfc_wire::kOk ||
            (answer.kind == rfc_wire::kError &&
             !rfc_wire::EndsConnection(rfc_wire::ReadError(answer).code)));
  if (!*alive) (void)::shutdown(fd, SHUT_RDWR);
  return result;
}

}  // namespace

DeliveryResult Simulator::DeliverOnce(const Delivery& d, const std::string& tid,
                                      DeliveryFault fault) {
  // The claim sets busy; every path below clears it again.
  std::shared_ptr<Registration> r = ClaimRegistration(d.program_id);
  if (r == nullptr) {
    return Failed(tid, rfc_wire::kCodeCommunicationFailure,
                  "program ID " + d.program_id + " is not registered");
  }
  DeliveryResult result;
  rfc_wire::ExchangeLimits limits;
  limits.answer_timeout_ms = options_.delivery_timeout_ms;
  limits.frame_timeout_ms = options_.frame_timeout_ms;
  {
    std::unique_lock lock(r->job_mutex);
    // Its session has closed the descriptor, so there is nothing to send over.
    if (r->closed) {
      // Its session has ended and closed the descriptor: there is nothing to send over.
      result = Failed(tid, rfc_wire::kCodeCommunicationFailure, "connection lost");
    } else {
      // Reset before the hand-over, so the wait below is for this job and not an earlier one.
      r->job_finished = false;
      // The descriptor is read while the session cannot end; the job runs on the session's
      // thread before the descriptor closes, or after `closed` is set and without it.
      r->job = [&, fd = r->fd()] {
        bool alive = false;
        result = r->closed ? Failed(tid, rfc_wire::kCodeCommunicationFailure, "connection lost")
                           : DeliverOver(fd, d, tid, fault, limits, &alive);
        return alive;
      };
      // The write wakes WaitForJobs. The job captures locals by reference, which holds only
      // because this thread waits for job_finished before leaving the scope.
      const std::uint64_t one = 1;
      (void)!::write(r->event.get(), &one, sizeof one);
      // The wait releases job_mutex, so the session thread can take it and run the job.
      r->job_done.wait(lock, [&] { return r->job_finished; });
    }
  }
  {
    std::lock_guard lock(mutex_);
    // busy is cleared under mutex_ and changed_ is notified, so a waiting claim can take this
    // registration.
    r->busy = false;
  }
  changed_.notify_all();
  return result;
}

// Validates once, then delivers `times` times with the same TID; the fault applies only to the
// first delivery. A validation problem turns every repetition into a failed result without any
// claim.
std::vector<DeliveryResult> Simulator::Push(const Delivery& delivery) {
  std::vector<DeliveryResult> results;
  const int times = std::max(delivery.times, 1);
  // A transactional delivery without a TID gets a fresh one, shared by every repetition; a
  // non-transactional one carries none.
  std::string tid = delivery.transactional ? (delivery.tid.empty() ? NewTid() : delivery.tid) : "";
  std::string problem;
  if (delivery.transactional && !rfc_wire::IsValidTid(tid))
    problem = "a TID has 24 letters or digits";
  std::optional<FunctionDescription> desc = Function(delivery.function);
  Delivery laid_out;
  if (problem.empty() && !desc) problem = "function module " + delivery.function + " not found";
  if (problem.empty()) {
    laid_out = delivery;
    std::vector<rfc_wire::Table> incoming = std::move(laid_out.tables);
    // Only part 0 tables are adopted, laid out as the module's description says.
    Status s = AdoptTables(*desc, 0, &incoming, &laid_out.tables);
    if (!s.ok()) problem = s.message();
  }
  for (int i = 0; i < times; ++i) {
    DeliveryResult r =
        problem.empty() ? DeliverOnce(laid_out, tid, i == 0 ? delivery.fault : DeliveryFault::kNone)
                        : Failed(tid, rfc_wire::kCodeInvalidParameter, problem);
    // The program ID and a server's message are the partners' own words: escaped, as in
    // every line that shows such a value.
    Log("delivery of TID " + tid + " to " + EscapeValue(delivery.program_id) + ": " +
        (r.outcome == Outcome::kExecuted          ? "executed"
         : r.outcome == Outcome::kAlreadyExecuted ? "already executed"
                                                  : "failed: " + EscapeValue(r.message)));
    results.push_back(std::move(r));
  }
  return results;
}

// ---------------------------------------------------------------------------------------------
// Accepting

void Simulator::EndSession(Session* session) {
  {
    // done is set under the same lock that closes the descriptor; the pipe byte then has the
    // accept loop reap and join this thread.
    std::lock_guard lock(mutex_);
    session->fd.Reset();  // with unread bytes left, the partner's sends now fail at once
    session->done = true;
  }
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
}

// stable_partition keeps running sessions first, in their order. Finished threads are joined
// outside the lock, since they may still be taking it in EndSession.
void Simulator::ReapSessions() {
  std::vector<std::shared_ptr<Session>> finished;
  {
    std::lock_guard lock(mutex_);
    auto done = std::stable_partition(sessions_.begin(), sessions_.end(),
                                      [](const auto& s) { return !s->done.load(); });
    finished.assign(done, sessions_.end());
    sessions_.erase(done, sessions_.end());
  }
  for (auto& s : finished) s->thread.join();
}

void Simulator::AcceptLoop() {
  // Without descriptors to spare, the listener stays readable but nothing can be accepted:
  // rather than try again at once, the loop then waits until a session ends or this passes.
  constexpr int kDescriptorPauseMs = 200;
  bool paused = false;
  bool short_of_descriptors = false;  // logged once per shortage
  for (;;) {
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    // While paused, only the wake pipe is watched, for at most kDescriptorPauseMs, so an ended
    // session or a stop resumes the loop at once.
    const int n = ::poll(p, paused ? 1 : 2, paused ? kDescriptorPauseMs : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    paused = false;
    if (p[0].revents != 0) {
      char drained[64];
      // The pipe is drained fully, since several wake-ups may be pending; the non-blocking read
      // ends the loop once it is empty.
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
      ReapSessions();
      std::lock_guard lock(mutex_);
      // Stop sets stopping_ before writing its byte, so this check ends the loop.
      if (stopping_) return;
      continue;
    }
    if ((p[1].revents & POLLIN) == 0) continue;
    rfc_wire::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      // Resource shortages pause the loop; other accept errors are simply retried.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        if (!short_of_descriptors) {
          Log("cannot accept a connection: " + std::string(std::strerror(error)) +
              "; waiting for sessions to end");
        }
        short_of_descriptors = true;
        paused = true;
      }
      continue;
    }
    short_of_descriptors = false;
    auto session = std::make_shared<Session>();
    session->fd = std::move(fd);
    std::lock_guard lock(mutex_);
    // Checked under the same lock that Stop takes to swap sessions_, so no session is added after
    // Stop has taken the list.
    if (stopping_) return;
    sessions_.push_back(session);
    // The thread is assigned while mutex_ is held. Its EndSession needs that lock, so done cannot
    // be set before the thread member exists.
    session->thread = std::thread([this, session] {
      SessionRunner(this, session).Run();
      EndSession(session.get());
    });
  }
}

}  // namespace sapsim
