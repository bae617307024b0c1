// Running the real executables from tests: the simulator in the background (waited for
// through the pty path it prints, ended by its pid) and zentorctl to completion.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteBytes;
using testsupport::WriteText;
bool Exists(const std::string& path);

std::string BinPath(const std::string& program);

struct RunResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Variables set (replacing the test's own) for a program run.
using EnvOverrides = std::map<std::string, std::string>;

// Runs a program to completion with the test's environment, except that
// ZENTOR_SERIAL_PORTS is set to ports (or removed when nothing is given) and the
// variables in env are set.
RunResult Run(const std::vector<std::string>& argv, const std::string& workDir,
              const std::optional<std::string>& ports, const EnvOverrides& env = {});

// zentorctl with the simulator's link (or the given ports) as its only listed port.
RunResult RunCtl(const std::vector<std::string>& args, const std::string& workDir,
                 const std::optional<std::string>& ports, const EnvOverrides& env = {});

// One command frame the simulator received: its class and payload.
struct Frame {
  std::uint8_t cls = 0;
  Bytes payload;
  bool operator==(const Frame&) const = default;
};

// zentor-sim in the background with a link, a transcript and a saved record in dir.
class SimProcess {
 public:
  SimProcess(const TempDir& dir, const std::vector<std::string>& args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool started() const { return !ptyPath_.empty(); }
  const std::string& ptyPath() const { return ptyPath_; }
  const std::string& link() const { return link_; }
  // Ends the simulator (SIGTERM to its pid) and waits for it; true when it exited 0.
  bool Stop();
  // After Stop: the record it held at the end.
  Bytes SavedRecord() const;
  // Frames of a class the simulator received, e.g. "50" for the configuration write.
  int ReceivedFrames(const std::string& classHex) const;
  // Every frame it received with a good checksum, in order, read from its transcript.
  std::vector<Frame> Received() const;

 private:
  pid_t pid_ = -1;
  std::string link_, transcript_, saved_, ptyPath_;
};

// Notices when the simulator points its link at a new pty, as it does when it comes back
// after a restart. Watch from before the command that restarts the device.
class LinkWatch {
 public:
  explicit LinkWatch(const std::string& linkPath);
  ~LinkWatch();
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;
  // True once the link has been put in place again since the watch began.
  bool WaitForNewPort();

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace e2e
