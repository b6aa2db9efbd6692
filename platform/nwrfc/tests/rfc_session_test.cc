// The stand-in against the simulator running in this process: server and client side.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/nwrfc/error_info.h"
#include "platform/nwrfc/nwrfc.h"
#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"
#include "tools/sapsim/idoc_tables.h"
#include "tools/sapsim/simulator.h"

namespace {

// Converts test literals to UTF-16 for the API.
std::u16string U16(std::string_view s) {
  return nwrfc::Utf8ToU16Lossy(s);
}
std::string U8(const SAP_UC* s) {
  return nwrfc::U16ToUtf8Lossy(s);
}

// Logon parameters held as UTF-16 for as long as the list lives.
class Params {
 public:
  // Fills texts_ completely before taking any pointers. Pushing while taking them would let a
  // reallocation move the strings under list_. A copy of Params would also leave list_ pointing
  // into the source, so lists are used where they are built.
  Params(std::initializer_list<std::pair<const char*, std::string>> pairs) {
    for (const auto& [n, v] : pairs) texts_.push_back({U16(n), U16(v)});
    for (const auto& [n, v] : texts_) list_.push_back({n.c_str(), v.c_str()});
  }
  // Valid only while this Params lives.
  const RFC_CONNECTION_PARAMETER* data() const { return list_.data(); }
  unsigned size() const { return static_cast<unsigned>(list_.size()); }

 private:
  std::vector<std::pair<std::u16string, std::u16string>> texts_;
  std::vector<RFC_CONNECTION_PARAMETER> list_;
};

// What the handlers saw, in order. Handlers are plain functions, so this is global.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> events;
  // Filled by OnCheck and emptied per TID by OnRollback, so only a TID whose call went through
  // counts as done.
  std::set<std::string> executed;  // TIDs the check answers as already executed
  // Read by HandleIdocs without the lock; tests set it before any delivery.
  bool fail_function = false;
  void Add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex);
    return events;
  }
} recorder;

// Returns "?" for any failure, including a field longer than the 64-unit buffer.
std::string FieldOf(RFC_TABLE_HANDLE table, const char* name) {
  SAP_UC buffer[64];
  unsigned length = 0;
  RFC_ERROR_INFO e;
  if (RfcGetString(table, U16(name).c_str(), buffer, 64, &length, &e) != RFC_OK) return "?";
  return U8(buffer);
}

// Records "function <control rows>/<data rows>", then each control DOCNUM and the first data
// SEGNAM. For TwoIdocs() this gives kFunctionEvent. The return codes of the table calls are
// ignored.
RFC_RC HandleIdocs(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* error) {
  RFC_TABLE_HANDLE control = nullptr, data = nullptr;
  RfcGetTable(function, u"IDOC_CONTROL_REC_40", &control, error);
  RfcGetTable(function, u"IDOC_DATA_REC_40", &data, error);
  unsigned controls = 0, datas = 0;
  RfcGetRowCount(control, &controls, error);
  RfcGetRowCount(data, &datas, error);
  std::string e = "function " + std::to_string(controls) + "/" + std::to_string(datas);
  for (RFC_RC rc = RfcMoveToFirstRow(control, error); rc == RFC_OK;
       rc = RfcMoveToNextRow(control, error)) {
    e += " " + FieldOf(control, "DOCNUM");
  }
  if (RfcMoveToFirstRow(data, error) == RFC_OK) e += " " + FieldOf(data, "SEGNAM");
  recorder.Add(e);
  if (recorder.fail_function) {
    // Both code and text are set; the server keeps the text "disk full" and reports it to the
    // listener.
    error->code = RFC_EXTERNAL_FAILURE;
    nwrfc::CopyText(error->message, 512, u"disk full");
    return RFC_EXTERNAL_FAILURE;
  }
  return RFC_OK;
}

// Records first through Add, which takes and releases the lock, then locks again for the set. An
// insert that finds the TID already present answers RFC_EXECUTED.
RFC_RC OnCheck(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  recorder.Add("check " + U8(tid));
  std::lock_guard lock(recorder.mutex);
  return recorder.executed.insert(U8(tid)).second ? RFC_OK : RFC_EXECUTED;
}
RFC_RC OnCommit(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  recorder.Add("commit " + U8(tid));
  return RFC_OK;
}
RFC_RC OnRollback(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  recorder.Add("rollback " + U8(tid));
  std::lock_guard lock(recorder.mutex);
  // Forgetting the TID lets a redelivery of it run again.
  recorder.executed.erase(U8(tid));
  return RFC_OK;
}
RFC_RC OnConfirm(RFC_CONNECTION_HANDLE, const SAP_UC* tid) {
  recorder.Add("confirm " + U8(tid));
  return RFC_OK;
}

// Two IDocs, release 4: the second has no data record.
std::string TwoIdocs() {
  // Each record is padded with spaces to a fixed width and ended by CRLF. Only the first control
  // record has a data line, so the handler sees 2 control rows and 1 data row.
  auto pad = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  return pad("EDI_DC40  1000000000000000017", 524) + "\r\n" +
         pad(pad("E1EDK01", 30) + "100" + "0000000000000017" + "000001", 1063) + "\r\n" +
         pad("EDI_DC40  1000000000000000018", 524) + "\r\n";
}

class RfcSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the default action, any send that raises SIGPIPE ends the test process, so such a send
    // cannot go unnoticed.
    signal(SIGPIPE, SIG_DFL);  // a send must never raise it
    sapsim::Options options;
    options.registration_wait_ms = 3000;
    options.users.push_back({"001", "tester", "secret"});
    sim_ = std::make_unique<sapsim::Simulator>(options);
    ASSERT_TRUE(sim_->Start().ok());
    // The simulator's port serves as sysnr, gwserv and sysid in the parameter sets below.
    port_ = std::to_string(sim_->port());
  }

  Params Logon(std::string password = "secret") const {
    // The user is given in upper case here and in lower case elsewhere; both log on, and the
    // attributes report TESTER.
    return Params{{"ashost", "127.0.0.1"}, {"sysnr", port_},     {"client", "001"},
                  {"user", "TESTER"},      {"passwd", password}, {"lang", "EN"}};
  }

  RFC_CONNECTION_HANDLE Register(const std::string& program_id) const {
    Params p{{"program_id", program_id}, {"gwhost", "127.0.0.1"}, {"gwserv", port_}};
    RFC_ERROR_INFO e;
    // Returns null on failure; the error text is dropped.
    return RfcRegisterServer(p.data(), p.size(), &e);
  }

  // Installs the recording handlers with descriptions read from the system, as a server does.
  void InstallHandlers() {
    Params p = Logon();
    RFC_ERROR_INFO e;
    // The client connection is used only to fetch the description and is closed before the
    // install; the description stays usable after that.
    RFC_CONNECTION_HANDLE c = RfcOpenConnection(p.data(), p.size(), &e);
    ASSERT_NE(c, nullptr) << U8(e.message);
    RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
    ASSERT_NE(desc, nullptr);
    RfcCloseConnection(c, nullptr);
    ASSERT_EQ(RfcInstallServerFunction(nullptr, desc, HandleIdocs, &e), RFC_OK);
    ASSERT_EQ(RfcInstallTransactionHandlers(nullptr, OnCheck, OnCommit, OnRollback, OnConfirm, &e),
              RFC_OK);
  }

  // Uses EXPECT rather than ASSERT because the function returns a value.
  sapsim::Delivery IdocDelivery(const std::string& program_id) const {
    sapsim::Delivery d;
    d.program_id = program_id;
    EXPECT_TRUE(
        sapsim::ReadIdocText(TwoIdocs(), sapsim::IdocInboundAsynchronous(), &d.tables).ok());
    return d;
  }

  std::unique_ptr<sapsim::Simulator> sim_;
  std::string port_;
};

// Listens on a server handle on its own thread until a listen returns anything but OK or RETRY.
class Listener {
 public:
  // Each listen gets a fresh record. RETRY is neither recorded nor a reason to stop, so the thread
  // runs until the handle is closed or dies.
  explicit Listener(RFC_CONNECTION_HANDLE h, int timeout_s = 5) : handle_(h) {
    thread_ = std::thread([this, timeout_s] {
      for (;;) {
        RFC_ERROR_INFO e;
        const RFC_RC rc = RfcListenAndDispatch(handle_, timeout_s, &e);
        if (rc == RFC_RETRY) continue;
        std::lock_guard lock(mutex_);
        codes_.push_back(rc);
        messages_.push_back(U8(e.message));
        if (rc != RFC_OK) return;
      }
    });
  }
  // Joining blocks until the listen loop ends, so the handle must be closed or retired before a
  // Listener goes out of scope.
  ~Listener() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<RFC_RC> codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  RFC_CONNECTION_HANDLE handle_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<RFC_RC> codes_;
  std::vector<std::string> messages_;
};

// Sets exactly one optional member through the member pointer, e.g. refuse_tid to "No TIDs today",
// and leaves the others empty.
sapsim::Switches Refuse(std::optional<std::string> sapsim::Switches::*which, std::string message) {
  sapsim::Switches s;
  s.*which = std::move(message);
  return s;
}

// What the function handler records for TwoIdocs(): fields arrive as the file holds them.
const std::string kFunctionEvent =
    "function 2/1 0000000000000017 0000000000000018 E1EDK01" + std::string(23, ' ');

// 24 characters, the length RfcGetTransactionID gives in ClientTransactionIsStoredOncePerTid.
constexpr char kTid[] = "0A0B0C0D0E0F101112131415";

// The same TID is pushed twice. The second check answers RFC_EXECUTED, so neither the handler nor
// commit runs again, but the confirmation still comes. That gives four OK listens (two calls, two
// confirms), then RFC_INVALID_HANDLE from the close.
TEST_F(RfcSession, HandlersRunInOrderAndAResentTidIsNotExecutedAgain) {
  InstallHandlers();
  RFC_CONNECTION_HANDLE h = Register("ORDERLY");
  ASSERT_NE(h, nullptr);
  Listener listener(h);
  sapsim::Delivery d = IdocDelivery("ORDERLY");
  d.tid = kTid;
  d.times = 2;
  std::vector<sapsim::DeliveryResult> results = sim_->Push(d);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].outcome, sapsim::Outcome::kExecuted) << results[0].message;
  EXPECT_EQ(results[1].outcome, sapsim::Outcome::kAlreadyExecuted) << results[1].message;
  const std::string t = kTid;
  EXPECT_EQ(recorder.Events(),
            (std::vector<std::string>{"check " + t, kFunctionEvent, "commit " + t, "confirm " + t,
                                      "check " + t, "confirm " + t}));
  EXPECT_EQ(RfcCloseConnection(h, nullptr), RFC_OK);
  listener.Join();
  EXPECT_EQ(listener.codes(),
            (std::vector<RFC_RC>{RFC_OK, RFC_OK, RFC_OK, RFC_OK, RFC_INVALID_HANDLE}));
}

