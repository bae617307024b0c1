// Pty pair set-up for the simulator.
#include "sim/sim_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace

bool Pty::Open() {
  Close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return false;
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    Close();
    return false;
  }
  path_ = name;
  deviceSide_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (deviceSide_ < 0 || !MakeRaw(deviceSide_) || !MakeRaw(master_)) {
    Close();
    return false;
  }
  return true;
}

void Pty::Close() {
  if (master_ >= 0) ::close(master_);
  if (deviceSide_ >= 0) ::close(deviceSide_);
  master_ = -1;
  deviceSide_ = -1;
  path_.clear();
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
