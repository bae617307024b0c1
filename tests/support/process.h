// Running the project's executables from tests: a program to completion with its output
// caught, and the pieces the simulator process is started with.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The path of one of the project's executables in the build's bin folder.
std::string BinPath(const std::string& program);

bool Exists(const std::string& path);  // also a dangling symlink
// Waits (at most a minute) until the file holds at least n lines.
bool WaitForLines(const std::string& path, std::size_t n);

struct RunResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Variables set (replacing the test's own) for a program run.
using EnvOverrides = std::map<std::string, std::string>;

// The test's environment for a child, except that ZENTOR_SERIAL_PORTS is set to ports (or
// removed when nothing is given) and the variables in overrides are set.
std::vector<std::string> ChildEnvironment(const std::optional<std::string>& ports,
                                          const EnvOverrides& overrides = {});

// Runs a program to completion in workDir with ChildEnvironment(ports, env), standard input
// from /dev/null; its output is caught through files in workDir.
RunResult Run(const std::vector<std::string>& argv, const std::string& workDir,
              const std::optional<std::string>& ports, const EnvOverrides& env = {});

// zentorctl with the given ports (the simulator's link, usually) as its only listed ones.
RunResult RunCtl(const std::vector<std::string>& args, const std::string& workDir,
                 const std::optional<std::string>& ports, const EnvOverrides& env = {});

// Starts argv (argv[0] a path) with the given file actions and environment; throws when it
// cannot be started.
pid_t Spawn(std::vector<std::string> argv, const posix_spawn_file_actions_t* actions,
            std::vector<std::string> env);

// Starts argv with standard input from /dev/null and standard output and error written to
// outPath and errPath, in workDir (the test's own folder when empty), with env.
pid_t SpawnCapturing(std::vector<std::string> argv, const std::string& workDir,
                     const std::string& outPath, const std::string& errPath,
                     std::vector<std::string> env);

// Waits for a child to end; its wait status (as waitpid gives it), -1 when it cannot be had.
int WaitStatus(pid_t pid);

// The exit code in a wait status; -1 when the program did not exit normally.
int ExitCode(int waitStatus);

}  // namespace testsupport
