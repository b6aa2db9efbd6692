#include "idoc_client_nw/tests/ferry_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ferry_test {

namespace {

// Starts `program` (no shell) in `cwd` with its output sent to `out` and `err`, and its input
// read from `input_fd` (else /dev/null); -1 on failure.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, const std::string& out, const std::string& err, int input_fd) {
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The test ignores SIGPIPE while it feeds a pipe; the program gets the default back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for the child; its exit status, or 128 + the signal that ended it.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes all of `bytes` into the pipe `fd` and closes it; stops early when the reader is gone.
void Feed(int fd, const std::string& bytes) {
  ::signal(SIGPIPE, SIG_IGN);  // a reader that ends early gives EPIPE, not a dead test
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

RunResult RunProgram(const win_test::ScratchDir& scratch, const std::string& program,
                     const std::vector<std::string>& args, const std::string& cwd,
                     const std::optional<std::string>& input) {
  const std::string out = scratch / "run.out";
  const std::string err = scratch / "run.err";
  RunResult run;
  int fds[2] = {-1, -1};
  if (input && ::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  const pid_t pid = Spawn(program, args, cwd, out, err, fds[0]);
  if (fds[0] >= 0) ::close(fds[0]);
  if (input) Feed(fds[1], *input);
  if (pid < 0) return run;
  run.exit_status = WaitFor(pid);
  run.out = win_test::ReadFile(out);
  run.err = win_test::ReadFile(err);
  return run;
}

std::string SentTid(const std::string& out) {
  static constexpr char kSent[] = "IDoc successfully sent using TID ";
  const std::size_t at = out.find(kSent);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + sizeof kSent - 1;
  return out.substr(begin, out.find('\n', begin) - begin);
}

std::string Lines(std::initializer_list<std::string> lines) {
  return idoc_test::Lines(lines, "\r\n");
}

std::string Field(const IdocFieldDef* table, const std::string& line, const char* name) {
  std::size_t position = 0;
  for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
    const auto width = static_cast<std::size_t>(f->length);
    if (std::strcmp(name, f->name) == 0) {
      return position >= line.size() ? std::string() : line.substr(position, width);
    }
    position += width;
  }
  ADD_FAILURE() << "no field " << name;
  return {};
}

SimulatorRun::SimulatorRun(const std::string& store_dir) {
  sapsim::Options options;
  options.store_dir = store_dir;
  options.users.push_back({kClient, kUser, kPassword});
  sim_ = std::make_unique<sapsim::Simulator>(std::move(options));
  const rfc_wire::Status s = sim_->Start();
  EXPECT_TRUE(s.ok()) << s.message();
}

SimulatorRun::~SimulatorRun() {
  sim_->Stop();
}

std::vector<std::map<std::string, std::string>> SimulatorRun::StoredRows(
    const std::string& tid, const std::string& table) const {
  std::vector<std::map<std::string, std::string>> rows;
  const std::optional<sapsim::StoredTransaction> stored = sim_->FindStored(tid);
  if (!stored || stored->calls.size() != 1) {
    ADD_FAILURE() << "no stored transaction " << tid << " with one call";
    return rows;
  }
  for (const rfc_wire::Table& t : stored->calls[0].tables) {
    if (t.name != table) continue;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      std::map<std::string, std::string> cells;
      for (std::size_t c = 0; c < t.columns.size(); ++c) cells[t.columns[c].name] = t.Cell(r, c);
      rows.push_back(std::move(cells));
    }
  }
  return rows;
}

}  // namespace ferry_test
