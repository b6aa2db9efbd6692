// msgcatalog loading a large definition file into the audit tables, first into empty tables and
// then again over its own rows, against a bulk import of the same message rows into the same
// table by the database's own client: `sqlite3 .import` for SQLite, `psql \copy` for a
// PostgreSQL server that this program starts in a private directory. All are real processes,
// timed from start to exit, best of three rounds each, in the same run.
// Goal: each load takes at most 20 times the bulk import, on each database.
//   bench_msgcatalog           100,000 messages in 100 components; exits 1 when a goal is missed
//   bench_msgcatalog --quick   2,000 messages in 10 components, one round; reports only
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kGoalRatio = 20.0;

using Clock = std::chrono::steady_clock;

// Ends the benchmark with `what` on standard error and status 2. Thrown, not exited, so that
// the server is stopped and the scratch directory removed on the way out.
[[noreturn]] void Die(const std::string& what) {
  throw std::runtime_error(what.substr(0, 2000));
}

// Runs `args` (no shell, no PATH search) with standard input from `in_path` and standard output
// and error into `out_path`, and waits for it. The exit status; 128 + the signal when killed.
int Run(const std::vector<std::string>& args, const std::string& in_path = "/dev/null",
        const std::string& out_path = "/dev/null") {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) Die("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Seconds that `args` takes to run; dies when it fails, with what it wrote.
double Timed(const std::vector<std::string>& args, const std::string& log_path) {
  const auto start = Clock::now();
  const int status = Run(args, "/dev/null", log_path);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::ifstream log(log_path);
  const std::string output((std::istreambuf_iterator<char>(log)), {});
  // msgcatalog runs silently: any output is a box, and so a failure.
  if (status != 0 || !output.empty()) Die(args[0] + " failed: " + output);
  return seconds;
}

std::string FindExecutable(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (access(c.c_str(), X_OK) == 0) return c;
  }
  return {};
}

// The newest PostgreSQL server's bin directory of the Debian layout.
std::string PostgresBin() {
  std::string best;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string bin = entry.path().string() + "/bin";
    if (access((bin + "/initdb").c_str(), X_OK) == 0 && bin > best) best = bin;
  }
  return best;
}

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) Die("cannot write " + path);
  chmod(path.c_str(), mode);
}

// The definition file and the same message rows as CSV in the column order of AuditMsg_tb.
void WriteInputs(const std::string& xml_path, const std::string& csv_path, int components,
                 int per_component) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<AUDITMESSAGES><SOURCE><NAME>Bench</NAME>"
      "<CODE>40</CODE>";
  std::string csv;
  for (int c = 1; c <= components; ++c) {
    xml += "<COMPONENT><NAME>Component " + std::to_string(c) + "</NAME><CODE>" + std::to_string(c) +
           "</CODE>";
    for (int m = 1; m <= per_component; ++m) {
      const std::string id = std::to_string(c * 100000 + m);
      const std::string text =
          "Message " + id + " of the benchmark with some sixty characters of text";
      const std::string system = std::to_string(m % 3);
      xml += "<MESSAGE><NAME>M" + id + "</NAME><ID>" + id +
             "</ID><SEVERITY>2</SEVERITY><TYPE>1</TYPE><MESSAGETEXT>" + text +
             "</MESSAGETEXT><SYSTEM>" + system +
             "</SYSTEM><WRITETOAUDIT>1</WRITETOAUDIT><WRITETOEVENT>0</WRITETOEVENT></MESSAGE>\n";
      csv += "40," + std::to_string(c) + "," + id + ",2,1," + text + "," + system + ",1,0\n";
    }
    xml += "</COMPONENT>";
  }
  xml += "</SOURCE></AUDITMESSAGES>\n";
  WriteText(xml_path, xml, 0644);
  WriteText(csv_path, csv, 0644);
}

