// The receiving server's writer, in this process with the server's handlers and its unbuffered
// console (on /dev/null), in the current directory (run it on the disk that matters):
//  1. One packet of 10,000 IDocs of 10 segments (about 110 MB): check, WriteIDocFile (the
//     locked append with its syncs) and commit, against writing the same bytes with one write
//     and one fsync to a new file beside it. Goal: at most 3 times the baseline.
//  2. A stream of small packets (one IDoc of two segments each) delivered by the simulator over
//     one registered connection, in packets per second, against the number of appends with
//     fdatasync that the same disk does per second (its physical limit). Reported only: each
//     packet needs two syncs (the IDoc file, then the TID file), so about half that rate is
//     the ceiling.
//   bench_idoc_writer           full size; exits 1 when the goal is missed
//   bench_idoc_writer --quick   500 IDocs and a short stream; reports only
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "idoc_server/idoc_records.h"
#include "idoc_server/idoc_writer.h"
#include "idoc_server/settings.h"
#include "idoc_server/tid_handlers.h"
#include "idoc_server/tid_management.h"
#include "platform/nwrfc/nwrfc.h"
#include "tools/sapsim/idoc_tables.h"
#include "tools/sapsim/simulator.h"

using namespace idocharbor;  // the program pieces under test

namespace {

constexpr double kGoalRatio = 3.0;
constexpr int kRounds = 3;  // the best of these counts, for both sides

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_idoc_writer: %s\n", what.c_str());
  std::exit(2);
}

std::u16string U16(std::string_view s) {
  return std::u16string(s.begin(), s.end());  // ASCII only here
}

// A release-4 IDoc as the server writes it: a control line and `segments` data lines.
std::string IdocText(int n, int segments) {
  char docnum[17];
  std::snprintf(docnum, sizeof docnum, "%016d", n);
  auto record = [&](const IdocFieldDef* table, std::size_t width,
                    std::initializer_list<std::pair<const char*, std::string>> values) {
    std::string line(width, ' ');
    std::size_t offset = 0;
    for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
      for (const auto& [name, value] : values) {
        if (std::strcmp(name, f->name) == 0) line.replace(offset, value.size(), value);
      }
      offset += static_cast<std::size_t>(f->length);
    }
    return line + "\r\n";
  };
  std::string text = record(EdiDc40Fields, kEdiDc40Width,
                            {{"TABNAM", "EDI_DC40"},
                             {"MANDT", "800"},
                             {"DOCNUM", docnum},
                             {"DIRECT", "1"},
                             {"IDOCTYP", "ORDERS05"},
                             {"MESTYP", "ORDERS"},
                             {"SNDPRN", "Q01CLNT800"},
                             {"RCVPRN", "EDIGATE"}});
  for (int s = 1; s <= segments; ++s) {
    char segnum[12];  // wide enough for "%06d" of any int
    std::snprintf(segnum, sizeof segnum, "%06d", s);
    text += record(EdiDd40Fields, kEdiDd40Width,
                   {{"SEGNAM", "E2EDP01007"},
                    {"MANDT", "800"},
                    {"DOCNUM", docnum},
                    {"SEGNUM", segnum},
                    {"PSGNUM", "000000"},
                    {"HLEVEL", "02"},
                    {"SDATA", "000010   " + std::to_string(n % 997 + s) +
                                  "            PCE Ring binder A4, blue, 80 mm spine"}});
  }
  return text;
}

