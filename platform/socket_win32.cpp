// Winsock TCP streams for network ports: non-blocking sockets waited on with WSAPoll, so a
// read costs no CPU while the line is quiet and a closed connection is seen at once.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <mutex>

#include "platform/network_port.h"
#include "platform/system_error.h"

namespace zentor {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up so a wait never ends early. It is 0 once the
// deadline has passed and is capped at the int range that WSAPoll takes. For example, 1.2 ms left
// gives 2.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(left.count());
}

// Winsock is started once for the whole process and left running until it ends.
bool StartWinsock() {
  // call_once makes concurrent first connections start Winsock only once. started keeps the
  // result, so a failure is reported to every later caller.
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

// Errors of a connection that was closed, reset, stopped answering or became unreachable count as
// a hang-up. All others are failures.
IoStatus StatusOf(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAENETDOWN:
    case WSAENETRESET:
      return IoStatus::HangUp;
    default:
      return IoStatus::Failed;
  }
}

// Reads SO_ERROR, the error a non-blocking connect or the connection recorded. If getsockopt
// itself fails, its own error is returned.
int PendingError(SOCKET s) {
  int error = 0;
  int size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    return WSAGetLastError();
  }
  return error;
}

// recv and send take an int length, so each call gets at most 2^30 bytes. A 3 GiB write goes out
// in several pieces through Write's loop.
int ChunkOf(std::size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<int>(size); }

class WinsockStream final : public StreamSocket {
 public:
  explicit WinsockStream(SOCKET s) : s_(s) {}
  // The object owns the socket and closes it once; copying is deleted so no second close happens.
  ~WinsockStream() override { closesocket(s_); }
  WinsockStream(const WinsockStream&) = delete;
  WinsockStream& operator=(const WinsockStream&) = delete;

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                std::chrono::milliseconds timeout) override {
    IoResult r;
    // A zero-length read returns the empty result at once, without touching the socket.
    if (maxBytes == 0) return r;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const int got = recv(s_, reinterpret_cast<char*>(buffer), ChunkOf(maxBytes), 0);
      if (got > 0) {
        r.count = static_cast<std::size_t>(got);
        return r;
      }
      if (got == 0) {  // the server closed the connection
        r.status = IoStatus::HangUp;
        return r;
      }
      const int error = WSAGetLastError();
      // WSAEWOULDBLOCK only means no data yet. Any other error ends the read with its status.
      if (error != WSAEWOULDBLOCK && error != WSAEINTR) {
        r.osError = error;
        r.status = StatusOf(error);
        return r;
      }
      const int wait = RemainingMs(deadline);
      // Out of time: count 0 with the status left unchanged reports a quiet line, not an error.
      if (wait == 0) return r;
      WSAPOLLFD p{};
      p.fd = s_;
      p.events = POLLRDNORM;
      const int n = WSAPoll(&p, 1, wait);
      if (n == SOCKET_ERROR) {
        r.osError = WSAGetLastError();
        r.status = IoStatus::Failed;
        return r;
      }
      // Otherwise the loop repeats, and the next recv shows whether data, a close or an error
      // arrived.
      if (n == 0) return r;  // quiet until the deadline
    }
  }

  IoResult Write(const std::uint8_t* data, std::size_t size,
                 std::chrono::milliseconds timeout) override {
    IoResult r;
    const auto deadline = Clock::now() + timeout;
    // Partial sends continue from r.count, so after a failure or time-out r.count tells how much
    // was sent.
    while (r.count < size) {
      const int put =
          send(s_, reinterpret_cast<const char*>(data + r.count), ChunkOf(size - r.count), 0);
      if (put > 0) {
        r.count += static_cast<std::size_t>(put);
        continue;
      }
      // A send that accepted nothing is treated as would-block, and the loop waits until the
      // socket is writable.
      const int error = put == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
      if (error != WSAEWOULDBLOCK && error != WSAEINTR) {
        r.osError = error;
        r.status = StatusOf(error);
        return r;
      }
      WSAPOLLFD p{};
      p.fd = s_;
      p.events = POLLWRNORM;
      const int n = WSAPoll(&p, 1, RemainingMs(deadline));
      if (n == SOCKET_ERROR) {
        r.osError = WSAGetLastError();
        r.status = IoStatus::Failed;
        return r;
      }
      if (n == 0) {
        r.status = IoStatus::Timeout;
        return r;
      }
      // An error or hang-up seen by the poll is resolved by the pending error. When there is none,
      // the result is HangUp.
      if (p.revents & (POLLERR | POLLHUP)) {
        const int pending = PendingError(s_);
        r.osError = pending;
        r.status = pending ? StatusOf(pending) : IoStatus::HangUp;
        return r;
      }
    }
    return r;
  }

 private:
  SOCKET s_;
};

