// A shell command run for its effect (a label printer, a script), with variables added to
// its environment and a time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zentor {

// Whether this system runs such commands at all (Windows does not, for now).
bool ShellCommandsSupported();

// Runs command through the shell with vars added to (or replacing in) the environment, and
// waits for it at most timeoutSeconds; past that it is ended with everything it started.
// Empty when it exited with status 0, else what became of it ("exit status 3", "ended after
// 30 s without finishing", ...). Safe to call from any thread.
std::string RunShellCommand(const std::string& command,
                            const std::vector<std::pair<std::string, std::string>>& vars,
                            int timeoutSeconds);

}  // namespace zentor