// A scratch directory, removed with the server's files when the benchmark ends.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_msgcatalog.XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) Die("cannot create a scratch directory");
    chmod(path_.c_str(), 0755);  // the server's own user must reach its directories
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A PostgreSQL server of this benchmark's own: a fresh cluster reachable only through a Unix
// socket in the scratch directory, stopped when the object goes. Under root it runs as the
// "postgres" system user, since the server refuses to run as root.
class PostgresServer {
 public:
  PostgresServer(const std::string& dir, const std::string& bin) : dir_(dir), bin_(bin) {
    if (geteuid() == 0) {
      const std::string runuser = FindExecutable({"/usr/sbin/runuser", "/sbin/runuser"});
      const passwd* user = getpwnam("postgres");
      if (runuser.empty() || user == nullptr) Die("running as root needs runuser and postgres");
      as_server_ = {runuser, "-u", "postgres", "--"};
      server_uid_ = user->pw_uid;
    }
    mkdir((dir_ + "/data").c_str(), 0700);
    mkdir((dir_ + "/sock").c_str(), 0755);
    password_ = RandomHex();
    WriteText(dir_ + "/pw", password_ + "\n");
    if (server_uid_ >= 0) {
      for (const char* name : {"/data", "/sock", "/pw"})
        if (chown((dir_ + name).c_str(), static_cast<uid_t>(server_uid_), -1) != 0)
          Die("cannot hand the server its directories");
    }
    if (RunAsServer({bin_ + "/initdb", "-D", dir_ + "/data", "-U", kOwner,
                     "--pwfile=" + dir_ + "/pw", "-A", "scram-sha-256", "-E", "UTF8",
                     "--no-locale"}) != 0) {
      Die("initdb failed; see " + dir_ + "/server.out");
    }
    std::filesystem::remove(dir_ + "/pw");
    if (RunAsServer({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-w", "-t", "60", "-l",
                     dir_ + "/sock/server.log", "-o",
                     "-k " + dir_ + "/sock -c listen_addresses= -p 5432", "start"}) != 0) {
      Die("the server did not start");
    }
    setenv("PGPASSWORD", password_.c_str(), 1);
    // The destructor does not run for a constructor that throws.
    if (Run(Psql("postgres", "CREATE DATABASE audit")) != 0) {
      Stop();
      Die("cannot create the database");
    }
  }
  ~PostgresServer() { Stop(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // psql on `database` running one command, stopping at the first error.
  std::vector<std::string> Psql(const std::string& database, const std::string& command) const {
    return {bin_ + "/psql", "-X", "-q",   "-v", "ON_ERROR_STOP=1", "-h", dir_ + "/sock", "-p",
            "5432",         "-U", kOwner, "-d", database,          "-c", command};
  }
  std::string OdbcSection(const std::string& driver) const {
    return "[bench_pg]\nDriver=" + driver + "\nServername=" + dir_ + "/sock\nPort=5432\n" +
           "Database=audit\nUsername=" + kOwner + "\nPassword=" + password_ + "\n";
  }

 private:
  static constexpr char kOwner[] = "audit_owner";

  static std::string RandomHex() {
    unsigned char bytes[12] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!random) Die("cannot read /dev/urandom");
    std::string hex;
    for (unsigned char b : bytes) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", b);
      hex += pair;
    }
    return hex;
  }

  void Stop() const {
    RunAsServer({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "stop"});
  }

  int RunAsServer(std::vector<std::string> args) const {
    args.insert(args.begin(), as_server_.begin(), as_server_.end());
    return Run(args, "/dev/null", dir_ + "/server.out");
  }

  std::string dir_;
  std::string bin_;
  std::vector<std::string> as_server_;
  long server_uid_ = -1;
  std::string password_;
};

struct Result {
  double import_seconds = 1e9;
  double load_seconds = 1e9;
  double reload_seconds = 1e9;
};

// One database's rounds: the bulk import into the emptied table, then msgcatalog into emptied
// tables and once more over its own rows; the best time of each.
template <typename EmptyTables, typename Import>
Result Measure(const std::string& dsn, const std::string& xml_path, const std::string& log_path,
               int rounds, EmptyTables empty_tables, Import import) {
  Result best;
  for (int round = 0; round < rounds; ++round) {
    empty_tables();
    best.import_seconds = std::min(best.import_seconds, import());
    empty_tables();
    const std::vector<std::string> load = {MSGCATALOG_BIN, "-s", xml_path, dsn};
    best.load_seconds = std::min(best.load_seconds, Timed(load, log_path));
    best.reload_seconds = std::min(best.reload_seconds, Timed(load, log_path));
  }
  return best;
}