TEST_F(RfcSession, BrokenDeliveries) {
  InstallHandlers();
  // Known to the simulator but never installed on the server side.
  sapsim::FunctionDescription other{"Z_NOT_INSTALLED", {}};
  sim_->AddFunction(other);
  struct Case {
    const char* what;
    std::string function;
    sapsim::DeliveryFault fault;
    bool fail_function;
    sapsim::Outcome outcome;
    std::string message;              // of the delivery result
    std::vector<std::string> events;  // after "check <TID>" etc., with T for the TID
    RFC_RC listen_rc;                 // what the listen of the delivery returned
    bool handle_dies;
  };
  const std::vector<Case> cases = {
      {"module not installed",
       "Z_NOT_INSTALLED",
       sapsim::DeliveryFault::kNone,
       false,
       sapsim::Outcome::kFailed,
       "Function module Z_NOT_INSTALLED is not installed",
       {},
       RFC_NOT_FOUND,
       true},
      {"handler fails",
       "IDOC_INBOUND_ASYNCHRONOUS",
       sapsim::DeliveryFault::kNone,
       true,
       sapsim::Outcome::kFailed,
       "disk full",
       {"check T", kFunctionEvent, "rollback T"},
       RFC_EXTERNAL_FAILURE,
       true},
      {"dropped before the delivery",
       "IDOC_INBOUND_ASYNCHRONOUS",
       sapsim::DeliveryFault::kDropBeforeCall,
       false,
       sapsim::Outcome::kFailed,
       "connection dropped before the call",
       {},
       RFC_COMMUNICATION_FAILURE,
       true},
      {"dropped in the middle of the frame",
       "IDOC_INBOUND_ASYNCHRONOUS",
       sapsim::DeliveryFault::kDropInFrame,
       false,
       sapsim::Outcome::kFailed,
       "connection dropped in the middle of the call",
       {},
       RFC_COMMUNICATION_FAILURE,
       true},
      {"dropped after the commit",
       "IDOC_INBOUND_ASYNCHRONOUS",
       sapsim::DeliveryFault::kDropAfterAnswer,
       false,
       sapsim::Outcome::kExecuted,
       "",
       {"check T", kFunctionEvent, "commit T"},
       RFC_OK,
       true},
  };
  // Each case registers under its own program ID, so one case's registration never serves
  // another's delivery.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(recorder.mutex);
      recorder.events.clear();
      recorder.fail_function = c.fail_function;
    }
    const std::string id = "BROKEN" + std::to_string(++n);
    RFC_CONNECTION_HANDLE h = Register(id);
    ASSERT_NE(h, nullptr);
    Listener listener(h);
    sapsim::Delivery d = IdocDelivery(id);
    // The other module has no tables, so the parsed rows are dropped.
    if (c.function != "IDOC_INBOUND_ASYNCHRONOUS") d.tables.clear();
    d.function = c.function;
    d.fault = c.fault;
    const sapsim::DeliveryResult r = sim_->Push(d).at(0);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    std::vector<std::string> expected;
    for (std::string e : c.events) {
      // A trailing T stands for the TID the simulator chose for this delivery.
      if (e.back() == 'T') e.replace(e.size() - 1, 1, r.tid);
      expected.push_back(e);
    }
    // The server retired the handle itself, so closing it returns RFC_INVALID_HANDLE and the
    // listener ends without help.
    if (c.handle_dies) {
      listener.Join();  // ends by itself
      EXPECT_EQ(RfcCloseConnection(h, nullptr), RFC_INVALID_HANDLE) << "the stand-in freed it";
      std::vector<RFC_RC> codes = listener.codes();
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.front(), c.listen_rc);
      EXPECT_NE(codes.back(), RFC_OK);
    } else {
      EXPECT_EQ(RfcCloseConnection(h, nullptr), RFC_OK);
      listener.Join();
    }
    EXPECT_EQ(recorder.Events(), expected);
    // Waits until the simulator has seen the registration end before the next case starts.
    EXPECT_TRUE(sim_->WaitForRegistrations(id, 0, 5000));
  }
}

TEST_F(RfcSession, HandlerFailureReachesTheListenerWithItsMessage) {
  InstallHandlers();
  recorder.fail_function = true;
  RFC_CONNECTION_HANDLE h = Register("FAILING");
  ASSERT_NE(h, nullptr);
  Listener listener(h);
  (void)sim_->Push(IdocDelivery("FAILING"));
  listener.Join();
  // The record the server fills from the handler's failure reaches the listen caller unchanged in
  // code and text.
  EXPECT_EQ(listener.codes(), std::vector<RFC_RC>{RFC_EXTERNAL_FAILURE});
  EXPECT_EQ(listener.messages(), std::vector<std::string>{"disk full"});
}

