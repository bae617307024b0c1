/*
 * Brings up a throwaway PostgreSQL server for tests by running its command-line programs through a
 * shell. The constructor finds initdb, creates the cluster in the temporary folder as the owning
 * user and starts the server. Start and Stop wrap pg_ctl and keep running_ in step, and the
 * destructor uses that flag to decide whether to end the postmaster. Commands go through Shell,
 * which throws on a non-zero exit, with arguments single-quoted by Quoted.
 */
#include "tests/record/pg_cluster.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The command's standard output; throws when it fails.
std::string Shell(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose returns the wait status, so anything but a clean zero exit throws, carrying the
  // captured output.
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + out);
  return out;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens the run, so it's
  // becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

PgCluster::PgCluster() {
  // Returning here leaves running_ false, so the destructor does nothing.
  if (const char* no = std::getenv("ZENTOR_NO_POSTGRES"); no != nullptr && std::string(no) == "1") {
    skip_ = "ZENTOR_NO_POSTGRES=1 is set: the PostgreSQL tests are skipped";
    return;
  }
  for (const char* candidate : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin",
                                "/usr/lib/postgresql/17/bin"}) {
    // Later candidates overwrite earlier ones, so the last directory in the list that has initdb
    // wins.
    if (fs::exists(std::string(candidate) + "/initdb")) bin_ = candidate;
  }
  if (bin_.empty()) throw std::runtime_error("initdb not found: install postgresql (scripts/deps)");
  // The server refuses to run as root.
  if (geteuid() == 0) {
    // Setting owner_ makes AsOwner wrap every later server command in runuser.
    owner_ = "nobody";
    Shell("chown nobody " + Quoted(dir_.path()));
  }
  Shell(AsOwner(bin_ + "/initdb -D " + Quoted(dir_ / "data") +
                " -A trust -U zentor --no-sync -E UTF8 --locale=C") + " >/dev/null 2>&1");
  Start();
}

PgCluster::~PgCluster() {
  if (!running_) return;
  // Ended by its process id, the first line of postmaster.pid.
  std::ifstream pidFile(dir_ / "data/postmaster.pid");
  pid_t pid = 0;
  pidFile >> pid;
  // Sends SIGQUIT, then probes with signal 0 every 50 ms, at most 200 times (about 10 s), until
  // the process is gone.
  if (pid > 0 && kill(pid, SIGQUIT) == 0) {
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

std::string PgCluster::AsOwner(const std::string& command) const {
  return owner_.empty() ? command : "runuser -u " + owner_ + " -- sh -c " + Quoted(command);
}

std::string PgCluster::Uri() const {
  // The host is the cluster folder, where Start's -k option puts the server's socket.
  return "postgresql:///postgres?host=" + dir_.path() + "&user=zentor";
}

void PgCluster::Start() {
  Shell(AsOwner(bin_ + "/pg_ctl start -w -s -D " + Quoted(dir_ / "data") + " -l " +
                Quoted(dir_ / "server.log") + " -o " +
                Quoted("-k " + dir_.path() + " -c listen_addresses= -F")) + " >/dev/null");
  // Set only after pg_ctl succeeds, because Shell throws on failure.
  running_ = true;
}

void PgCluster::Stop() {
  Shell(AsOwner(bin_ + "/pg_ctl stop -w -s -m fast -D " + Quoted(dir_ / "data")) + " >/dev/null");
  running_ = false;
}

std::string PgCluster::Query(const std::string& sql) const {
  // Runs as the calling user, not the owner. -X skips any psqlrc, -q keeps psql quiet, and -A -t
  // print bare rows.
  return Shell(bin_ + "/psql -X -q -A -t -h " + Quoted(dir_.path()) + " -U zentor -d postgres -c " +
               Quoted(sql));
}

}  // namespace testsupport