ConnectResult Fail(OpenError error, int osError, std::string reason) {
  ConnectResult r;
  r.error = error;
  r.osError = osError;
  r.reason = std::move(reason);
  return r;
}

// Only a refused connection is NotFound, since it means nothing is listening there.
// kConnectTimeout is in milliseconds and is shown in whole seconds, so 2500 would read "2 s".
ConnectResult FailConnect(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return Fail(OpenError::NotFound, error, "connection refused");
    case WSAETIMEDOUT:
      return Fail(OpenError::Other, error,
                  "no answer within " + std::to_string(kConnectTimeout.count() / 1000) + " s");
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
      return Fail(OpenError::Other, error, "host unreachable");
    case WSAENETUNREACH:
    case WSAENETDOWN:
      return Fail(OpenError::Other, error, "network unreachable");
    default:
      return Fail(OpenError::Other, error, SystemErrorText(error));
  }
}

void SetStreamOptions(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  // Keep-alive on, with probes after 30 s of silence every 5 s, so a server that vanished
  // without closing is noticed within about a minute.
  tcp_keepalive settings{};
  settings.onoff = 1;
  // These values are in milliseconds: the first probe comes after 30 s idle, then one every 5 s.
  settings.keepalivetime = 30000;
  settings.keepaliveinterval = 5000;
  DWORD returned = 0;
  if (WSAIoctl(s, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
               nullptr) != 0) {
    // If the per-socket timings cannot be set, keep-alive is still switched on with the system's
    // own timings.
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  }
}

int ConnectOne(const addrinfo& a, Clock::time_point deadline, SOCKET* out) {
  const SOCKET s = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  u_long nonBlocking = 1;
  // Non-blocking mode makes connect return at once, so the wait below can honour the deadline.
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const int e = WSAGetLastError();
    closesocket(s);
    return e;
  }
  if (connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) {
    *out = s;
    return 0;
  }
  const int started = WSAGetLastError();
  // On a non-blocking socket, a connect still in progress reports WSAEWOULDBLOCK.
  if (started != WSAEWOULDBLOCK && started != WSAEINPROGRESS) {
    closesocket(s);
    return started;
  }
  // select(), not WSAPoll: WSAPoll does not report a refused connection on every version.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  const int wait = RemainingMs(deadline);
  // Splits the milliseconds into seconds and microseconds: 2500 gives {2, 500000}.
  timeval limit{wait / 1000, (wait % 1000) * 1000};
  const int n = select(0, nullptr, &writable, &failed, &limit);
  if (n <= 0) {
    const int e = n == 0 ? WSAETIMEDOUT : WSAGetLastError();
    closesocket(s);
    return e;
  }
  const int e = PendingError(s);
  // A socket in the failed set may still show SO_ERROR 0; that case is reported as refused.
  if (e != 0 || FD_ISSET(s, &failed)) {
    closesocket(s);
    return e ? e : WSAECONNREFUSED;
  }
  *out = s;
  return 0;
}

}  // namespace

ConnectResult ConnectTcp(const std::string& host, const std::string& service,
                         std::chrono::milliseconds timeout) {
  // Winsock must be running before getaddrinfo or socket can be called.
  if (!StartWinsock()) return Fail(OpenError::Other, 0, "Winsock could not be started");
  // One deadline covers name resolution and every address tried.
  const auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    switch (rc) {
      case WSAHOST_NOT_FOUND:
      case WSANO_DATA:
        return Fail(OpenError::NotFound, rc, "unknown host name");
      case WSATRY_AGAIN:
        return Fail(OpenError::Other, rc, "the host name cannot be resolved now (no name server?)");
      default:
        return Fail(OpenError::Other, rc, SystemErrorText(rc));
    }
  }
  int lastError = WSAETIMEDOUT;
  SOCKET s = INVALID_SOCKET;
  // Addresses are tried in order until one connects, and the last attempt's error is reported. If
  // the time is gone before the first attempt, the error stays WSAETIMEDOUT.
  for (const addrinfo* a = list; a && s == INVALID_SOCKET; a = a->ai_next) {
    if (RemainingMs(deadline) == 0) break;
    lastError = ConnectOne(*a, deadline, &s);
  }
  freeaddrinfo(list);
  if (s == INVALID_SOCKET) return FailConnect(lastError);
  SetStreamOptions(s);
  ConnectResult r;
  // The stream object takes ownership of the socket and closes it when it is destroyed.
  r.socket = std::make_unique<WinsockStream>(s);
  return r;
}

}  // namespace zentor
