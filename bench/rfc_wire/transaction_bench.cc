// One large transaction of release-4 IDoc rows from a client to the simulator, against sending
// the same bytes over a loopback socket to a process that keeps them. Both receivers are child
// processes, so each end's peak memory is its own; each side counts its best of three rounds.
//
//   bench_rfc_transaction [--quick]
// Goal (full size, 100 MB): time ratio at most 3, and each end's peak memory at most 3 times
// the payload.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "idoc_server/idoc_records.h"
#include "platform/nwrfc/nwrfc.h"
#include "platform/rfc_wire/bytes.h"
#include "platform/rfc_wire/socket_io.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident memory of a process, in bytes (VmHWM).
std::size_t PeakBytes(pid_t pid) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status")
                            : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Child Spawn(std::vector<std::string> args) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  c.out = ::fdopen(fds[0], "r");
  return c;
}

std::string ReadLine(FILE* in) {
  char buffer[256] = {};
  if (std::fgets(buffer, sizeof buffer, in) == nullptr) return {};
  return buffer;
}

void Stop(Child& c) {
  ::kill(c.pid, SIGTERM);
  ::waitpid(c.pid, nullptr, 0);
  std::fclose(c.out);
}

// The payload: IDocs of one control record and nine data records, as file lines.
struct Payload {
  std::size_t idocs;
  static constexpr int kDataPerIdoc = 9;
  std::string Control(std::size_t i) const {
    char docnum[17];
    std::snprintf(docnum, sizeof docnum, "%016zu", i + 1);
    std::string line = "EDI_DC40  100" + std::string(docnum) + "740 30  ORDERS05";
    line.resize(kEdiDc40Width, ' ');
    return line;
  }
  std::string Data(std::size_t i, int k) const {
    char docnum[17];
    std::snprintf(docnum, sizeof docnum, "%016zu", i + 1);
    std::string line = "E1EDP01";
    line.resize(30, ' ');
    line += "100" + std::string(docnum) + "00000" + std::to_string(k + 1) + "000000" + "02";
    while (line.size() < kEdiDd40Width) line += "POSITION " + std::to_string(k) + " ";
    line.resize(kEdiDd40Width);
    return line;
  }
  std::size_t Bytes() const {
    return idocs * (kEdiDc40Width + 2 + kDataPerIdoc * (kEdiDd40Width + 2));
  }
};

// Fills a row field by field from a line, as the sending client does.
void FillRow(RFC_TABLE_HANDLE table, const IdocFieldDef* fields, const std::string& line) {
  RFC_ERROR_INFO e;
  RfcAppendNewRow(table, &e);
  std::u16string value;
  std::size_t at = 0;
  for (const IdocFieldDef* f = fields; f->name[0] != '\0'; ++f) {
    const std::string name(f->name);
    const std::u16string name16(name.begin(), name.end());
    const std::string field = line.substr(at, static_cast<std::size_t>(f->length));
    value.assign(field.begin(), field.end());
    if (RfcSetString(table, name16.c_str(), value.c_str(), static_cast<unsigned>(value.size()),
                     &e) != RFC_OK) {
      std::fprintf(stderr, "RfcSetString %s failed\n", name.c_str());
      std::exit(1);
    }
    at += static_cast<std::size_t>(f->length);
  }
}

// The sink: takes one connection, reads an 8-byte size and that many bytes into memory, answers
// one byte, and prints its peak memory.
int Sink() {
  rfc_wire::UniqueFd listener, peer;
  std::uint16_t port = 0;
  if (!rfc_wire::ListenLoopback(0, &listener, &port).ok()) return 1;
  std::printf("%u\n", port);
  std::fflush(stdout);
  peer = rfc_wire::UniqueFd(::accept(listener.get(), nullptr, nullptr));
  std::uint64_t size = 0;
  if (!rfc_wire::ReadExactly(peer.get(), reinterpret_cast<char*>(&size), 8, 60000).ok()) return 1;
  // Kept in memory allocated as the simulator allocates a frame, so that both sides pay the
  // same for fresh pages.
  const rfc_wire::Bytes data = rfc_wire::AllocateBytes(size);
  if (!rfc_wire::ReadExactly(peer.get(), data.get(), size, 60000).ok()) return 1;
  if (!rfc_wire::SendPieces(peer.get(), {std::string_view("k", 1)}, 60000).ok()) return 1;
  std::printf("%zu\n", PeakBytes(0));
  std::fflush(stdout);
  char end;
  (void)::read(peer.get(), &end, 1);  // until the client has read the peak
  return 0;
}

struct Measure {
  double seconds = 0;
  std::size_t peak_bytes = 0;  // the receiving process's
};

