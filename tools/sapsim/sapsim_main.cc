// sapsim: runs the SAP system simulator on a loopback port, and drives a running one.
//   sapsim serve --port N [--store DIR] [--user U --password P --client C] [--sysid SID]
//                [--fail logon|tid|call|drop [--fail-code N]]
//   sapsim push --port N --program-id ID --file F [--function NAME] [--tid T] [--times K]
//   sapsim status --port N
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/rfc_wire/channel.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"
#include "tools/sapsim/idoc_tables.h"
#include "tools/sapsim/simulator.h"

namespace {

namespace f = rfc_wire::field;

constexpr char kUsage[] =
    "usage: sapsim serve --port N [--store DIR] [--user U --password P --client C] [--sysid SID]\n"
    "                    [--fail logon|tid|call|drop [--fail-code N]]\n"
    "       sapsim push --port N --program-id ID --file F"
    " [--function IDOC_INBOUND_ASYNCHRONOUS|INBOUND_IDOC_PROCESS] [--tid T] [--times K]\n"
    "       sapsim status --port N\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "sapsim: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Options of the form --name value; the value's argv entry is kept so it can be wiped.
struct Arguments {
  std::map<std::string, std::pair<std::string, char*>> values;
  std::string problem;
};

Arguments Parse(int argc, char** argv, std::initializer_list<std::string_view> known) {
  Arguments out;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      out.problem = "unknown argument " + std::string(name);
      return out;
    }
    if (i + 1 >= argc) {
      out.problem = std::string(name) + " needs a value";
      return out;
    }
    out.values[std::string(name.substr(2))] = {argv[i + 1], argv[i + 1]};
  }
  return out;
}

std::string Value(const Arguments& a, const std::string& name) {
  auto it = a.values.find(name);
  return it == a.values.end() ? std::string() : it->second.first;
}

bool Number(const std::string& text, unsigned max, unsigned* out) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return false;
  }
  *out = value;
  return true;
}

// The failure switch of --fail and --fail-code: "logon", "tid" or "call" refuses every such step
// (with the wire error code N when given), "drop" cuts the connection in the middle of the next
// call. False when the words do not fit together.
bool SetFailure(const std::string& step, const std::string& code_text, sapsim::Switches* switches,
                sapsim::SubmitFault* fault) {
  unsigned code = 0;
  const bool has_code = !code_text.empty();
  if (has_code && (!Number(code_text, 1000, &code) || code == 0)) return false;
  rfc_wire::WireError error;
  error.code = code;
  error.group = rfc_wire::kGroupAbapRuntime;
  error.message = "Failed on purpose (code " + code_text + ")";
  if (step == "logon") {
    if (has_code) {
      switches->logon_error = error;
    } else {
      switches->refuse_logon = "";
    }
  } else if (step == "tid") {
    if (has_code) {
      switches->tid_error = error;
    } else {
      switches->refuse_tid = "";
    }
  } else if (step == "call") {
    if (has_code) {
      switches->submit_error = error;
    } else {
      switches->refuse_submit = "";
    }
  } else if (step == "drop" && !has_code) {
    *fault = sapsim::SubmitFault::kDropInFrame;
  } else {
    return false;
  }
  return true;
}