// Standard output on /dev/null while it lives, as unbuffered as the server's.
class QuietConsole {
 public:
  QuietConsole() : saved_(::dup(STDOUT_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) Die("cannot quiet stdout");
    ::close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The simulator in this process, and the description of IDOC_INBOUND_ASYNCHRONOUS from it.
struct System {
  std::unique_ptr<sapsim::Simulator> sim;
  RFC_FUNCTION_DESC_HANDLE desc = nullptr;

  System() {
    sapsim::Options options;
    options.registration_wait_ms = 10000;
    sim = std::make_unique<sapsim::Simulator>(options);
    if (!sim->Start().ok()) Die("simulator did not start");
    const std::u16string port = U16(std::to_string(sim->port()));
    const RFC_CONNECTION_PARAMETER logon[] = {{u"ashost", u"127.0.0.1"}, {u"sysnr", port.c_str()},
                                              {u"client", u"800"},       {u"user", u"BENCH"},
                                              {u"passwd", u"bench"},     {u"lang", u"EN"}};
    RFC_ERROR_INFO e{};
    RFC_CONNECTION_HANDLE c = RfcOpenConnection(logon, 6, &e);
    if (c == nullptr) Die("logon failed");
    desc = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
    RfcCloseConnection(c, nullptr);
    if (desc == nullptr) Die("no description");
  }
};

// The packet's tables filled row by row through the stand-in, as a received call has them.
RFC_FUNCTION_HANDLE FillPacket(const System& system, const std::string& text) {
  std::vector<rfc_wire::Table> tables;
  if (!sapsim::ReadIdocText(text, sapsim::IdocInboundAsynchronous(), &tables).ok()) {
    Die("packet text does not read");
  }
  RFC_FUNCTION_HANDLE function = RfcCreateFunction(system.desc, nullptr);
  RFC_ERROR_INFO e{};
  for (const rfc_wire::Table& table : tables) {
    RFC_TABLE_HANDLE handle = nullptr;
    if (RfcGetTable(function, U16(table.name).c_str(), &handle, &e) != RFC_OK) Die("no table");
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      if (RfcAppendNewRow(handle, &e) == nullptr) Die("no row");
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const std::string_view cell = table.Cell(r, c);
        const std::u16string value(cell.begin(), cell.end());
        if (RfcSetString(handle, U16(table.columns[c].name).c_str(), value.data(),
                         static_cast<unsigned>(value.size()), &e) != RFC_OK) {
          Die("field not set");
        }
      }
    }
  }
  return function;
}

std::string TidNumber(const char* tag, long n) {
  char tid[32];
  std::snprintf(tid, sizeof tid, "%s%0*ld", tag, static_cast<int>(24 - std::strlen(tag)), n);
  return tid;
}

// Check, write and commit of one packet under a new TID; seconds.
double StoreOnce(RFC_FUNCTION_HANDLE function, long n) {
  const std::u16string tid = U16(TidNumber("BENCHBIG", n));
  QuietConsole quiet;
  const auto start = Clock::now();
  RFC_ERROR_INFO e{};
  if (Check_TID(nullptr, tid.c_str()) != RFC_OK ||
      HandleIdocInboundAsynchronous(nullptr, function, &e) != RFC_OK ||
      Commit_TID(nullptr, tid.c_str()) != RFC_OK) {
    Die("packet not stored");
  }
  return Seconds(Clock::now() - start);
}

// The same bytes with one write and one fsync to a new file; seconds.
double WriteOnce(const std::string& bytes, const std::string& path) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Die("baseline write failed");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) Die("baseline fsync failed");
  ::close(fd);
  return Seconds(Clock::now() - start);
}

// Appends with fdatasync per second on this disk, over about `seconds`.
double SyncsPerSecond(double seconds) {
  const int fd =
      ::open("fsync_rate.dat", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create fsync_rate.dat");
  const std::string line(600, 'x');
  long syncs = 0;
  const auto start = Clock::now();
  while (Seconds(Clock::now() - start) < seconds) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        ::fdatasync(fd) != 0) {
      Die("fsync rate: write failed");
    }
    ++syncs;
  }
  const double took = Seconds(Clock::now() - start);
  ::close(fd);
  std::remove("fsync_rate.dat");
  return syncs / took;
}

