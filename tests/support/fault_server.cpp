/*
 * A scripted RFC 2217 server for tests: a background thread accepts one loopback client at a time
 * and relays its data to a pty and the pty's output back, while answering telnet option requests
 * and COM-PORT sub-negotiations according to the chosen ServerFault. ClientStream parses what the
 * client sends, splitting it into device data and the replies the server owes. ServeClient escapes
 * the device's bytes and adds the configured misbehaviour. One byte written to the stop pipe ends
 * both the client loop and the accept loop, and the destructor then joins the thread.
 */
#include "tests/support/fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240, kNop = 241;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;

// Loops because send may accept only part of the buffer; a failed send or a closed peer ends the
// loop quietly. MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE.
void SendAll(int fd, const Bytes& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

void WriteAll(int fd, const Bytes& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    // The pty is opened non-blocking, so a full pty buffer gives EAGAIN; waiting up to 100 ms for
    // POLLOUT and retrying avoids dropping the rest.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The client's side of the connection, parsed apart from the code under test: data bytes,
// option requests and COM-PORT sub-negotiations.
class ClientStream {
 public:
  // Splits input; answers go to answers, data to the device.
  void Feed(const std::uint8_t* in, std::size_t n, ServerFault fault, Bytes* data, Bytes* answers) {
    // The parser state survives between calls, so a command split across two recv batches is still
    // recognised. For example, IAC IAC yields one 0xFF data byte.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = in[i];
      switch (state_) {
        case 0:  // data
          if (b == kIac) state_ = 1;
          else data->push_back(b);
          break;
        case 1:  // after IAC
          if (b == kIac) {
            data->push_back(b);
            state_ = 0;
          } else if (b >= kWill && b <= kDont) {
            verb_ = b;
            state_ = 2;
          } else if (b == kSb) {
            sb_.clear();
            state_ = 3;
          } else {
            // Any other command after IAC, such as NOP, is swallowed without a reply.
            state_ = 0;
          }
          break;
        case 2:  // the option of a request
          Answer(verb_, b, fault, answers);
          state_ = 0;
          break;
        case 3:  // inside SB
          if (b == kIac) state_ = 4;
          else sb_.push_back(b);
          break;
        case 4:  // IAC inside SB
          if (b == kSe) {
            AnswerSb(fault, answers);
            state_ = 0;
          } else {
            // An IAC followed by anything but SE inside a sub-negotiation is kept as that byte,
            // which undoes the IAC IAC doubling of a 0xFF value.
            sb_.push_back(b);
            state_ = 3;
          }
          break;
      }
    }
  }

 private:
  void Answer(std::uint8_t verb, std::uint8_t option, ServerFault fault, Bytes* out) {
    if (fault == ServerFault::Silent) return;
    // Only BINARY, SUPPRESS-GO-AHEAD and COM-PORT are ever accepted, and COM-PORT only when the
    // fault allows it.
    const bool accepted =
        fault != ServerFault::RefuseAll &&
        (option == kBinary || option == kSuppressGoAhead ||
         (option == kComPort && fault != ServerFault::RefuseComPort));
    // A client's WILL asks the server for DO, its DO for WILL. Its refusals are acknowledged
    // only when they change something, which here they never do after a refusal.
    if (verb == kWill) out->insert(out->end(), {kIac, accepted ? kDo : kDont, option});
    // WONT and DONT fall through both tests, so they get no reply.
    if (verb == kDo) out->insert(out->end(), {kIac, accepted ? kWill : kWont, option});
  }

  void AnswerSb(ServerFault fault, Bytes* out) {
    // At least the option byte and a command byte are needed to form a reply.
    if (fault == ServerFault::Silent || sb_.size() < 2 || sb_[0] != kComPort) return;
    if (fault == ServerFault::RefuseComPort || fault == ServerFault::RefuseAll) return;
    // The reply's command is the client's command plus 100, the server-side numbering of RFC 2217.
    out->insert(out->end(), {kIac, kSb, kComPort, static_cast<std::uint8_t>(sb_[1] + 100)});
    if (fault == ServerFault::OtherBaudRate && sb_[1] == 1) {  // SET-BAUDRATE
      // A fixed four-byte rate replaces the echoed value, so the client sees a baud rate other
      // than the one it asked for.
      out->insert(out->end(), {0x00, 0x00, 0x25, 0x80, kIac, kSe});
      return;
    }
    // Echoes the request's value, doubling any 0xFF so it survives telnet framing.
    for (std::size_t i = 2; i < sb_.size(); ++i) {
      out->push_back(sb_[i]);
      if (sb_[i] == kIac) out->push_back(kIac);
    }
    out->insert(out->end(), {kIac, kSe});
  }

  int state_ = 0;
  std::uint8_t verb_ = 0;
  Bytes sb_;
};

}  // namespace

