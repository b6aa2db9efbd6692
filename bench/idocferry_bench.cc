// idocferry sending one large IDoc file to the simulator (the sapsim command), against the bare
// cost of moving the same bytes: reading the file and sending it over a loopback socket to a
// process that keeps them. Both are measured in the same run; the client is the real binary.
// Goals: the send takes at most 4 times the baseline, and the client's peak memory is at most
// 3 times the file's size.
//   bench_idocferry           100,000 IDocs, about 100 MB; exits 1 when a goal is missed
//   bench_idocferry --quick   1,000 IDocs; reports only
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "idoc_server/idoc_records.h"
#include "platform/rfc_wire/bytes.h"
#include "platform/rfc_wire/socket_io.h"

extern char** environ;

namespace {

constexpr double kGoalTimeRatio = 4.0;
constexpr double kGoalMemoryRatio = 3.0;
constexpr int kRounds = 3;  // the best of these counts, for both sides

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A release-4 field table's record with the named values, blank-filled.
std::string Record(const IdocFieldDef* table,
                   std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string line;
  for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
    std::string value;
    for (const auto& [name, v] : values) {
      if (std::strcmp(name, f->name) == 0) value = v;
    }
    value.resize(static_cast<std::size_t>(f->length), ' ');
    line += value;
  }
  return line;
}

// Writes `idocs` purchase orders: a full control line and three data lines whose segment data
// ends without trailing blanks, as translators often write them; about 1,000 bytes per IDoc.
std::uint64_t WriteIDocFile(const std::string& path, int idocs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string batch;
  std::uint64_t bytes = 0;
  char number[32];
  for (int n = 1; n <= idocs; ++n) {
    std::snprintf(number, sizeof number, "%016d", 4100000 + n);
    const std::string docnum = number;
    batch += Record(EdiDc40Fields, {{"TABNAM", "EDI_DC40"},
                                    {"MANDT", "800"},
                                    {"DOCNUM", docnum},
                                    {"DOCREL", "740"},
                                    {"STATUS", "30"},
                                    {"DIRECT", "1"},
                                    {"IDOCTYP", "ORDERS05"},
                                    {"MESTYP", "ORDERS"},
                                    {"SNDPOR", "SAPQ01"},
                                    {"SNDPRT", "LS"},
                                    {"SNDPRN", "Q01CLNT800"},
                                    {"RCVPOR", "EDIPORT"},
                                    {"RCVPRT", "LS"},
                                    {"RCVPRN", "EDIGATE"},
                                    {"CREDAT", "20240311"},
                                    {"CRETIM", "093015"}}) +
             "\r\n";
    for (int segment = 1; segment <= 3; ++segment) {
      std::snprintf(number, sizeof number, "%06d", segment);
      std::string line = Record(EdiDd40Fields, {{"SEGNAM", "E2EDP01007"},
                                                {"MANDT", "800"},
                                                {"DOCNUM", docnum},
                                                {"SEGNUM", number},
                                                {"PSGNUM", "000000"},
                                                {"HLEVEL", "02"}});
      line.resize(63);  // up to SDATA
      line += "000010   " + std::to_string(n % 997 + segment) +
              "            PCE Ring binder A4, blue, 80 mm spine, pack of ten        2.35";
      batch += line + "\r\n";
    }
    if (batch.size() > (1u << 20) || n == idocs) {
      out << batch;
      bytes += batch.size();
      batch.clear();
    }
  }
  out.flush();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  return bytes;
}

// The sink of the baseline, run as a child of this program: takes one connection, reads an
// 8-byte size and that many bytes into memory, as the simulator must keep a whole transaction
// before it executes it, and answers one byte.
int Sink() {
  rfc_wire::UniqueFd listener;
  std::uint16_t port = 0;
  if (!rfc_wire::ListenLoopback(0, &listener, &port).ok()) return 1;
  std::printf("%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  const rfc_wire::UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
  std::uint64_t size = 0;
  if (!rfc_wire::ReadExactly(peer.get(), reinterpret_cast<char*>(&size), 8, 60000).ok()) return 1;
  // Kept in memory allocated as the simulator allocates a frame, so that both sides pay the
  // same for fresh pages.
  const rfc_wire::Bytes data = rfc_wire::AllocateBytes(size);
  if (!rfc_wire::ReadExactly(peer.get(), data.get(), size, 60000).ok()) return 1;
  return rfc_wire::SendPieces(peer.get(), {std::string_view("k", 1)}, 60000).ok() ? 0 : 1;
}

// A child started without a shell, its standard output on a pipe for its first line.
struct Child {
  pid_t pid = -1;
  std::FILE* out = nullptr;
  std::string FirstLine() const {
    char line[256] = {};
    return std::fgets(line, sizeof line, out) != nullptr ? line : "";
  }
};

Child Spawn(std::vector<std::string> args) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = ::fdopen(fds[0], "r");
  return child;
}