// Small packets pushed one after the other over one registration to the handlers of this
// process, for about `seconds`; packets per second.
double PacketsPerSecond(System& system, double seconds) {
  RFC_ERROR_INFO e{};
  if (RfcInstallServerFunction(nullptr, system.desc, HandleIdocInboundAsynchronous, &e) != RFC_OK ||
      RfcInstallTransactionHandlers(nullptr, Check_TID, Commit_TID, Rollback_TID, Confirm_TID,
                                    &e) != RFC_OK) {
    Die("handlers not installed");
  }
  const std::u16string port = U16(std::to_string(system.sim->port()));
  const RFC_CONNECTION_PARAMETER p[] = {
      {u"program_id", u"BENCHHARBOR"}, {u"gwhost", u"127.0.0.1"}, {u"gwserv", port.c_str()}};
  RFC_CONNECTION_HANDLE server = RfcRegisterServer(p, 3, &e);
  if (server == nullptr) Die("registration failed");
  std::atomic<bool> failed{false};
  std::thread listener([&] {
    for (;;) {
      RFC_ERROR_INFO error{};
      const RFC_RC rc = RfcListenAndDispatch(server, 5, &error);
      if (rc == RFC_OK || rc == RFC_RETRY) continue;
      if (rc != RFC_INVALID_HANDLE) failed = true;
      return;
    }
  });
  sapsim::Delivery delivery;
  delivery.program_id = "BENCHHARBOR";
  if (!sapsim::ReadIdocText(IdocText(1, 2), sapsim::IdocInboundAsynchronous(), &delivery.tables)
           .ok()) {
    Die("small packet does not read");
  }
  long packets = 0;
  double took = 0;
  {
    QuietConsole quiet;
    const auto start = Clock::now();
    while ((took = Seconds(Clock::now() - start)) < seconds) {
      delivery.tid = TidNumber("BENCHSMALL", packets);
      if (system.sim->Push(delivery).at(0).outcome != sapsim::Outcome::kExecuted) {
        failed = true;
        break;
      }
      ++packets;
    }
  }
  RfcCloseConnection(server, nullptr);
  listener.join();
  if (failed) Die("a small packet failed");
  return packets / took;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // as the server's console
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int idocs = quick ? 500 : 10000;
  const double stream_seconds = quick ? 0.5 : 3.0;

  std::string work = (std::filesystem::current_path() / "bench_idoc_writer.XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) Die("mkdtemp");
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(work);
  std::snprintf(data_file, sizeof data_file, "%s", "ALEOUTBOUND.DAT");

  System system;
  std::string text;
  for (int n = 1; n <= idocs; ++n) text += IdocText(n, 10);
  RFC_FUNCTION_HANDLE function = FillPacket(system, text);

  double best_store = 1e300;
  double best_write = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    std::remove(data_file);
    std::remove(kTidFileName);
    best_store = std::min(best_store, StoreOnce(function, round));
    std::ifstream written(data_file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), {}};
    if (bytes != text) Die("the IDoc file does not hold the packet");
    best_write = std::min(best_write, WriteOnce(bytes, "baseline.dat"));
    std::remove("baseline.dat");
  }
  RfcDestroyFunction(function, nullptr);
  const double ratio = best_store / best_write;
  std::printf(
      "one packet of %d IDocs of 10 segments (%.1f MB): stored in %.3f s, one write and "
      "fsync of the same bytes %.3f s\n",
      idocs, text.size() / 1e6, best_store, best_write);

  std::remove(data_file);
  std::remove(kTidFileName);
  const double syncs = SyncsPerSecond(quick ? 0.3 : 2.0);
  const double packets = PacketsPerSecond(system, stream_seconds);
  std::printf(
      "small packets over one connection: %.0f per second; the disk does %.0f appends "
      "with fdatasync per second (%.2f syncs' worth per packet)\n",
      packets, syncs, syncs / packets);

  std::filesystem::current_path(home);
  std::filesystem::remove_all(work);
  std::printf("ratio packet / baseline: %.2f (goal <= %.1f)%s\n", ratio, kGoalRatio,
              quick ? " [quick: goal not enforced]" : "");
  if (!quick && ratio > kGoalRatio) {
    std::printf("GOAL MISSED\n");
    return 1;
  }
  return 0;
}
