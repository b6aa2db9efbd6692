// An existing idocharbor.tid of any content (edited by hand, cut short by a crash, saved with
// CR LF) taken over by the receiving server's check, create and update steps. A line whose TID
// columns hold a TID, whose state is not ROLLBACK and which comes first for its TID is its
// active entry; the steps must answer by it, and for every input:
// - every TID whose active entry says EXECUTED or CONFIRMED is answered "already executed"
//   before and after the steps run on that and on other TIDs, and keeps that answer;
// - every other TID is answered by the active entry that the file holds after the steps;
// - the lines of TIDs that no step names stay byte for byte where they were; a line a step
//   rewrites keeps its place, length and TID; new lines go to the end, whole;
// - a last line without its line feed (torn) is mended and never answers for a TID;
// - the lock file is gone once the steps are done.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "idoc_server/tid_management.h"
#include "platform/win/clock.h"
#include "platform/win/tests/scratch.h"

using namespace idocharbor;  // the program pieces under test
using fuzz::Check;

namespace {

constexpr char kData[] = "ALEOUTBOUND.DAT";
constexpr char kArchive[] = "UNPROCESSEDALEOUTB.DAT";
// Bounds the steps per input: this many TIDs of each answer are named.
constexpr std::size_t kNamedPerAnswer = 3;
constexpr std::size_t kCheckedAfter = 32;

// 0-based columns of an entry line.
constexpr std::size_t kTidAt = 26;
constexpr std::size_t kTidLength = 24;
constexpr std::size_t kStateAt = 52;
constexpr std::size_t kStateLength = 11;
constexpr std::size_t kShortestEntry = kStateAt + 8;  // "ROLLBACK", without the line feed

enum class Answer { kNone, kPending, kExecuted };

bool LooksLikeTid(std::string_view text) {
  if (text.size() != kTidLength) return false;
  for (const char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// The file as the rules above read it: its complete lines, and each TID's answer.
struct Model {
  struct Line {
    std::uint64_t offset;
    std::string text;  // with its line feed
  };
  std::vector<Line> lines;
  std::uint64_t complete_bytes = 0;  // up to and with the last line feed
  std::map<std::string, Answer> answers;
  std::vector<std::string> in_order[3];  // TIDs by answer, in the order of their active entries

  explicit Model(std::string_view file) {
    std::size_t begin = 0;
    for (std::size_t lf = file.find('\n'); lf != std::string_view::npos;
         begin = lf + 1, lf = file.find('\n', begin)) {
      lines.push_back({begin, std::string(file.substr(begin, lf + 1 - begin))});
    }
    complete_bytes = begin;
    for (const Line& line : lines) {
      const std::string_view text = line.text;
      if (text.size() - 1 < kShortestEntry) continue;
      const std::string tid(text.substr(kTidAt, kTidLength));
      if (!LooksLikeTid(tid) || answers.count(tid) > 0) continue;
      const std::string_view state = text.substr(kStateAt);
      if (state.starts_with("ROLLBACK")) continue;
      const Answer answer = state.starts_with("EXECUTED") || state.starts_with("CONFIRMED")
                                ? Answer::kExecuted
                                : Answer::kPending;
      answers[tid] = answer;
      in_order[static_cast<int>(answer)].push_back(tid);
    }
  }

  Answer AnswerFor(const std::string& tid) const {
    const auto it = answers.find(tid);
    return it == answers.end() ? Answer::kNone : it->second;
  }
};

Answer Looked(const std::string& tid) {
  switch (LookUpTIDEntry(tid.c_str())) {
    case TidLookup::kNone:
      return Answer::kNone;
    case TidLookup::kPending:
      return Answer::kPending;
    case TidLookup::kExecuted:
      return Answer::kExecuted;
    case TidLookup::kError:
      break;
  }
  Check(false);
  return Answer::kNone;
}

std::string TidFile() {
  return win_test::ReadFile(kTidFileName);
}

bool NoLockFile() {
  return ::access(kTidLockFileName, F_OK) != 0;
}

// Puts `bytes` in place as a new file: the TID index of the process then reads it afresh, as a
// server that starts would. The file before stays open until then, so the new one cannot get
// its inode number.
void PutTidFile(std::string_view bytes) {
  static int held = -1;
  Check(win_test::WriteFile("idocharbor.tid.new", std::string(bytes)));
  Check(::rename("idocharbor.tid.new", kTidFileName) == 0);
  if (held >= 0) ::close(held);
  held = ::open(kTidFileName, O_RDONLY | O_CLOEXEC);
  Check(held >= 0);
}

// A TID that no line of the file holds.
std::string NewTid(std::string_view file) {
  std::string tid = "FUZZ00000000000000000000";
  for (int n = 0; file.find(tid) != std::string_view::npos; ++n) {
    tid = "FUZZ" + std::string(20 - std::to_string(n).size(), '0') + std::to_string(n);
  }
  return tid;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::KeepArtifactsInStartDirectory(argc, argv);
  // The lock is never busy here; were it, the wait would take fake seconds, not real ones.
  static platform::FakeClock* const clock = new platform::FakeClock(1546851902);
  static platform::ScopedClock* const use_clock = new platform::ScopedClock(clock);
  (void)use_clock;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view original(reinterpret_cast<const char*>(data), size);
  fuzz::InScratchDirectory in_scratch;
  PutTidFile(original);
  const Model before(original);
  std::vector<std::string> executed = before.in_order[static_cast<int>(Answer::kExecuted)];
  std::vector<std::string> pending = before.in_order[static_cast<int>(Answer::kPending)];
  if (executed.size() > kNamedPerAnswer) executed.resize(kNamedPerAnswer);
  if (pending.size() > kNamedPerAnswer) pending.resize(kNamedPerAnswer);

  // A check of a TID that has an active entry changes nothing.
  for (const std::string& tid : executed) {
    Check(CreateTIDEntry(tid.c_str(), kData) == 1 && Looked(tid) == Answer::kExecuted);
  }
  for (const std::string& tid : pending) {
    Check(CreateTIDEntry(tid.c_str(), kData) == 0 && Looked(tid) == Answer::kPending);
  }
  Check(TidFile() == original && NoLockFile());

  // Steps on entries that say EXECUTED: a confirmation, a commit and a rollback to another
  // file (which must leave them EXECUTED).
  std::vector<std::string> named = executed;
  const int kExecutedSteps[] = {kTidConfirmed, kTidRollback, kTidExecuted};
  for (std::size_t i = 0; i < executed.size(); ++i) {
    Check(UpdateTIDEntry(executed[i].c_str(), kExecutedSteps[i], i == 0 ? nullptr : kArchive) == 0);
    Check(Looked(executed[i]) == Answer::kExecuted);
  }
  // Pending entries: the locked packet append marks the first EXECUTED, the second is rolled
  // back, and the third committed.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const char* tid = pending[i].c_str();
    int error = 0;
    if (i == 0) Check(MarkTIDExecuted(tid, kArchive, &error) == 0);
    if (i == 1) Check(UpdateTIDEntry(tid, kTidRollback, kData) == 0);
    if (i == 2) Check(UpdateTIDEntry(tid, kTidExecuted, nullptr) == 0);
    named.push_back(pending[i]);
  }
  if (!pending.empty()) Check(CreateTIDEntry(pending[0].c_str(), kData) == 1);
  // A new TID: recorded CREATED at the end, then marked EXECUTED.
  const std::string fresh = NewTid(original);
  named.push_back(fresh);
  Check(CreateTIDEntry(fresh.c_str(), kData) == 0 && Looked(fresh) == Answer::kPending);
  int error = 0;
  Check(MarkTIDExecuted(fresh.c_str(), kData, &error) == 0);
  Check(CreateTIDEntry(fresh.c_str(), kData) == 1 && NoLockFile());

  const std::string file = TidFile();
  const Model after(file);
  // What said EXECUTED still does, and the steps answer by the file as it now stands.
  for (const std::string& tid : before.in_order[static_cast<int>(Answer::kExecuted)]) {
    Check(after.AnswerFor(tid) == Answer::kExecuted);
  }
  std::size_t checked = 0;
  for (const auto& [tid, answer] : after.answers) {
    if (++checked > kCheckedAfter) break;
    Check(Looked(tid) == answer);
  }
  Check(after.AnswerFor(fresh) == Answer::kExecuted);

  // Lines of TIDs no step named are where they were; named ones keep place, length and TID.
  Check(file.size() >= before.complete_bytes);
  for (const Model::Line& line : before.lines) {
    const std::string_view now = std::string_view(file).substr(line.offset, line.text.size());
    const bool is_entry = line.text.size() - 1 >= kShortestEntry;
    const std::string tid = is_entry ? line.text.substr(kTidAt, kTidLength) : "";
    if (std::find(named.begin(), named.end(), tid) == named.end()) {
      Check(now == line.text);
    } else {
      Check(now.size() == line.text.size() && now.find('\n') == now.size() - 1 &&
            now.substr(kTidAt, kTidLength) == tid);
    }
  }
  // A torn last line got its line feed and never answers; every line after it is a whole entry
  // of a named TID.
  const Model::Line* mended = nullptr;
  for (const Model::Line& line : after.lines) {
    if (line.offset < before.complete_bytes) continue;
    if (mended == nullptr && before.complete_bytes < original.size()) {
      mended = &line;
      Check(line.text.starts_with(original.substr(
          before.complete_bytes,
          std::min<std::size_t>(kTidAt + kTidLength, original.size() - before.complete_bytes))));
      const bool inert = line.text.size() - 1 < kShortestEntry ||
                         std::string_view(line.text).substr(kStateAt).starts_with("ROLLBACK");
      Check(inert);
      continue;
    }
    Check(line.text.size() > kStateAt + kStateLength && line.text[24] == ' ' &&
          line.text[25] == ' ' && line.text[50] == ' ' && line.text[51] == ' ');
    const std::string tid = line.text.substr(kTidAt, kTidLength);
    Check(std::find(named.begin(), named.end(), tid) != named.end());
  }
  Check(after.complete_bytes == file.size());
  return 0;
}