void StopChild(Child& child) {
  ::kill(child.pid, SIGTERM);
  ::waitpid(child.pid, nullptr, 0);
  std::fclose(child.out);
}

// Baseline: the file read and its bytes sent over a loopback connection to the sink, until the
// sink has them all.
double CopyOverLoopback(const std::string& path, std::uint64_t file_bytes) {
  Child sink = Spawn({"/proc/self/exe", "--sink"});
  const int port = std::atoi(sink.FirstLine().c_str());
  rfc_wire::UniqueFd fd;
  if (!rfc_wire::ConnectWithTimeout("127.0.0.1", static_cast<std::uint16_t>(port), 10000, &fd)
           .ok()) {
    std::fprintf(stderr, "cannot reach the sink\n");
    std::exit(2);
  }
  const auto start = Clock::now();
  std::vector<char> buffer(1 << 20);
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = rfc_wire::SendPieces(
                fd.get(), {std::string_view(reinterpret_cast<const char*>(&file_bytes), 8)}, 60000)
                .ok();
  for (ssize_t n; ok && (n = ::read(file, buffer.data(), buffer.size())) > 0;) {
    ok = rfc_wire::SendPieces(fd.get(), {std::string_view(buffer.data(), n)}, 60000).ok();
  }
  char answer = 0;
  ok = ok && rfc_wire::ReadExactly(fd.get(), &answer, 1, 60000).ok();
  const double seconds = Seconds(Clock::now() - start);
  ::close(file);
  ::waitpid(sink.pid, nullptr, 0);
  std::fclose(sink.out);
  if (!ok) {
    std::fprintf(stderr, "baseline copy failed\n");
    std::exit(2);
  }
  return seconds;
}

struct ClientRun {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs idocferry on the file against the simulator and waits for it.
ClientRun SendWithIdocferry(const std::string& path, std::uint16_t port) {
  std::vector<std::string> args = {IDOCFERRY_BIN,
                                   "-c",
                                   "800",
                                   "-u",
                                   "BENCH",
                                   "-p",
                                   "bench",
                                   "-h",
                                   "127.0.0.1",
                                   "-s",
                                   std::to_string(port),
                                   "file=" + path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, IDOCFERRY_BIN, &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn idocferry");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ClientRun run;
  run.seconds = Seconds(Clock::now() - start);
  run.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "idocferry failed (status %d)\n", status);
    std::exit(2);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--sink") == 0) return Sink();
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int idocs = quick ? 1000 : 100000;

  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_idocferry.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string path = dir + "/orders.idoc";
  const std::uint64_t file_bytes = WriteIDocFile(path, idocs);

  // The simulator keeps what it executes in memory: the figure is the client's and the wire's,
  // not the disk's.
  Child sim = Spawn({SAPSIM_BIN, "serve", "--port", "0"});
  const std::string listening = sim.FirstLine();
  const auto port =
      static_cast<std::uint16_t>(std::atoi(listening.c_str() + listening.rfind(':') + 1));

  double baseline = 1e9;
  ClientRun best{1e9, 0};
  for (int round = 0; round < kRounds; ++round) {
    baseline = std::min(baseline, CopyOverLoopback(path, file_bytes));
    const ClientRun run = SendWithIdocferry(path, port);
    best.seconds = std::min(best.seconds, run.seconds);
    best.peak_kib = std::max(best.peak_kib, run.peak_kib);
  }
  StopChild(sim);
  std::filesystem::remove_all(dir);

  const double time_ratio = best.seconds / baseline;
  const double file_mib = static_cast<double>(file_bytes) / (1 << 20);
  const double peak_mib = static_cast<double>(best.peak_kib) / 1024;
  const double memory_ratio = peak_mib / file_mib;
  std::printf("idocferry: %d IDocs, %.1f MiB sent in %.3f s (best of %d)\n", idocs, file_mib,
              best.seconds, kRounds);
  std::printf("  baseline, the file's bytes over loopback to a process that keeps them: %.3f s\n",
              baseline);
  std::printf("  time ratio %.2f (goal <= %.1f)\n", time_ratio, kGoalTimeRatio);
  std::printf("  client peak memory %.1f MiB = %.2f x the file (goal <= %.1f)\n", peak_mib,
              memory_ratio, kGoalMemoryRatio);
  if (quick) return 0;
  const bool met = time_ratio <= kGoalTimeRatio && memory_ratio <= kGoalMemoryRatio;
  std::printf("  %s\n", met ? "goal met" : "GOAL MISSED");
  return met ? 0 : 1;
}
