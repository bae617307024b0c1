/*
 * Runs a command through /bin/sh -c in a child process that leads its own process group. The
 * child's environment is the current one with the given variables added or replaced. The parent
 * checks the child every 20 ms until it exits or the time limit passes. When time runs out, the
 * whole group is killed and the child is reaped.
 */
#include "platform/shell_command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace zentor {

bool ShellCommandsSupported() { return true; }

std::string RunShellCommand(const std::string& command,
                       const std::vector<std::pair<std::string, std::string>>& vars,
                       int timeoutSeconds) {
  // Everything the child needs is made before fork: other threads may hold the allocator's
  // lock at that moment, so the child only calls what is safe then.
  std::vector<std::string> env;
  // Each existing entry is kept unless a var has the same name. An entry without '=' counts its
  // whole text as its name. For example, vars {PRINTER=lp2} drops "PRINTER=lp1", and the loop
  // below appends "PRINTER=lp2".
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& var : vars) replaced |= var.first == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  // envp points into the strings of env, so env must outlive execve.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Writable copies, because argv needs non-const char* for execve.
  std::string shell = "sh", dashC = "-c", text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  const pid_t pid = fork();
  if (pid < 0) return std::string("cannot start it: ") + std::strerror(errno);
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a time-out ends what it started as well
    execve("/bin/sh", argv, envp.data());
    // Reached only when execve failed; 127 is the shell's status for a command it could not run.
    _exit(127);
  }
  // Also set in the parent, so the group exists before kill(-pid) whichever process runs first.
  setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return std::string("lost it: ") + std::strerror(errno);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // Reaps the killed child so it does not stay a zombie.
      waitpid(pid, &status, 0);
      return "ended after " + std::to_string(timeoutSeconds) + " s without finishing";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace zentor