bool Report(const char* database, const Result& r, bool check) {
  const double load = r.load_seconds / r.import_seconds;
  const double reload = r.reload_seconds / r.import_seconds;
  std::printf("%-10s bulk import %7.3f s   first load %7.3f s = %5.1fx   reload %7.3f s = %5.1fx\n",
              database, r.import_seconds, r.load_seconds, load, r.reload_seconds, reload);
  const bool met = load <= kGoalRatio && reload <= kGoalRatio;
  if (check && !met)
    std::printf("%-10s GOAL MISSED: at most %.0fx each way\n", database, kGoalRatio);
  return met;
}

int Benchmark(bool quick) {
  const int components = quick ? 10 : 100;
  const int per_component = quick ? 200 : 1000;
  const int rounds = quick ? 1 : 3;

  const std::string sqlite3 = FindExecutable({"/usr/bin/sqlite3", "/usr/local/bin/sqlite3"});
  const std::string pg_bin = PostgresBin();
  std::string pg_driver;
  for (const char* d :
       {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
        "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so"})
    if (pg_driver.empty() && access(d, R_OK) == 0) pg_driver = d;
  if (sqlite3.empty() || pg_bin.empty() || pg_driver.empty())
    Die("needs sqlite3, a PostgreSQL server and its ODBC driver (scripts/packages)");

  const Scratch scratch;
  const std::string& dir = scratch.path();
  const std::string xml_path = dir + "/definitions.xml";
  const std::string csv_path = dir + "/messages.csv";
  const std::string log_path = dir + "/run.log";
  WriteInputs(xml_path, csv_path, components, per_component);
  std::printf("%d messages in %d components, %d round(s), best of each\n",
              components * per_component, components, rounds);

  const PostgresServer server(dir, pg_bin);
  const std::string db_path = dir + "/audit.db";
  WriteText(
      dir + "/odbcinst.ini",
      "[SQLite3]\nDriver=libsqlite3odbc.so\n[PostgreSQL Unicode]\nDriver=" + pg_driver + "\n");
  WriteText(dir + "/odbc.ini", "[bench_sqlite]\nDriver=SQLite3\nDatabase=" + db_path +
                                   "\nTimeout=10000\n" + server.OdbcSection("PostgreSQL Unicode"));
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);

  const std::string schema_dir = AUDIT_SCHEMA_DIR;
  if (Run({sqlite3, db_path}, schema_dir + "/sqlite.sql", log_path) != 0)
    Die("cannot create the SQLite tables");
  if (Run({pg_bin + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", dir + "/sock", "-p", "5432",
           "-U", "audit_owner", "-d", "audit", "-f", schema_dir + "/postgresql.sql"},
          "/dev/null", log_path) != 0)
    Die("cannot create the PostgreSQL tables");

  constexpr char kEmpty[] = R"(DELETE FROM "AuditMsg_tb"; DELETE FROM "AuditComponentID_tb"; )"
                            R"(DELETE FROM "AuditSourceID_tb";)";
  const Result sqlite = Measure(
      "bench_sqlite", xml_path, log_path, rounds,
      [&] {
        if (Run({sqlite3, db_path, kEmpty}) != 0) Die("cannot empty the SQLite tables");
      },
      [&] {
        return Timed({sqlite3, db_path, ".mode csv", ".import " + csv_path + " AuditMsg_tb"},
                     log_path);
      });
  const Result postgres = Measure(
      "bench_pg", xml_path, log_path, rounds,
      [&] {
        if (Run(server.Psql("audit", kEmpty)) != 0) Die("cannot empty the PostgreSQL tables");
      },
      [&] {
        return Timed(server.Psql("audit", "\\copy \"AuditMsg_tb\" FROM '" + csv_path +
                                              "' WITH (FORMAT csv)"),
                     log_path);
      });

  bool met = Report("SQLite", sqlite, !quick);
  met = Report("PostgreSQL", postgres, !quick) && met;
  std::printf("goal: each load at most %.0fx the bulk import%s\n", kGoalRatio,
              quick ? " (not checked in quick mode)" : "");
  return quick || met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Benchmark(argc > 1 && std::strcmp(argv[1], "--quick") == 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_msgcatalog: %s\n", e.what());
    return 2;
  }
}
