// Serial device servers on the loopback, as child processes of a test, each serving one
// pty (zentor-sim's link) and ended by its process id: Debian's ser2net with an RFC 2217
// and a raw TCP accepter, and the RFC 2217 example server of python3-serial.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_files.h"

namespace testsupport {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();

// Waits (at most 10 s) until something listens on 127.0.0.1:port; false otherwise.
bool WaitForListener(int port);

class Ser2net {
 public:
  // ser2net serving device (a path it opens at each connection, so a device that comes
  // back on a new pty behind the same link is served again), its configuration and output
  // in dir.
  // It listens on address (127.0.0.1, or ::1).
  Ser2net(const TempDir& dir, const std::string& device, const std::string& address = "127.0.0.1");
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  bool started() const { return started_; }
  std::string Rfc2217Name() const { return "rfc2217://" + host_ + ":" + std::to_string(rfcPort_); }
  std::string RawName() const { return "socket://" + host_ + ":" + std::to_string(rawPort_); }
  int rfcPort() const { return rfcPort_; }
  int rawPort() const { return rawPort_; }
  // Ends it (SIGTERM to its pid) and waits for it.
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string host_;  // as a port name holds it: an IPv6 address in brackets
  int rfcPort_ = 0, rawPort_ = 0;
  bool started_ = false;
};

// python3-serial's example RFC 2217 server (one client at a time), bound to 127.0.0.1 only.
// It opens its serial port once, at start.
class PyRfc2217Server {
 public:
  // On tcpPort, else (0) on a free one.
  PyRfc2217Server(const TempDir& dir, const std::string& device, int tcpPort = 0);
  ~PyRfc2217Server();
  PyRfc2217Server(const PyRfc2217Server&) = delete;
  PyRfc2217Server& operator=(const PyRfc2217Server&) = delete;

  bool started() const { return started_; }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool started_ = false;
};

// Where the example server is installed; empty when python3-serial is missing.
std::string PyRfc2217ServerScript();

}  // namespace testsupport
