/*
 * Runs zentor-sim as a child process with its stdout on a pipe. Start reads the first line from
 * that pipe as the pty path, waits at most 10 s, then closes the pipe. When a folder is given, the
 * link, transcript and saved-record paths go on the command line, and SavedRecord, ReceivedFrames
 * and Received later read those files. StopWith signals and reaps the child once. LinkWatch uses
 * inotify on the link's folder to see the link's name created or renamed into place.
 */
#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the simulator may take to print its pty path after starting.
constexpr std::chrono::milliseconds kSimStartTimeout{10000};
// How long a restarted simulator may take to offer its new pty.
constexpr std::chrono::milliseconds kReplugTimeout{10000};
constexpr std::uint8_t kIdentifyClass = 0x10;

// "0A 1B" -> {0x0A, 0x1B}.
Bytes ParseHex(const std::string& text) {
  Bytes out;
  // Steps three characters per byte: for "0A 1B", i=0 reads "0A", i=3 reads "1B", and i=6 stops.
  // In "0A 1", the lone last digit fails i+1 < size and is dropped.
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Reads one line from fd, waiting at most until deadline; empty when none came whole.
std::string ReadLine(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A line cut short by the deadline is dropped, not returned.
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or interruption loops back to the deadline check, which ends the wait.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    // End of file, as when the simulator exits before printing, gives an empty path, so started()
    // is false.
    if (n <= 0) return {};
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BinPath("zentor-sim")};
  argv.insert(argv.end(), args.begin(), args.end());
  Start(std::move(argv), {});
}

SimProcess::SimProcess(const TempDir& dir, const std::vector<std::string>& args)
    : link_(dir / "sim.link"), transcript_(dir / "transcript.txt"), saved_(dir / "saved.bin") {
  std::vector<std::string> argv{BinPath("zentor-sim"), "--link", link_, "--transcript",
                                transcript_, "--save-config", saved_};
  argv.insert(argv.end(), args.begin(), args.end());
  Start(std::move(argv), dir / "sim.err");
}

void SimProcess::Start(std::vector<std::string> argv, const std::string& errPath) {
  int fds[2];
  // Both ends are close-on-exec so the child keeps neither. dup2 onto descriptor 1 gives the child
  // a copy without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // With no errPath the child inherits the test's own stderr.
  if (!errPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  try {
    pid_ = Spawn(std::move(argv), &actions, ChildEnvironment(std::nullopt));
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end, so ReadLine sees end of file as soon as the child exits
  // instead of waiting out the timeout.
  close(fds[1]);
  // The simulator prints its pty path once the pty and the link exist.
  ptyPath_ = ReadLine(fds[0], Clock::now() + kSimStartTimeout);
  close(fds[0]);
}

SimProcess::~SimProcess() { Stop(); }

int SimProcess::StopWith(int sig) {
  // After a reap pid_ is -1, so later calls, including the destructor's Stop, return -1 without
  // signalling.
  if (pid_ < 0) return -1;
  // With sig 0 this only waits, for a simulator expected to exit by itself.
  if (sig != 0) kill(pid_, sig);
  const int status = WaitStatus(pid_);
  pid_ = -1;
  return status;
}

bool SimProcess::Stop() { return ExitCode(StopWith(SIGTERM)) == 0; }

Bytes SimProcess::SavedRecord() const { return ReadBytes(saved_); }

int SimProcess::ReceivedFrames(const std::string& classHex) const {
  const std::string text = ReadText(transcript_);
  // Counts every RX line of that class, whatever the status written after the class, unlike
  // Received.
  const std::string mark = " RX " + classHex + " ";
  int count = 0;
  // Searching again from at+1 lets the marks be counted one by one without skipping any.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    ++count;
  }
  return count;
}

// Transcript lines look like
//   "    12.345 ms RX A0 ok   payload: 03 00 08  raw: 02 A3 03 00 08 A8".
std::vector<Frame> SimProcess::Received() const {
  std::istringstream lines(ReadText(transcript_));
  std::vector<Frame> frames;
  std::string line;
  static const std::string kPayload = "payload: ";
  while (std::getline(lines, line)) {
    const std::size_t rx = line.find(" RX ");
    const std::size_t payload = line.find(kPayload);
    const std::size_t raw = line.find("  raw:");
    if (rx == std::string::npos || payload == std::string::npos || raw == std::string::npos) continue;
    // In " RX A0 ok ", rx+4 is the first class digit and rx+7 the status, so lines with another
    // status are skipped.
    if (line.compare(rx + 7, 3, "ok ") != 0) continue;
    Frame frame;
    frame.cls = static_cast<std::uint8_t>(std::stoul(line.substr(rx + 4, 2), nullptr, 16));
    const std::size_t from = payload + kPayload.size();
    // The text between "payload: " and "  raw:", such as "03 00 08", becomes {0x03, 0x00, 0x08}.
    frame.payload = ParseHex(line.substr(from, raw - from));
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<Frame> WithoutIdentify(const std::vector<Frame>& frames) {
  std::vector<Frame> out;
  for (const Frame& f : frames) {
    // Keeps the other frames in their received order.
    if (f.cls != kIdentifyClass) out.push_back(f);
  }
  return out;
}

LinkWatch::LinkWatch(const std::string& linkPath)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      name_(fs::path(linkPath).filename().string()) {
  if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
  const std::string folder = fs::path(linkPath).parent_path().string();
  // IN_CREATE sees a link made in place, and IN_MOVED_TO one made under another name and renamed
  // over the link. Only events after this call are reported.
  if (inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
    throw std::runtime_error("cannot watch " + folder);
  }
}

// fd_ is always open here, since the constructor throws otherwise.
LinkWatch::~LinkWatch() { close(fd_); }

bool LinkWatch::WaitForNewPort() {
  const auto deadline = Clock::now() + kReplugTimeout;
  // Aligned so that events can be read in place from the buffer.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // The descriptor is non-blocking, and a failed read gives -1, which skips the loop below.
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    // Events vary in length: each is the header plus len bytes of padded, NUL-terminated name, and
    // at steps over both.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events without a name, or for other entries of the folder, are passed over.
      if (event->len > 0 && name_ == event->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace testsupport
