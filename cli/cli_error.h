// Exit codes of zentorctl and the one exception its commands throw to end with one of them.
#pragma once

#include <stdexcept>
#include <string>

namespace zentorctl {

// One exit code per class of failure; --help and the README list the same values.
enum ExitCode : int {
  kExitOk = 0,
  kExitLocalFailure = 1,  // an output file could not be written, or an unexpected error
  kExitBadInput = 2,      // usage, unreadable or malformed input file, invalid values
  kExitNoDevice = 3,      // no port answered as the device (or none could be opened)
  kExitDeviceFailed = 4,  // the device refused a command, did not answer, or sent a bad record
  kExitStopped = 130,     // Ctrl-C, SIGTERM or SIGHUP cut the work short (128 + SIGINT)
};

// Ends a command: main prints "zentorctl: <message>" on stderr and exits with code.
class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace zentorctl