// One transaction of the whole payload through the stand-in to a simulator of its own; the
// tables are filled before the clock starts. `client_peak` receives this process's peak.
Measure SendTransaction(const Payload& payload, std::size_t* client_peak) {
  Child sim = Spawn({SAPSIM_BINARY, "serve", "--port", "0"});
  const std::string first = ReadLine(sim.out);
  const std::string port = first.substr(first.rfind(':') + 1, first.size() - first.rfind(':') - 2);
  const std::u16string port16(port.begin(), port.end());
  const RFC_CONNECTION_PARAMETER logon[] = {{u"ashost", u"127.0.0.1"}, {u"sysnr", port16.c_str()},
                                            {u"client", u"001"},       {u"user", u"BENCH"},
                                            {u"passwd", u"x"},         {u"lang", u"EN"}};
  RFC_ERROR_INFO e;
  RFC_CONNECTION_HANDLE c = RfcOpenConnection(logon, 6, &e);
  if (c == nullptr) std::exit(1);
  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
  RFC_FUNCTION_HANDLE f = RfcCreateFunction(desc, &e);
  RFC_TABLE_HANDLE control, data;
  RfcGetTable(f, u"IDOC_CONTROL_REC_40", &control, &e);
  RfcGetTable(f, u"IDOC_DATA_REC_40", &data, &e);
  for (std::size_t i = 0; i < payload.idocs; ++i) {
    FillRow(control, EdiDc40Fields, payload.Control(i));
    for (int k = 0; k < Payload::kDataPerIdoc; ++k)
      FillRow(data, EdiDd40Fields, payload.Data(i, k));
  }
  const auto start = Clock::now();
  RFC_TID tid;
  RFC_RC rc = RfcGetTransactionID(c, tid, &e);
  RFC_TRANSACTION_HANDLE t = RfcCreateTransaction(c, tid, nullptr, &e);
  if (rc == RFC_OK) rc = RfcInvokeInTransaction(t, f, &e);
  if (rc == RFC_OK) rc = RfcSubmitTransaction(t, &e);
  if (rc == RFC_OK) rc = RfcConfirmTransaction(t, &e);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != RFC_OK) {
    std::fprintf(stderr, "transaction failed: %s\n", nwrfc::U16ToUtf8Lossy(e.message).c_str());
    std::exit(1);
  }
  RfcDestroyTransaction(t, nullptr);
  *client_peak = std::max(*client_peak, PeakBytes(0));
  m.peak_bytes = PeakBytes(sim.pid);
  RfcDestroyFunction(f, nullptr);
  RfcCloseConnection(c, nullptr);
  Stop(sim);
  return m;
}

// The same bytes, as file lines, over a plain loopback socket to a sink of its own.
Measure SendRaw(const std::string& bytes) {
  Child sink = Spawn({"/proc/self/exe", "--sink"});
  const int sink_port = std::stoi(ReadLine(sink.out));
  rfc_wire::UniqueFd fd;
  if (!rfc_wire::ConnectWithTimeout("127.0.0.1", static_cast<std::uint16_t>(sink_port), 10000, &fd)
           .ok()) {
    std::exit(1);
  }
  const auto start = Clock::now();
  const std::uint64_t size = bytes.size();
  (void)rfc_wire::SendPieces(
      fd.get(), {std::string_view(reinterpret_cast<const char*>(&size), 8), bytes}, 60000);
  char ack;
  if (!rfc_wire::ReadExactly(fd.get(), &ack, 1, 60000).ok()) std::exit(1);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.peak_bytes = std::stoull(ReadLine(sink.out));
  fd.Reset();
  ::waitpid(sink.pid, nullptr, 0);
  std::fclose(sink.out);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--sink") == 0) return Sink();
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::size_t target = quick ? (4u << 20) : (100u << 20);
  Payload payload{target / (kEdiDc40Width + 2 + Payload::kDataPerIdoc * (kEdiDd40Width + 2))};
  const double mb = static_cast<double>(payload.Bytes()) / 1e6;
  // The best of a few rounds on each side: a first touch of memory the system has just given
  // back can cost more than the copy itself. The transactions go first, so that this process's
  // peak is the client's and not that of the baseline's copy of the bytes.
  constexpr int kRounds = 3;
  Measure rfc{1e9, 0}, raw{1e9, 0};
  std::size_t client_peak = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Measure r = SendTransaction(payload, &client_peak);
    rfc.seconds = std::min(rfc.seconds, r.seconds);
    rfc.peak_bytes = std::max(rfc.peak_bytes, r.peak_bytes);
  }
  std::string bytes;
  bytes.reserve(payload.Bytes());
  for (std::size_t i = 0; i < payload.idocs; ++i) {
    bytes += payload.Control(i) + "\r\n";
    for (int k = 0; k < Payload::kDataPerIdoc; ++k) bytes += payload.Data(i, k) + "\r\n";
  }
  for (int round = 0; round < kRounds; ++round) {
    const Measure b = SendRaw(bytes);
    raw.seconds = std::min(raw.seconds, b.seconds);
    raw.peak_bytes = std::max(raw.peak_bytes, b.peak_bytes);
  }

  const double ratio = rfc.seconds / raw.seconds;
  const double payload_bytes = static_cast<double>(payload.Bytes());
  const double client_x = static_cast<double>(client_peak) / payload_bytes;
  const double sim_x = static_cast<double>(rfc.peak_bytes) / payload_bytes;
  std::printf("payload: %.1f MB in %zu IDocs (%zu rows)\n", mb, payload.idocs,
              payload.idocs * (1 + Payload::kDataPerIdoc));
  std::printf("baseline, raw loopback send: %.3f s; sink peak memory %.1f MB (best of %d)\n",
              raw.seconds, static_cast<double>(raw.peak_bytes) / 1e6, kRounds);
  std::printf("RFC transaction to the simulator: %.3f s (best of %d)\n", rfc.seconds, kRounds);
  std::printf("ratio: %.2f (goal: at most 3)\n", ratio);
  std::printf(
      "peak memory: client %.1f MB (%.2f x payload), simulator %.1f MB (%.2f x payload);"
      " goal: at most 3 x payload\n",
      static_cast<double>(client_peak) / 1e6, client_x, static_cast<double>(rfc.peak_bytes) / 1e6,
      sim_x);
  if (quick) return 0;
  const bool met = ratio <= 3.0 && client_x <= 3.0 && sim_x <= 3.0;
  std::printf("%s\n", met ? "goal met" : "GOAL MISSED");
  return met ? 0 : 1;
}
