/*
 * On Windows no command is run: support is reported as false, and each call returns a fixed
 * reason.
 */
#include "platform/shell_command.h"

namespace zentor {

bool ShellCommandsSupported() { return false; }

std::string RunShellCommand(const std::string&,
                            const std::vector<std::pair<std::string, std::string>>&, int) {
  return "shell commands are not run on this system";
}

}  // namespace zentor
