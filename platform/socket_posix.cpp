// POSIX TCP streams for network ports: non-blocking sockets waited on with poll(), so a
// read costs no CPU while the line is quiet and a closed connection is seen at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network_port.h"

namespace zentor {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(left.count());
}

// A connection the server closed or reset is a hang-up; anything else a failure.
IoStatus StatusOf(int error) {
  switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ETIMEDOUT:  // keep-alive probes went unanswered
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      return IoStatus::HangUp;
    default:
      return IoStatus::Failed;
  }
}

int PendingError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

class PosixStreamSocket final : public StreamSocket {
 public:
  explicit PosixStreamSocket(int fd) : fd_(fd) {}
  ~PosixStreamSocket() override { ::close(fd_); }
  PosixStreamSocket(const PosixStreamSocket&) = delete;
  PosixStreamSocket& operator=(const PosixStreamSocket&) = delete;

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                std::chrono::milliseconds timeout) override {
    IoResult r;
    if (maxBytes == 0) return r;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, maxBytes, 0);
      if (got > 0) {
        r.count = static_cast<std::size_t>(got);
        return r;
      }
      if (got == 0) {  // the server closed the connection
        r.status = IoStatus::HangUp;
        return r;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        r.osError = errno;
        r.status = StatusOf(errno);
        return r;
      }
      const int wait = RemainingMs(deadline);
      if (wait == 0) return r;
      pollfd p{fd_, POLLIN, 0};
      const int n = ::poll(&p, 1, wait);
      if (n < 0 && errno != EINTR) {
        r.osError = errno;
        r.status = IoStatus::Failed;
        return r;
      }
      if (n == 0) return r;  // quiet until the deadline
      // Readable, hung up or in error: the next recv() tells which.
    }
  }

  IoResult Write(const std::uint8_t* data, std::size_t size,
                 std::chrono::milliseconds timeout) override {
    IoResult r;
    const auto deadline = Clock::now() + timeout;
    while (r.count < size) {
      const ssize_t put = ::send(fd_, data + r.count, size - r.count, MSG_NOSIGNAL);
      if (put > 0) {
        r.count += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        r.osError = errno;
        r.status = StatusOf(errno);
        return r;
      }
      pollfd p{fd_, POLLOUT, 0};
      const int n = ::poll(&p, 1, RemainingMs(deadline));
      if (n < 0 && errno != EINTR) {
        r.osError = errno;
        r.status = IoStatus::Failed;
        return r;
      }
      if (n == 0) {
        r.status = IoStatus::Timeout;
        return r;
      }
      if (p.revents & (POLLERR | POLLHUP)) {
        const int error = PendingError(fd_);
        r.osError = error;
        r.status = error ? StatusOf(error) : IoStatus::HangUp;
        return r;
      }
    }
    return r;
  }

 private:
  int fd_;
};

ConnectResult Fail(OpenError error, int osError, std::string reason) {
  ConnectResult r;
  r.error = error;
  r.osError = osError;
  r.reason = std::move(reason);
  return r;
}

// Why a connection failed, in the words of the message. Nothing listening is "not found";
// a host out of reach or silent is another error.
ConnectResult FailConnect(int error) {
  switch (error) {
    case ECONNREFUSED:
      return Fail(OpenError::NotFound, error, "connection refused");
    case ETIMEDOUT:
      return Fail(OpenError::Other, error,
                  "no answer within " +
                      std::to_string(kConnectTimeout.count() / 1000) + " s");
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return Fail(OpenError::Other, error, "host unreachable");
    case ENETUNREACH:
    case ENETDOWN:
      return Fail(OpenError::Other, error, "network unreachable");
    default:
      return Fail(OpenError::Other, error, std::strerror(error));
  }
}

void SetStreamOptions(int fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A server that vanished without closing is noticed within about a minute, not hours.
  const int idle = 30, interval = 5, count = 4;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// One address: connected, or the error number why not (ETIMEDOUT when the deadline came).
int ConnectOne(const addrinfo& a, Clock::time_point deadline, int* fdOut) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          a.ai_protocol);
  if (fd < 0) return errno;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) {
    *fdOut = fd;
    return 0;
  }
  if (errno != EINPROGRESS) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n == 0 ? ETIMEDOUT : errno;
      ::close(fd);
      return e;
    }
    const int e = PendingError(fd);
    if (e != 0) {
      ::close(fd);
      return e;
    }
    *fdOut = fd;
    return 0;
  }
}

}  // namespace

ConnectResult ConnectTcp(const std::string& host, const std::string& service,
                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY || rc == EAI_FAMILY) {
    // Without a configured address of that family (a loopback-only machine asked for ::1),
    // AI_ADDRCONFIG hides literal addresses too; ask again without it.
    hints.ai_flags = AI_NUMERICSERV;
    rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  }
  if (rc != 0) {
    switch (rc) {
      case EAI_NONAME:
      case EAI_NODATA:
        return Fail(OpenError::NotFound, 0, "unknown host name");
      case EAI_AGAIN:
        return Fail(OpenError::Other, 0, "the host name cannot be resolved now (no name server?)");
      case EAI_SYSTEM:
        return Fail(OpenError::Other, errno, std::strerror(errno));
      default:
        return Fail(OpenError::Other, 0, gai_strerror(rc));
    }
  }
  int lastError = ETIMEDOUT;
  int fd = -1;
  for (const addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    if (RemainingMs(deadline) == 0) break;
    lastError = ConnectOne(*a, deadline, &fd);
  }
  freeaddrinfo(list);
  if (fd < 0) return FailConnect(lastError);
  SetStreamOptions(fd);
  ConnectResult r;
  r.socket = std::make_unique<PosixStreamSocket>(fd);
  return r;
}

}  // namespace zentor