// True while the thread `tid` of this process waits inside poll, as a listener does: the kernel
// names the system call a sleeping thread is in.
bool WaitsInPoll(pid_t tid) {
  // The first number in the file is the system call number. A failed read leaves -1, which matches
  // neither call.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  in >> number;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

TEST_F(RfcSession, CloseFromAnotherThreadEndsAFiftySecondListen) {
  RFC_CONNECTION_HANDLE h = Register("SLEEPER");
  ASSERT_NE(h, nullptr);
  RFC_ERROR_INFO e;
  // With timeout 0 and nothing sent, the listen returns at once with RFC_RETRY.
  EXPECT_EQ(RfcListenAndDispatch(h, 0, &e), RFC_RETRY) << "nothing waiting";
  std::atomic<pid_t> tid{0};
  std::promise<RFC_RC> result;
  std::future<RFC_RC> returned = result.get_future();
  std::thread listener([&] {
    // Stored so the main thread can look up this thread's system call in /proc.
    tid = ::gettid();
    result.set_value(RfcListenAndDispatch(h, 50, nullptr));
  });
  // Closed only once the listener waits: a close that comes first shows nothing about waking.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every millisecond, for at most 20 seconds.
  while ((tid == 0 || !WaitsInPoll(tid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(WaitsInPoll(tid)) << "the listener never began to wait";
  EXPECT_EQ(RfcCloseConnection(h, nullptr), RFC_OK);
  const bool woke = returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(woke) << "the close did not wake the listener";
  if (!woke) sim_->Stop();  // ends the registration from the other side, so the thread ends
  listener.join();
  EXPECT_EQ(returned.get(), RFC_INVALID_HANDLE);
  EXPECT_TRUE(woke || sim_->WaitForRegistrations("SLEEPER", 0, 5000));
  // The close freed the handle, so a later listen finds it unknown.
  EXPECT_EQ(RfcListenAndDispatch(h, 0, &e), RFC_INVALID_HANDLE);
}

// A server that replaces a registration registers anew, closes the old one and is at once sent
// a packet, before the simulator may have read the old connection's end: the packet must go
// to the live registration, not be lost on the closed one. The old one is the one the
// simulator would pick otherwise, as it has served least recently.
TEST_F(RfcSession, ADeliveryNeverGoesToARegistrationWhoseServerHasClosedIt) {
  InstallHandlers();
  RFC_CONNECTION_HANDLE live = Register("REPLACED");
  ASSERT_NE(live, nullptr);
  Listener listener(live);
  // Thirty rounds give the race between the close and the delivery repeated chances to show.
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RFC_CONNECTION_HANDLE old = Register("REPLACED");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(RfcCloseConnection(old, nullptr), RFC_OK);
    const sapsim::DeliveryResult r = sim_->Push(IdocDelivery("REPLACED")).at(0);
    EXPECT_EQ(r.outcome, sapsim::Outcome::kExecuted) << r.message;
  }
  // The close ends the listener's loop, so its destructor can join.
  RfcCloseConnection(live, nullptr);
}

// A gateway that sends a registered server a frame over the cap hears why, and loses the
// connection at once, instead of a server that stops reading and leaves it open.
TEST(RfcServer, AFrameOverTheCapIsAnsweredAndTheConnectionGivenUp) {
  rfc_wire::UniqueFd listener;
  std::uint16_t port = 0;
  ASSERT_TRUE(rfc_wire::ListenLoopback(0, &listener, &port).ok());
  std::string refusal;
  bool closed_after = false;
  std::thread gateway([&] {
    // Acts as a gateway that accepts the one registration.
    rfc_wire::UniqueFd c(::accept(listener.get(), nullptr, nullptr));
    rfc_wire::FrameLimits limits;
    limits.first_byte_timeout_ms = 10000;
    rfc_wire::Message registration, ok, answer;
    ASSERT_TRUE(rfc_wire::ReceiveMessage(c.get(), limits, &registration).ok());
    ok.kind = rfc_wire::kOk;
    ASSERT_TRUE(rfc_wire::SendMessage(c.get(), ok, 10000).ok());
    std::string header;
    // Sends only a length header, one byte over the default cap, with no body behind it.
    rfc_wire::PutU32(&header, rfc_wire::kDefaultFrameCap + 1);
    ASSERT_EQ(::send(c.get(), header.data(), 4, MSG_NOSIGNAL), 4);
    if (rfc_wire::ReceiveMessage(c.get(), limits, &answer).ok()) {
      refusal = rfc_wire::ReadError(answer).message;
    }
    // True when the socket turns readable and recv returns 0 or an error, meaning the server
    // closed its end.
    closed_after =
        rfc_wire::WaitReadable(c.get(), 10000).ok() && ::recv(c.get(), header.data(), 1, 0) <= 0;
  });
  const std::string gwserv = std::to_string(port);
  Params p{{"program_id", "OVERSIZE"}, {"gwhost", "127.0.0.1"}, {"gwserv", gwserv}};
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE h = RfcRegisterServer(p.data(), p.size(), &e);
  EXPECT_NE(h, nullptr) << U8(e.message);
  EXPECT_EQ(RfcListenAndDispatch(h, 10, &e), RFC_COMMUNICATION_FAILURE);
  gateway.join();
  // The expected text implies a default cap of 536870912 bytes.
  const std::string limit = "frame of 536870913 bytes exceeds the cap of 536870912 bytes";
  EXPECT_EQ(U8(e.message), "Connection to the partner broken: " + limit);
  EXPECT_EQ(refusal, "Request refused: " + limit);
  EXPECT_TRUE(closed_after);
}

TEST_F(RfcSession, RegistrationsAreCountedPerProgramIdAndCanBeRefused) {
  RFC_CONNECTION_HANDLE a = Register("TWICE");
  RFC_CONNECTION_HANDLE b = Register("TWICE");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(sim_->WaitForRegistrations("TWICE", 2, 5000));
  RfcCloseConnection(a, nullptr);
  EXPECT_TRUE(sim_->WaitForRegistrations("TWICE", 1, 5000));
  EXPECT_EQ(sim_->Registrations(), (std::map<std::string, int>{{"TWICE", 1}}));
  // An empty refusal text still yields the library's own message, checked below.
  sim_->SetSwitches(Refuse(&sapsim::Switches::refuse_registration, ""));
  Params p{{"program_id", "TWICE"}, {"gwhost", "127.0.0.1"}, {"gwserv", port_}};
  RFC_ERROR_INFO e;
  // A refused registration returns null and sets the code and message checked next.
  EXPECT_EQ(RfcRegisterServer(p.data(), p.size(), &e), nullptr);
  EXPECT_EQ(e.code, RFC_COMMUNICATION_FAILURE);
  EXPECT_EQ(U8(e.message), "Registration of program ID TWICE refused by the gateway");
  RFC_ATTRIBUTES attributes;
  // The earlier refusal leaves the registration already made intact.
  ASSERT_EQ(RfcGetConnectionAttributes(b, &attributes, &e), RFC_OK);
  EXPECT_EQ(U8(attributes.sysId), "SIM");
  EXPECT_EQ(U8(attributes.progName), "TWICE");
  RfcCloseConnection(b, nullptr);
}

// Fills one control row and one data row, the data value with characters outside ASCII.
RFC_FUNCTION_HANDLE FilledFunction(RFC_FUNCTION_DESC_HANDLE desc, const std::string& sdata) {
  RFC_ERROR_INFO e;
  // The caller owns the returned function and must destroy it. String lengths are passed in UTF-16
  // units.
  RFC_FUNCTION_HANDLE f = RfcCreateFunction(desc, &e);
  RFC_TABLE_HANDLE control, data;
  EXPECT_EQ(RfcGetTable(f, u"IDOC_CONTROL_REC_40", &control, &e), RFC_OK);
  EXPECT_EQ(RfcGetTable(f, u"IDOC_DATA_REC_40", &data, &e), RFC_OK);
  RfcAppendNewRow(control, &e);
  EXPECT_EQ(RfcSetString(control, u"TABNAM", u"EDI_DC40", 8, &e), RFC_OK);
  EXPECT_EQ(RfcSetString(control, u"DOCNUM", u"0000000000000001", 16, &e), RFC_OK);
  RfcAppendNewRow(data, &e);
  EXPECT_EQ(RfcSetString(data, u"SEGNAM", u"E1EDK01", 7, &e), RFC_OK);
  EXPECT_EQ(RfcSetString(data, u"DOCNUM", u"0000000000000001", 16, &e), RFC_OK);
  const std::u16string value = U16(sdata);
  EXPECT_EQ(RfcSetString(data, u"SDATA", value.data(), static_cast<unsigned>(value.size()), &e),
            RFC_OK);
  return f;
}

TEST_F(RfcSession, ClientTransactionIsStoredOncePerTid) {
  // Logs on through an application server, through the gateway, and through a message server with
  // the port as sysid; each must succeed.
  for (const Params& p : {Logon(),
                          Params{{"gwhost", "127.0.0.1"},
                                 {"gwserv", port_},
                                 {"client", "001"},
                                 {"user", "tester"},
                                 {"passwd", "secret"},
                                 {"lang", "EN"}},
                          Params{{"mshost", "localhost"},
                                 {"sysid", port_},
                                 {"group", "PUBLIC"},
                                 {"client", "001"},
                                 {"user", "tester"},
                                 {"passwd", "secret"},
                                 {"lang", "EN"}}}) {
    RFC_ERROR_INFO e;
    RFC_CONNECTION_HANDLE c = RfcOpenConnection(p.data(), p.size(), &e);
    ASSERT_NE(c, nullptr) << U8(e.message);
    RfcCloseConnection(c, nullptr);
  }
  Params p = Logon();
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE c = RfcOpenConnection(p.data(), p.size(), &e);
  ASSERT_NE(c, nullptr);
  RFC_ATTRIBUTES a;
  ASSERT_EQ(RfcGetConnectionAttributes(c, &a, &e), RFC_OK);
  EXPECT_EQ(U8(a.sysId), "SIM");
  EXPECT_EQ(U8(a.client), "001");
  EXPECT_EQ(U8(a.user), "TESTER");
  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
  ASSERT_NE(desc, nullptr);
  const std::string sdata =
      "Stra\xC3\x9F"
      "e \xE2\x82\xAC 5";
  RFC_FUNCTION_HANDLE f = FilledFunction(desc, sdata);
  RFC_TID tid;
  ASSERT_EQ(RfcGetTransactionID(c, tid, &e), RFC_OK);
  EXPECT_EQ(strlenU16(tid), 24u);
  // Submits and confirms the same TID twice; the simulator must store it once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RFC_TRANSACTION_HANDLE t = RfcCreateTransaction(c, tid, nullptr, &e);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(RfcInvokeInTransaction(t, f, &e), RFC_OK);
    ASSERT_EQ(RfcSubmitTransaction(t, &e), RFC_OK) << U8(e.message);
    EXPECT_EQ(RfcConfirmTransaction(t, &e), RFC_OK);
    EXPECT_EQ(RfcDestroyTransaction(t, &e), RFC_OK);
  }
  EXPECT_EQ(sim_->StoredCount(), 1u);
  std::optional<sapsim::StoredTransaction> stored = sim_->FindStored(U8(tid));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->client, "001");
  EXPECT_EQ(stored->user, "TESTER");
  EXPECT_EQ(stored->language, "EN");
  EXPECT_TRUE(stored->confirmed);
  ASSERT_EQ(stored->calls.size(), 1u);
  EXPECT_EQ(stored->calls[0].function, "IDOC_INBOUND_ASYNCHRONOUS");
  // Index 1 is the data table, the second of the module's tables; the value must come back byte
  // for byte.
  const rfc_wire::Table& data = stored->calls[0].tables.at(1);
  ASSERT_EQ(data.rows.size(), 1u);
  EXPECT_EQ(data.Cell(0, static_cast<std::size_t>(data.ColumnIndex("SDATA"))), sdata);
  EXPECT_EQ(data.Cell(0, static_cast<std::size_t>(data.ColumnIndex("SEGNAM"))), "E1EDK01");
  RfcDestroyFunction(f, nullptr);
  RfcCloseConnection(c, nullptr);
}

// A system that takes frames of at most 4096 bytes says so at logon; a larger call then fails
// before anything is sent, and the connection carries the next call.
TEST_F(RfcSession, ACallOverTheSystemsFrameCapFailsBeforeAnythingIsSent) {
  sapsim::Options options;
  // The simulator announces a 4096-byte frame cap at logon.
  options.frame_cap = 4096;
  sapsim::Simulator small(options);
  ASSERT_TRUE(small.Start().ok());
  const Params p{{"ashost", "127.0.0.1"}, {"sysnr", std::to_string(small.port())},
                 {"client", "001"},       {"user", "tester"},
                 {"passwd", "secret"},    {"lang", "EN"}};
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE c = RfcOpenConnection(p.data(), p.size(), &e);
  ASSERT_NE(c, nullptr) << U8(e.message);
  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
  ASSERT_NE(desc, nullptr);
  // Always destroys the function it is given, so each call needs a fresh one.
  auto submit = [&](RFC_FUNCTION_HANDLE f) {
    RFC_TID tid;
    EXPECT_EQ(RfcGetTransactionID(c, tid, &e), RFC_OK);
    RFC_TRANSACTION_HANDLE t = RfcCreateTransaction(c, tid, nullptr, &e);
    EXPECT_EQ(RfcInvokeInTransaction(t, f, &e), RFC_OK);
    const RFC_RC rc = RfcSubmitTransaction(t, &e);
    RfcDestroyTransaction(t, nullptr);
    RfcDestroyFunction(f, nullptr);
    return rc;
  };
  // Five data rows of a thousand characters each.
  RFC_FUNCTION_HANDLE big = FilledFunction(desc, std::string(1000, 'x'));
  RFC_TABLE_HANDLE data = nullptr;
  ASSERT_EQ(RfcGetTable(big, u"IDOC_DATA_REC_40", &data, &e), RFC_OK);
  const std::u16string sdata(1000, u'y');
  for (int i = 0; i < 4; ++i) {
    RfcAppendNewRow(data, &e);
    ASSERT_EQ(RfcSetString(data, u"SDATA", sdata.data(), 1000, &e), RFC_OK);
  }
  // One row plus four more, of 1000 characters each, cannot fit in 4096 bytes.
  EXPECT_EQ(submit(big), RFC_COMMUNICATION_FAILURE);
  const std::string message = U8(e.message);
  EXPECT_EQ(message.rfind("Call not sent: frame of ", 0), 0u) << message;
  EXPECT_NE(message.find(" bytes exceeds the limit of 4096 bytes"), std::string::npos) << message;
  EXPECT_EQ(small.StoredCount(), 0u);
  // The connection still carries a small call after the refused one.
  EXPECT_EQ(submit(FilledFunction(desc, "x")), RFC_OK) << U8(e.message);
  EXPECT_EQ(small.StoredCount(), 1u);
  RfcCloseConnection(c, nullptr);
}

TEST_F(RfcSession, RefusalsAndDroppedConnectionsReachTheClient) {
  struct Case {
    const char* what;
    std::function<void(sapsim::Simulator*)> arm;
    const char* failing_step;  // "logon", "tid", "submit"
    RFC_RC rc;
    const char* message;  // empty: not compared
    std::size_t stored;
  };
  const std::vector<Case> cases = {
      {"wrong password", [](sapsim::Simulator*) {}, "logon", RFC_LOGON_FAILURE,
       "Name or password is incorrect (repeat logon)", 0},
      {"logon refused",
       [](sapsim::Simulator* s) { s->SetSwitches(Refuse(&sapsim::Switches::refuse_logon, "")); },
       "logon", RFC_LOGON_FAILURE, "Name or password is incorrect (repeat logon)", 0},
      {"TID refused",
       [](sapsim::Simulator* s) {
         s->SetSwitches(Refuse(&sapsim::Switches::refuse_tid, "No TIDs today"));
       },
       "tid", RFC_ABAP_RUNTIME_FAILURE, "No TIDs today", 0},
      {"submit refused",
       [](sapsim::Simulator* s) {
         s->SetSwitches(Refuse(&sapsim::Switches::refuse_submit, "Update task stopped"));
       },
       "submit", RFC_ABAP_RUNTIME_FAILURE, "Update task stopped", 0},
      {"dropped in the middle of the frame",
       [](sapsim::Simulator* s) { s->SetSubmitFault(sapsim::SubmitFault::kDropInFrame); }, "submit",
       RFC_COMMUNICATION_FAILURE, "", 0},
      {"half an answer",
       [](sapsim::Simulator* s) { s->SetSubmitFault(sapsim::SubmitFault::kHalfAnswer); }, "submit",
       RFC_COMMUNICATION_FAILURE, "", 0},
      {"dropped before the answer",
       [](sapsim::Simulator* s) { s->SetSubmitFault(sapsim::SubmitFault::kDropBeforeAnswer); },
       "submit", RFC_COMMUNICATION_FAILURE, "", 1},
  };
  // Dropped in the middle of a frame: large enough that the sender is still writing when the
  // system resets the connection.
  const std::string big(1000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs SetUp again per case for a fresh simulator; the old one is destroyed when sim_ is
    // replaced.
    SetUp();
    c.arm(sim_.get());
    Params p = Logon(std::string(c.what) == "wrong password" ? "guess" : "secret");
    RFC_ERROR_INFO e;
    RFC_CONNECTION_HANDLE conn = RfcOpenConnection(p.data(), p.size(), &e);
    auto check = [&](RFC_RC rc) {
      EXPECT_EQ(rc, c.rc);
      EXPECT_EQ(e.code, c.rc);
      if (*c.message != '\0') {
        EXPECT_EQ(U8(e.message), c.message);
      }
      // No error text may echo either password tried.
      EXPECT_EQ(U8(e.message).find("secret"), std::string::npos);
      EXPECT_EQ(U8(e.message).find("guess"), std::string::npos);
    };
    if (std::string(c.failing_step) == "logon") {
      EXPECT_EQ(conn, nullptr);
      check(e.code);
      continue;
    }
    ASSERT_NE(conn, nullptr);
    RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(conn, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
    RFC_TID tid;
    RFC_RC rc = RfcGetTransactionID(conn, tid, &e);
    if (std::string(c.failing_step) == "tid") {
      check(rc);
      RfcCloseConnection(conn, nullptr);
      continue;
    }
    ASSERT_EQ(rc, RFC_OK);
    RFC_FUNCTION_HANDLE f = FilledFunction(desc, "x");
    RFC_TABLE_HANDLE data;
    RfcGetTable(f, u"IDOC_DATA_REC_40", &data, &e);
    const bool in_frame = std::string(c.what) == "dropped in the middle of the frame";
    // Only the in-frame case adds 6000 rows of 1000 characters, so the frame is still being
    // written when the connection drops.
    for (int i = 0; i < (in_frame ? 6000 : 0); ++i) {
      RfcAppendNewRow(data, &e);
      RfcSetString(data, u"SDATA", U16(big).c_str(), 1000, &e);
    }
    RFC_TRANSACTION_HANDLE t = RfcCreateTransaction(conn, tid, nullptr, &e);
    ASSERT_EQ(RfcInvokeInTransaction(t, f, &e), RFC_OK);
    check(RfcSubmitTransaction(t, &e));
    EXPECT_EQ(RfcDestroyTransaction(t, nullptr), RFC_OK);
    EXPECT_EQ(sim_->StoredCount(), c.stored);
    // The call was stored before the drop, so a resubmission under the same TID is answered OK
    // without storing it twice.
    if (c.stored == 1) {
      // The transaction ran before the connection dropped: sent again under its TID it is
      // answered but not executed twice.
      RFC_CONNECTION_HANDLE again = RfcOpenConnection(p.data(), p.size(), &e);
      t = RfcCreateTransaction(again, tid, nullptr, &e);
      RfcInvokeInTransaction(t, f, &e);
      EXPECT_EQ(RfcSubmitTransaction(t, &e), RFC_OK);
      EXPECT_EQ(sim_->StoredCount(), 1u);
      RfcDestroyTransaction(t, nullptr);
      RfcCloseConnection(again, nullptr);
    }
    RfcDestroyFunction(f, nullptr);
    RfcCloseConnection(conn, nullptr);
  }
}

TEST_F(RfcSession, UnknownModulesAndModulesWithoutTheTables) {
  sim_->AddFunction({"Z_NO_IDOC_TABLES", {}});
  Params p = Logon();
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE c = RfcOpenConnection(p.data(), p.size(), &e);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(RfcGetFunctionDesc(c, u"Z_UNKNOWN", &e), nullptr);
  // An unknown module is reported as an exception with key FU_NOT_FOUND, not as a null-handle
  // error.
  EXPECT_EQ(e.code, RFC_ABAP_EXCEPTION);
  EXPECT_EQ(U8(e.key), "FU_NOT_FOUND");
  EXPECT_EQ(RfcCreateFunction(nullptr, &e), nullptr);
  EXPECT_EQ(e.code, RFC_INVALID_PARAMETER);
  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"Z_NO_IDOC_TABLES", &e);
  ASSERT_NE(desc, nullptr);
  RfcCloseConnection(c, nullptr);
  // The description outlives the connection.
  RFC_FUNCTION_HANDLE f = RfcCreateFunction(desc, &e);
  ASSERT_NE(f, nullptr);
  RFC_TABLE_HANDLE t = nullptr;
  // Asking for a table the module lacks is an invalid parameter.
  EXPECT_EQ(RfcGetTable(f, u"IDOC_CONTROL_REC_40", &t, &e), RFC_INVALID_PARAMETER);
  EXPECT_EQ(RfcDestroyFunction(f, &e), RFC_OK);
  EXPECT_EQ(RfcDestroyTransaction(nullptr, &e), RFC_INVALID_HANDLE);
}

TEST_F(RfcSession, TablesKeepTheirRowsAndColumnsHonest) {
  Params p = Logon();
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE c = RfcOpenConnection(p.data(), p.size(), &e);
  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
  RfcCloseConnection(c, nullptr);
  RFC_FUNCTION_HANDLE f = RfcCreateFunction(desc, &e);
  RFC_TABLE_HANDLE t;
  ASSERT_EQ(RfcGetTable(f, u"IDOC_CONTROL_REC_40", &t, &e), RFC_OK);
  EXPECT_EQ(RfcMoveToFirstRow(t, &e), RFC_TABLE_MOVE_EOF) << "empty table";
  // A new function's table has no current row, so setting a field before any append fails.
  EXPECT_EQ(RfcSetString(t, u"MANDT", u"100", 3, &e), RFC_ILLEGAL_STATE) << "no current row";
  ASSERT_NE(RfcAppendNewRow(t, &e), nullptr);
  EXPECT_EQ(RfcSetString(t, u"MANDT", u"100", 3, &e), RFC_OK);
  EXPECT_EQ(e.code, RFC_OK) << "reset on entry";
  // A value longer than the field is refused, and the field keeps its earlier value.
  EXPECT_EQ(RfcSetString(t, u"MANDT", u"1000", 4, &e), RFC_CONVERSION_FAILURE);
  EXPECT_EQ(U8(e.message), "Value of 4 characters does not fit field MANDT of 3 characters");
  EXPECT_EQ(RfcSetString(t, u"NOSUCH", u"1", 1, &e), RFC_INVALID_PARAMETER);
  const SAP_UC lone[] = {u'a', 0xD800};
  // A lone high surrogate cannot be converted and is refused.
  EXPECT_EQ(RfcSetString(t, u"MESTYP", lone, 2, &e), RFC_CONVERSION_FAILURE);
  ASSERT_NE(RfcAppendNewRow(t, &e), nullptr);
  EXPECT_EQ(RfcSetString(t, u"MANDT", u"\u00E9\u00E9", 2, &e), RFC_OK);
  unsigned rows = 0;
  EXPECT_EQ(RfcGetRowCount(t, &rows, &e), RFC_OK);
  EXPECT_EQ(rows, 2u);
  ASSERT_EQ(RfcMoveToFirstRow(t, &e), RFC_OK);
  SAP_UC buffer[4];
  unsigned length = 0;
  EXPECT_EQ(RfcGetString(t, u"MANDT", buffer, 4, &length, &e), RFC_OK);
  EXPECT_EQ(std::u16string(buffer), u"100") << "the longer value left the field as it was";
  EXPECT_EQ(RfcGetString(t, u"MESTYP", buffer, 4, &length, &e), RFC_OK);
  EXPECT_EQ(length, 0u) << "a field never set is empty";
  // Three units do not fit with the terminator in a buffer of 3; length still reports 3.
  EXPECT_EQ(RfcGetString(t, u"MANDT", buffer, 3, &length, &e), RFC_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 3u);
  ASSERT_EQ(RfcMoveToNextRow(t, &e), RFC_OK);
  EXPECT_EQ(RfcGetString(t, u"MANDT", buffer, 4, &length, &e), RFC_OK);
  EXPECT_EQ(std::u16string(buffer), u"\u00E9\u00E9");
  EXPECT_EQ(RfcMoveToNextRow(t, &e), RFC_TABLE_MOVE_EOF);
  // Moving past the last row fails, but the cursor stays on the last row.
  EXPECT_EQ(RfcGetString(t, u"MANDT", buffer, 4, &length, &e), RFC_OK) << "stays on the last row";
  RfcDestroyFunction(f, nullptr);
}

}  // namespace
