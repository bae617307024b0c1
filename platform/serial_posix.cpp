// POSIX serial ports: a raw 115200 8N1 line without flow control, taken exclusively,
// read and written with poll() so that waiting costs no CPU and a hang-up ends at once.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network_port.h"
#include "platform/serial_port.h"

namespace zentor {
namespace {

using Clock = std::chrono::steady_clock;

// What one poll(), read() or write() call amounted to, before it becomes an IoStatus.
enum class Outcome { Moved, Idle, Interrupted, Error };

// The single place where system results become link statuses. polledEvents is the
// revents of the poll() that came before the call (0 when there was none); result and
// error are the call's return value and errno.
IoStatus ClassifyCall(short polledEvents, bool wasRead, ssize_t result, int error,
                      Outcome* outcome) {
  if (polledEvents & (POLLHUP | POLLERR | POLLNVAL)) {
    // A hang-up can come with data still pending; the caller reads that first and only
    // reports the hang-up once nothing is left.
    if (!(polledEvents & POLLIN) || result <= 0) {
      *outcome = Outcome::Error;
      return (polledEvents & POLLNVAL) ? IoStatus::Failed : IoStatus::HangUp;
    }
  }
  if (result > 0) {
    *outcome = Outcome::Moved;
    return IoStatus::Ok;
  }
  if (result == 0) {
    // A read of nothing right after poll() said "readable" means the other end is gone.
    if (wasRead && (polledEvents & POLLIN)) {
      *outcome = Outcome::Error;
      return IoStatus::HangUp;
    }
    *outcome = Outcome::Idle;
    return IoStatus::Ok;
  }
  switch (error) {
    case EINTR:
      *outcome = Outcome::Interrupted;
      return IoStatus::Ok;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      *outcome = Outcome::Idle;
      return IoStatus::Ok;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
      *outcome = Outcome::Error;
      return IoStatus::HangUp;
    default:
      *outcome = Outcome::Error;
      return IoStatus::Failed;
  }
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(left.count());
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override {
    // The exclusive flag outlives this descriptor while anything else keeps the tty open
    // (a simulator holds its own handle); clear it so the next open is not refused.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                std::chrono::milliseconds timeout) override {
    IoResult r;
    if (maxBytes == 0) return r;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      const int n = ::poll(&p, 1, RemainingMs(deadline));
      Outcome outcome;
      if (n < 0) {
        r.status = ClassifyCall(0, true, -1, errno, &outcome);
        if (outcome == Outcome::Interrupted) continue;
        r.osError = errno;
        return r;
      }
      if (n == 0) return r;  // quiet line until the deadline
      ssize_t got = 0;
      int error = 0;
      if (p.revents & POLLIN) {
        got = ::read(fd_, buffer, maxBytes);
        error = got < 0 ? errno : 0;
      }
      r.status = ClassifyCall(p.revents, true, got, error, &outcome);
      r.osError = error;
      if (outcome == Outcome::Moved) {
        r.count = static_cast<std::size_t>(got);
        return r;
      }
      if (outcome == Outcome::Error) return r;
      if (RemainingMs(deadline) == 0) return r;
    }
  }

  IoResult Write(const std::uint8_t* data, std::size_t size,
                 std::chrono::milliseconds timeout) override {
    IoResult r;
    const auto deadline = Clock::now() + timeout;
    while (r.count < size) {
      const ssize_t put = ::write(fd_, data + r.count, size - r.count);
      Outcome outcome;
      r.status = ClassifyCall(0, false, put, put < 0 ? errno : 0, &outcome);
      if (outcome == Outcome::Moved) {
        r.count += static_cast<std::size_t>(put);
        continue;
      }
      if (outcome == Outcome::Error) {
        r.osError = errno;
        return r;
      }
      if (outcome == Outcome::Interrupted) continue;
      // The port's buffer is full: wait until it drains, but not past the deadline.
      pollfd p{fd_, POLLOUT, 0};
      const int n = ::poll(&p, 1, RemainingMs(deadline));
      if (n < 0) {
        r.status = ClassifyCall(0, false, -1, errno, &outcome);
        if (outcome == Outcome::Interrupted) continue;
        r.osError = errno;
        return r;
      }
      if (n == 0) {
        r.status = IoStatus::Timeout;
        return r;
      }
      r.status = ClassifyCall(p.revents, false, 0, 0, &outcome);
      if (outcome == Outcome::Error) return r;
    }
    r.status = IoStatus::Ok;
    return r;
  }

 private:
  int fd_;
};

OpenResult Refuse(int fd, OpenError error, int osError, std::string reason) {
  if (fd >= 0) ::close(fd);
  OpenResult r;
  r.error = error;
  r.osError = osError;
  r.reason = std::move(reason);
  return r;
}

OpenResult RefuseErrno(int fd, int osError, const std::string& what) {
  switch (osError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return Refuse(fd, OpenError::NotFound, osError, "not found");
    case EACCES:
    case EPERM:
      return Refuse(fd, OpenError::PermissionDenied, osError,
                    "permission denied - add your user to the dialout group");
    case EBUSY:
    case EWOULDBLOCK:
      return Refuse(fd, OpenError::Busy, osError, "busy: held by another program");
    default:
      return Refuse(fd, OpenError::Other, osError, what + ": " + std::strerror(osError));
  }
}

// Raw 115200 8N1: no echo, no line editing, no translation of CR or control bytes, no
// flow control; reads return at once (the poll() does the waiting).
bool ConfigureLine(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  tcflush(fd, TCIOFLUSH);
  return true;
}

}  // namespace

OpenResult OpenSerialPort(const std::string& path) {
  if (IsNetworkPortName(path)) return OpenNetworkPort(path);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return RefuseErrno(-1, errno, "open");
  // The advisory lock is what tells that another program holds the port; TIOCEXCL
  // then keeps later opens out (root is not kept out by it, the lock still applies).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return RefuseErrno(fd, errno, "lock");
  if (ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    if (e != ENOTTY && e != EINVAL) return RefuseErrno(fd, e, "exclusive mode");
  }
  if (!ConfigureLine(fd)) {
    const int e = errno;
    return RefuseErrno(fd, e, "line settings");
  }
  OpenResult r;
  r.port = std::make_unique<PosixSerialPort>(fd);
  return r;
}

}  // namespace zentor