int Serve(int argc, char** argv) {
  Arguments a = Parse(argc, argv,
                      {"--port", "--store", "--user", "--password", "--client", "--sysid", "--fail",
                       "--fail-code"});
  if (!a.problem.empty()) return Usage(a.problem);
  sapsim::Switches switches;
  sapsim::SubmitFault fault = sapsim::SubmitFault::kNone;
  if ((a.values.count("fail") || a.values.count("fail-code")) &&
      !SetFailure(Value(a, "fail"), Value(a, "fail-code"), &switches, &fault)) {
    return Usage(
        "--fail takes logon, tid, call or drop; --fail-code a wire error code, not with drop");
  }
  unsigned port = 0;
  if (!Number(Value(a, "port"), 65535, &port))
    return Usage("--port takes a number from 0 to 65535");
  sapsim::Options options;
  options.port = static_cast<std::uint16_t>(port);
  options.store_dir = Value(a, "store");
  if (a.values.count("sysid")) options.sysid = Value(a, "sysid");
  const bool any_user =
      a.values.count("user") || a.values.count("password") || a.values.count("client");
  if (any_user) {
    if (Value(a, "user").empty() || !a.values.count("password") || Value(a, "client").empty()) {
      return Usage("--user, --password and --client go together");
    }
    options.users.push_back({Value(a, "client"), Value(a, "user"), Value(a, "password")});
    // Keep the password out of the process list.
    char* shown = a.values["password"].second;
    std::memset(shown, '*', std::strlen(shown));
  }
  options.log = [](const std::string& line) { std::fprintf(stderr, "sapsim: %s\n", line.c_str()); };

  // The signals are taken by sigwait below; every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sapsim::Simulator simulator(std::move(options));
  simulator.SetSwitches(switches);
  simulator.SetSubmitFault(fault);
  rfc_wire::Status s = simulator.Start();
  if (!s.ok()) {
    std::fprintf(stderr, "sapsim: %s\n", s.message().c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(simulator.port()));
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  simulator.Stop();
  return 0;
}

// How long `status` waits for its answer, and `push` before and after its deliveries; a push
// also waits as long as each delivery may take the simulator (a registration to come free and
// the server's answer).
constexpr int kStatusAnswerMs = 10000;
constexpr std::int64_t kPushAnswerMs = 30000;
constexpr std::int64_t kPushAnswerPerDeliveryMs = 200000;

// Sends one control request to a running simulator and reads its answer, waiting for it at
// most `answer_timeout_ms`.
bool AskSimulator(unsigned port, const rfc_wire::Message& request, int answer_timeout_ms,
                  rfc_wire::Message* answer) {
  rfc_wire::UniqueFd fd;
  rfc_wire::Status s =
      rfc_wire::ConnectWithTimeout("127.0.0.1", static_cast<std::uint16_t>(port), 10000, &fd);
  rfc_wire::ExchangeLimits limits;
  limits.answer_timeout_ms = answer_timeout_ms;
  if (s.ok()) s = rfc_wire::Exchange(fd.get(), request, {}, limits, answer);
  if (s.code() == rfc_wire::StatusCode::kTimeout) {
    std::fprintf(stderr, "sapsim: no answer from the simulator on port %u: %s\n", port,
                 s.message().c_str());
    return false;
  }
  if (!s.ok()) {
    std::fprintf(stderr, "sapsim: %s\n", s.message().c_str());
    return false;
  }
  if (answer->kind == rfc_wire::kError) {
    std::fprintf(stderr, "sapsim: %s\n", rfc_wire::ReadError(*answer).message.c_str());
    return false;
  }
  return true;
}

// A message as one line: line ends at its end dropped (a server's message may close with one),
// any inside turned into blanks.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

int Push(int argc, char** argv) {
  Arguments a =
      Parse(argc, argv, {"--port", "--program-id", "--file", "--function", "--tid", "--times"});
  if (!a.problem.empty()) return Usage(a.problem);
  unsigned port = 0, times = 1;
  if (!Number(Value(a, "port"), 65535, &port) || port == 0) {
    return Usage("--port takes the simulator's port");
  }
  if (a.values.count("times") && (!Number(Value(a, "times"), 100000, &times) || times == 0)) {
    return Usage("--times takes a number from 1 to 100000");
  }
  if (Value(a, "program-id").empty() || Value(a, "file").empty()) {
    return Usage("--program-id and --file are needed");
  }
  const std::string function =
      a.values.count("function") ? Value(a, "function") : sapsim::kIdocInboundAsynchronous;
  sapsim::FunctionDescription desc;
  if (function == sapsim::kIdocInboundAsynchronous) {
    desc = sapsim::IdocInboundAsynchronous();
  } else if (function == sapsim::kInboundIdocProcess) {
    desc = sapsim::InboundIdocProcess();
  } else {
    return Usage("--function takes IDOC_INBOUND_ASYNCHRONOUS or INBOUND_IDOC_PROCESS");
  }
  const std::string tid = Value(a, "tid");
  if (a.values.count("tid") && !rfc_wire::IsValidTid(tid)) {
    return Usage("--tid takes 24 letters or digits");
  }
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kPush;
  rfc_wire::Status s = sapsim::ReadIdocFile(Value(a, "file"), desc, &request.tables);
  if (!s.ok()) {
    std::fprintf(stderr, "sapsim: %s\n", s.message().c_str());
    return 1;
  }
  request.Set(f::kProgramId, Value(a, "program-id"));
  request.Set(f::kFunction, function);
  request.Set(f::kTimes, std::to_string(times));
  if (!tid.empty()) request.Set(f::kTid, tid);
  const std::int64_t answer_ms = kPushAnswerMs + kPushAnswerPerDeliveryMs * times;
  if (!AskSimulator(port, request, static_cast<int>(std::min<std::int64_t>(answer_ms, INT_MAX)),
                    &answer)) {
    return 1;
  }
  const rfc_wire::Table* t = answer.FindTable(rfc_wire::kDeliveriesTable);
  if (t == nullptr || t->rows.empty()) {
    std::fprintf(stderr, "sapsim: the simulator reported no delivery\n");
    return 1;
  }
  int status = 0;
  for (std::size_t r = 0; r < t->rows.size(); ++r) {
    const std::string tid_text(t->Cell(r, 0)), outcome(t->Cell(r, 1));
    const std::string message = OneLine(std::string(t->Cell(r, 2)));
    if (outcome == rfc_wire::kOutcomeExecuted || outcome == rfc_wire::kOutcomeAlreadyExecuted) {
      std::printf("%s %s\n", outcome.c_str(), tid_text.c_str());
    } else {
      std::printf("failed %s: %s\n", tid_text.c_str(), message.c_str());
      status = 1;
    }
  }
  return status;
}

int Status(int argc, char** argv) {
  Arguments a = Parse(argc, argv, {"--port"});
  if (!a.problem.empty()) return Usage(a.problem);
  unsigned port = 0;
  if (!Number(Value(a, "port"), 65535, &port) || port == 0) {
    return Usage("--port takes the simulator's port");
  }
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kStatus;
  if (!AskSimulator(port, request, kStatusAnswerMs, &answer)) return 1;
  if (const rfc_wire::Table* t = answer.FindTable(rfc_wire::kRegistrationsTable)) {
    for (std::size_t r = 0; r < t->rows.size(); ++r) {
      std::printf("registered program ID %s: %s\n", std::string(t->Cell(r, 0)).c_str(),
                  std::string(t->Cell(r, 1)).c_str());
    }
  }
  std::printf("stored transactions: %s\n", std::string(answer.GetOr(f::kStored, "0")).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("a command is needed");
  const std::string_view command = argv[1];
  if (command == "serve") return Serve(argc, argv);
  if (command == "push") return Push(argc, argv);
  if (command == "status") return Status(argc, argv);
  return Usage("unknown command " + std::string(command));
}
