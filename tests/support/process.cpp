/*
 * Helpers to start the project's programs from tests with posix_spawn. ChildEnvironment builds the
 * child's environment from the test's own, SpawnCapturing redirects its standard streams to files,
 * and Run ties these together: it spawns, waits through WaitStatus and ExitCode, reads both
 * capture files back and removes them. RunCtl adds the zentorctl path and a state folder under the
 * work directory.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_files.h"

extern char** environ;

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortsVariable = "ZENTOR_SERIAL_PORTS";

// The variable's name in a "NAME=value" entry.
std::string NameOf(const char* entry) {
  const char* equals = std::strchr(entry, '=');
  // An entry without '=' is taken whole as the name.
  return equals ? std::string(entry, equals) : std::string(entry);
}

// The pointers point into strings, so strings must outlive every use; the trailing null is the
// terminator posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string BinPath(const std::string& program) {
  return std::string(ZENTOR_BIN_DIR) + "/" + program;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling symlink still counts; errors go to ec
  // instead of throwing.
  return fs::exists(fs::symlink_status(path, ec));
}

bool WaitForLines(const std::string& path, std::size_t n) {
  // 1200 tries of 50 ms give the one-minute limit.
  for (int i = 0; i < 1200; ++i) {
    if (Exists(path) && Lines(ReadText(path)).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::vector<std::string> ChildEnvironment(const std::optional<std::string>& ports,
                                          const EnvOverrides& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string name = NameOf(*e);
    // The ports variable and every overridden name are dropped here, so none appears twice after
    // the appends below.
    if (name != kPortsVariable && !overrides.contains(name)) env.emplace_back(*e);
  }
  if (ports) env.push_back(std::string(kPortsVariable) + "=" + *ports);
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

pid_t Spawn(std::vector<std::string> argv, const posix_spawn_file_actions_t* actions,
            std::vector<std::string> env) {
  auto args = Pointers(argv);
  auto envp = Pointers(env);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so args[0] must be a path. It returns the error number itself
  // rather than setting errno, hence strerror(rc).
  const int rc = posix_spawn(&pid, args[0], actions, nullptr, args.data(), envp.data());
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A wait interrupted by a signal is retried; any other error gives -1.
    if (errno != EINTR) return -1;
  }
  return status;
}

int ExitCode(int waitStatus) {
  // A child ended by a signal, or a failed wait, yields -1.
  return waitStatus >= 0 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

pid_t SpawnCapturing(std::vector<std::string> argv, const std::string& workDir,
                     const std::string& outPath, const std::string& errPath,
                     std::vector<std::string> env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order, so the capture files are opened relative to the parent's current
  // directory before the child changes into workDir.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  try {
    const pid_t pid = Spawn(std::move(argv), &actions, std::move(env));
    // The actions are destroyed both after success and before rethrowing, so a failed start does
    // not leak them.
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
}

RunResult Run(const std::vector<std::string>& argv, const std::string& workDir,
              const std::optional<std::string>& ports, const EnvOverrides& env) {
  // Tests may run programs from several threads at once.
  static std::atomic<int> counter = 0;
  // The counter makes each run's capture files distinct even when several runs share one workDir.
  const std::string tag = std::to_string(++counter);
  const std::string outPath = workDir + "/.run-" + tag + ".out";
  const std::string errPath = workDir + "/.run-" + tag + ".err";
  const pid_t pid = SpawnCapturing(argv, workDir, outPath, errPath, ChildEnvironment(ports, env));
  RunResult r;
  r.exitCode = ExitCode(WaitStatus(pid));
  r.out = ReadText(outPath);
  r.err = ReadText(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return r;
}

RunResult RunCtl(const std::vector<std::string>& args, const std::string& workDir,
                 const std::optional<std::string>& ports, const EnvOverrides& env) {
  std::vector<std::string> argv{BinPath("zentorctl")};
  argv.insert(argv.end(), args.begin(), args.end());
  // The write history goes below the test's folder, never into the user's own.
  EnvOverrides withState = env;
  // try_emplace keeps an XDG_STATE_HOME the caller already supplied.
  withState.try_emplace("XDG_STATE_HOME", workDir + "/state");
  return Run(argv, workDir, ports, withState);
}

}  // namespace testsupport
