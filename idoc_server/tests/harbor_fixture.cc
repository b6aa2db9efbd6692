/*
 * Builds the fixed-width IDoc texts the tests push, turns them into the simulator's tables, and
 * gives each test a started simulator plus helpers to launch the server against it. IdocText lays
 * out each line with Record, which finds a field's offset by walking a field table; TablesOf reads
 * that text back into a function's tables; Push sends those tables under one TID and may retry.
 * CreationWatch and TidLines let a test wait for the server's TID file and inspect it. SetUp must
 * have run before Args, Start or Push, since all of them use sim_.
 */
#include "idoc_server/tests/harbor_fixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <utility>

#include "idoc_server/idoc_records.h"
#include "tools/sapsim/idoc_tables.h"

namespace harbor_test {
namespace {

// A record of `width` blanks with the named fields set.
std::string Record(const IdocFieldDef* fields, std::size_t width,
                   const std::vector<std::pair<const char*, std::string>>& values) {
  std::string line(width, ' ');
  for (const auto& [name, value] : values) {
    std::size_t offset = 0;
    const IdocFieldDef* f = fields;
    // A field's offset is the sum of the lengths of the fields before it; the walk stops at the
    // entry with an empty name, which ends the table, and the name comparison is bounded by the
    // size of the name array.
    while (f->name[0] != '\0' && std::strncmp(f->name, name, sizeof f->name) != 0) {
      offset += static_cast<std::size_t>(f->length);
      ++f;
    }
    // An unknown field name or a value wider than its field aborts the test binary instead of
    // shifting the rest of the record; a shorter value keeps the blanks that follow it.
    if (f->name[0] == '\0' || value.size() > static_cast<std::size_t>(f->length)) std::abort();
    line.replace(offset, value.size(), value);
  }
  return line;
}

}  // namespace

std::string Docnum(int n) {
  const std::string digits = std::to_string(n);
  // Example: n = 42 gives fourteen zeros followed by "42".
  return std::string(16 - digits.size(), '0') + digits;
}

std::string IdocText(const std::string& docnum, int segments) {
  std::string text = Record(EdiDc40Fields, kEdiDc40Width,
                            {{"TABNAM", "EDI_DC40"},
                             {"MANDT", "001"},
                             {"DOCNUM", docnum},
                             {"DIRECT", "1"},
                             {"IDOCTYP", "ORDERS05"},
                             {"MESTYP", "ORDERS"},
                             {"SNDPRN", "EDIHOST"},
                             {"RCVPRN", "SAPSIM"}}) +
                     "\r\n";
  // With segments of 0 the text is the control line alone.
  for (int i = 1; i <= segments; ++i) {
    // SEGNUM is i padded to six digits, e.g. i = 7 gives "000007".
    const std::string segnum = std::string(6 - std::to_string(i).size(), '0') + std::to_string(i);
    text += Record(EdiDd40Fields, kEdiDd40Width,
                   {{"SEGNAM", "E1EDK01"},
                    {"MANDT", "001"},
                    {"DOCNUM", docnum},
                    {"SEGNUM", segnum},
                    {"PSGNUM", "000000"},
                    {"HLEVEL", "02"},
                    {"SDATA", "segment " + segnum + " of " + docnum + " \xC3\xA9t\xC3\xA9"}}) +
            "\r\n";
  }
  return text;
}

std::vector<rfc_wire::Table> TablesOf(const std::string& text, const std::string& function) {
  // Every function other than kInboundIdocProcess is read with the asynchronous module's
  // description.
  const sapsim::FunctionDescription desc = function == sapsim::kInboundIdocProcess
                                               ? sapsim::InboundIdocProcess()
                                               : sapsim::IdocInboundAsynchronous();
  std::vector<rfc_wire::Table> tables;
  const rfc_wire::Status s = sapsim::ReadIdocText(text, desc, &tables);
  // A read failure is a non-fatal failure of the running test; the tables read so far are still
  // returned.
  EXPECT_TRUE(s.ok()) << s.message();
  return tables;
}

CreationWatch::CreationWatch(const std::string& dir) : fd_(::inotify_init1(IN_CLOEXEC)) {
  // IN_CREATE reports entries created directly in `dir`, not in its subdirectories; if
  // inotify_init1 failed, fd_ stays negative, poll ignores it and Wait returns false after its
  // timeout.
  if (fd_ >= 0) (void)::inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
}

CreationWatch::~CreationWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool CreationWatch::Wait(const std::string& name, int timeout_ms) {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    // Each pass gets the full timeout again, so a run of creations of other names can stretch the
    // total wait beyond timeout_ms.
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      // The name is NUL-padded, so the comparison stops at its first NUL; events without a name
      // are skipped.
      if (event->len > 0 && name == event->name) return true;
      // Each event is the fixed header followed by `len` name bytes, so the next one starts that
      // much further on in the buffer.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

std::vector<std::string> TidLines(const std::string& tid_file, const std::string& tid) {
  std::vector<std::string> out;
  std::istringstream in(tid_file);
  for (std::string line; std::getline(in, line);) {
    // The TID is compared at columns 26 to 49, so it must be exactly 24 characters to match;
    // shorter lines are skipped, and the tests read the state from column 50 on.
    if (line.size() >= 50 && line.compare(26, 24, tid) == 0) out.push_back(line);
  }
  return out;
}

void HarborTest::SetUp() {
  ASSERT_FALSE(dir_.path().empty());
  sapsim::Options options;
  // The only user is in client 001 with the same name and password that Args passes with -c, -u
  // and -p.
  options.users = {{"001", "U", kPassword}};
  options.registration_wait_ms = kWaitMs;
  // A server's answer is its whole packet written and synced: a large packet in the sanitizer
  // build on a busy machine takes longer than a wait for a single event.
  options.delivery_timeout_ms = win_test::kRunMs;
  sim_ = std::make_unique<sapsim::Simulator>(std::move(options));
  const rfc_wire::Status s = sim_->Start();
  ASSERT_TRUE(s.ok()) << s.message();
}

std::vector<std::string> HarborTest::Args(const std::vector<std::string>& extra) const {
  // The port is known only after Start above; index 5 holds it, which a test overwrites to point
  // the server at another listener.
  std::vector<std::string> args = {
      "-a", kProgramId, "-g", "127.0.0.1", "-x", std::to_string(sim_->port()),
      "-c", "001",      "-u", "U",         "-p", kPassword};
  // `extra` comes after the defaults, so a repeated option appears twice on the command line.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::unique_ptr<HarborProcess> HarborTest::Start(const std::vector<std::string>& args,
                                                 const std::string& cwd, bool stdout_closed) {
  // An empty cwd means the scratch directory, which is where DataFile and TidFile read.
  auto harbor = std::make_unique<HarborProcess>(
      HARBOR_BINARY,
      win_test::ProcessOptions{
          .args = args, .cwd = cwd.empty() ? dir_.path() : cwd, .stdout_closed = stdout_closed});
  // A failed start is a non-fatal failure; the object is still returned so the test can go on to
  // its other checks.
  EXPECT_TRUE(harbor->started());
  return harbor;
}

std::unique_ptr<HarborProcess> HarborTest::StartRegistered(const std::vector<std::string>& extra) {
  auto harbor = Start(Args(extra));
  // Returns only after the connection line, the first wait for a call and a single registration at
  // the simulator, in that order.
  EXPECT_TRUE(harbor->WaitForOut("\nEstablished the connection at ")) << harbor->Out();
  EXPECT_TRUE(harbor->WaitForOut("\n\nWait for next RFC call .....")) << harbor->Out();
  EXPECT_TRUE(sim_->WaitForRegistrations(kProgramId, 1, kWaitMs));
  return harbor;
}

sapsim::DeliveryResult HarborTest::Push(const std::string& text, const std::string& tid,
                                        const std::string& function, int attempts) {
  sapsim::Delivery delivery;
  delivery.program_id = kProgramId;
  delivery.function = function;
  delivery.tables = TablesOf(text, function);
  // A new TID is drawn once, before the loop, so every retry goes out under the same TID.
  delivery.tid = tid.empty() ? sim_->NewTid() : tid;
  sapsim::DeliveryResult result;
  // Only kFailed is retried; kExecuted and kAlreadyExecuted end the loop, and with attempts of 0 a
  // default-constructed result is returned.
  for (int i = 0; i < attempts; ++i) {
    result = sim_->Push(delivery).at(0);
    if (result.outcome != sapsim::Outcome::kFailed) break;
  }
  return result;
}

}  // namespace harbor_test
