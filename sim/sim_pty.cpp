// Pty pair set-up for the simulator.
#include "sim/sim_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace zentor::sim {
namespace {

// Without raw mode the line discipline would translate CR, swallow flow-control and
// signal bytes and echo input back.
bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Whether a descriptor of any process, other than this process's own `ownFd`, has the tty
// at `path` open. Processes whose descriptors cannot be read are taken as not holding it.
bool OthersHold(const std::string& path, int ownFd) {
  namespace fs = std::filesystem;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError);
         !fdError && fd != fs::directory_iterator(); fd.increment(fdError)) {
      if (pid == self && fd->path().filename() == std::to_string(ownFd)) continue;
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError) == path) return true;
    }
  }
  return false;
}

}  // namespace

bool Pty::Open() {
  HangUp();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return false;
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    ClosePair();
    return false;
  }
  path_ = name;
  deviceSide_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (deviceSide_ < 0 || !MakeRaw(deviceSide_) || !MakeRaw(master_)) {
    ClosePair();
    return false;
  }
  // Watched after the simulator's own open, so only clients' opens and closes are seen.
  // Without the watch the simulator still works; only a killed client's exclusive mode
  // would linger.
  closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (closeWatch_ >= 0 &&
      inotify_add_watch(closeWatch_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    ::close(closeWatch_);
    closeWatch_ = -1;
  }
  if (heldSide_ >= 0) ::close(heldSide_);
  heldSide_ = -1;
  return true;
}

void Pty::ClientClosed() {
  // Events come in order: only when the last one is a close may the port have no user left.
  alignas(inotify_event) char events[4096];
  bool closedLast = false;
  for (ssize_t n; (n = ::read(closeWatch_, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->mask & IN_OPEN) closedLast = false;
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) closedLast = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (!closedLast) return;
  // Most clients end the mode themselves before they close; then there is nothing to do.
  int exclusive = 0;
  if (ioctl(deviceSide_, TIOCGEXCL, &exclusive) == 0 && exclusive == 0) return;
  // A client that opened the port since is still its user and keeps its mode.
  if (!OthersHold(path_, deviceSide_)) ioctl(deviceSide_, TIOCNXCL);
}

void Pty::ClosePair() {
  if (master_ >= 0) ::close(master_);
  if (deviceSide_ >= 0) ::close(deviceSide_);
  if (closeWatch_ >= 0) ::close(closeWatch_);
  master_ = -1;
  deviceSide_ = -1;
  closeWatch_ = -1;
  path_.clear();
}

void Pty::HangUp() {
  if (deviceSide_ >= 0) {
    if (heldSide_ >= 0) ::close(heldSide_);
    heldSide_ = std::exchange(deviceSide_, -1);
  }
  ClosePair();
}

void Pty::Close() {
  ClosePair();
  if (heldSide_ >= 0) ::close(heldSide_);
  heldSide_ = -1;
}

bool PointLink(const std::string& linkPath, const std::string& target) {
  if (linkPath.empty()) return true;
  const std::string temp = linkPath + ".new";
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) return false;
  if (::rename(temp.c_str(), linkPath.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void RemoveLink(const std::string& linkPath, const std::string& target) {
  if (linkPath.empty() || target.empty()) return;
  char buffer[512];
  const ssize_t n = ::readlink(linkPath.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return;
  buffer[n] = 0;
  if (target == buffer) ::unlink(linkPath.c_str());
}

}  // namespace zentor::sim
