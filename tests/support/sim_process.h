// zentor-sim as a child process, waited for through the pty path it prints first and ended
// by its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// One command frame the simulator received: its class and payload.
struct Frame {
  std::uint8_t cls = 0;
  Bytes payload;
  bool operator==(const Frame&) const = default;
};

class SimProcess {
 public:
  // zentor-sim with exactly these arguments; its errors go to the test's own stderr.
  explicit SimProcess(const std::vector<std::string>& args);
  // zentor-sim with its link, transcript and saved record in dir ("sim.link",
  // "transcript.txt", "saved.bin"), its errors in "sim.err", then args.
  SimProcess(const TempDir& dir, const std::vector<std::string>& args);
  // Ends a simulator still running as Stop does.
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The first line it printed, its pty path (waited for at most 10 s); empty when it ended
  // or stayed silent instead.
  const std::string& ptyPath() const { return ptyPath_; }
  bool started() const { return !ptyPath_.empty(); }
  // Ends the simulator (SIGTERM to its pid) and waits for it; true when it exited 0.
  bool Stop();
  // Sends sig (0: none, only waits) and returns the wait status; -1 when it was reaped
  // already.
  int StopWith(int sig);

  // Only for a simulator started in a folder:
  const std::string& link() const { return link_; }
  // After Stop: the record it held at the end.
  Bytes SavedRecord() const;
  // Frames of a class the simulator received, e.g. "50" for the configuration write.
  int ReceivedFrames(const std::string& classHex) const;
  // Every frame it received with a good checksum, in order, read from its transcript.
  std::vector<Frame> Received() const;

 private:
  void Start(std::vector<std::string> argv, const std::string& errPath);

  pid_t pid_ = -1;
  std::string link_, transcript_, saved_, ptyPath_;
};

// Frames other than identify (class 0x10): what a command did beyond finding the device.
std::vector<Frame> WithoutIdentify(const std::vector<Frame>& frames);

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

}  // namespace testsupport