FaultServer::FaultServer(std::string ptyPath, ServerFault fault)
    : ptyPath_(std::move(ptyPath)), fault_(fault) {
  // The port field is left zero, so bind takes any free loopback port; getsockname then reads
  // which one it got.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 4) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("fault server: cannot listen on 127.0.0.1");
  }
  socklen_t size = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
  // The thread starts last, once the listener, pipe and port are all set.
  thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void FaultServer::Serve() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Clients are served one after another; further connections wait in the listen backlog of 4.
    ServeClient(client);
    ::close(client);
  }
}

void FaultServer::ServeClient(int client) {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_NONBLOCK lets read
  // return what is there without stalling the loop.
  const int pty = ::open(ptyPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty < 0) return;
  termios tio{};
  if (tcgetattr(pty, &tio) == 0) {
    // Raw mode stops the line discipline from translating or echoing the relayed bytes.
    cfmakeraw(&tio);
    tcsetattr(pty, TCSANOW, &tio);
  }
  ClientStream stream;
  std::size_t fromDevice = 0;
  std::uint8_t rotate = 0;
  for (;;) {
    pollfd p[3] = {{client, POLLIN, 0}, {pty, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 3, -1) < 0) continue;
    if (p[2].revents) break;
    std::uint8_t buffer[4096];
    if (p[0].revents) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      Bytes data, answers;
      stream.Feed(buffer, static_cast<std::size_t>(n), fault_, &data, &answers);
      // The sleep also delays that batch's data to the device, since the write comes after it.
      if (!answers.empty() && fault_ == ServerFault::SlowAnswers) {
        std::this_thread::sleep_for(slowAnswer);
      }
      SendAll(client, answers);
      WriteAll(pty, data);
    }
    if (p[1].revents) {
      const ssize_t n = ::read(pty, buffer, sizeof buffer);
      if (n <= 0) break;
      Bytes out;
      for (ssize_t i = 0; i < n; ++i) {
        // fromDevice counts device bytes across reads, not escape bytes. With closeAfterBytes 40
        // and two reads of 30 bytes, the first read is relayed whole and the second sends 10 bytes
        // before the close.
        if (fault_ == ServerFault::CloseMidFrame && fromDevice == closeAfterBytes) {
          SendAll(client, out);
          ::close(pty);
          return;  // the caller closes the connection
        }
        ++fromDevice;
        out.push_back(buffer[i]);
        // A device 0xFF is doubled so the client reads it as data, not as a command.
        if (buffer[i] == kIac) out.push_back(kIac);
        if (fault_ == ServerFault::CommandsBetweenBytes) {
          // A no-operation, a modem-state notice whose value is 0xFF, an offer the client
          // refuses, by turns.
          switch (rotate++ % 3) {
            case 0:
              out.insert(out.end(), {kIac, kNop});
              break;
            case 1:
              // 107 is the server's form of a COM-PORT command, and the 0xFF value inside is
              // written as IAC IAC.
              out.insert(out.end(), {kIac, kSb, kComPort, 107, kIac, kIac, kIac, kSe});
              break;
            default:
              out.insert(out.end(), {kIac, kDo, 99});
              break;
          }
        }
      }
      SendAll(client, out);
    }
  }
  ::close(pty);
}

}  // namespace testsupport
