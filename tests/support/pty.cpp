#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {
namespace {

// Reads from fd until `count` bytes came or `quiet` passed without any.
PtyBytes ReadUpTo(int fd, std::size_t count, std::chrono::milliseconds quiet) {
  PtyBytes out;
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    std::uint8_t buf[4096];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void CloseOnExec(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

void MakeRaw(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
}

TestPty::TestPty() {
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  path = name;
  CloseOnExec(master);
  CloseOnExec(slave);
  MakeRaw(master);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

TestPty::~TestPty() {
  CloseMaster();
  CloseSlave();
}

void TestPty::CloseMaster() {
  if (master >= 0) ::close(master);
  master = -1;
}

void TestPty::CloseSlave() {
  if (slave >= 0) ::close(slave);
  slave = -1;
}

PtyBytes TestPty::Pending() const {
  PtyBytes out(4096);
  const ssize_t n = ::read(master, out.data(), out.size());
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

PtyBytes TestPty::ReadMaster(std::size_t count, std::chrono::milliseconds quiet) {
  return ReadUpTo(master, count, quiet);
}

RawTty::RawTty(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ >= 0) MakeRaw(fd_);
}

RawTty::~RawTty() { Close(); }

void RawTty::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawTty::Write(const PtyBytes& bytes) {
  return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

PtyBytes RawTty::Exchange(const PtyBytes& request, std::size_t count,
                          std::chrono::milliseconds quiet) {
  if (!Write(request)) return {};
  return ReadUpTo(fd_, count, quiet);
}

std::size_t RawTty::FillUntilFull() {
  const PtyBytes block(1024, 0x55);
  std::size_t total = 0;
  // The kernel moves written bytes on to the other side in the background and so makes room
  // again shortly after a write was refused: the line counts as full only once several
  // pauses in a row bring no more room.
  for (int quietRounds = 0; quietRounds < 3;) {
    bool wrote = false;
    for (;;) {
      const ssize_t n = ::write(fd_, block.data(), block.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
      wrote = true;
    }
    quietRounds = wrote ? 0 : quietRounds + 1;
    ::usleep(20000);
  }
  return total;
}

}  // namespace testsupport
