// A small RFC 2217 server of the tests' own on 127.0.0.1, in a thread of the test: it
// serves a pty (zentor-sim's) to one client at a time, and misbehaves as asked, the way a
// poor or overloaded device server can.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

enum class ServerFault {
  None,                  // a plain RFC 2217 server
  CloseMidFrame,         // closes the connection after closeAfterBytes bytes from the device
  RefuseComPort,         // refuses the COM-PORT-OPTION, serves the data in binary mode
  RefuseAll,             // refuses every option, binary mode included
  Silent,                // answers no option at all, serves the data
  SlowAnswers,           // answers each batch of commands after slowAnswer
  OtherBaudRate,         // confirms 9600 baud whatever the client asks for
  CommandsBetweenBytes,  // a telnet command after every data byte from the device
};

class FaultServer {
 public:
  FaultServer(std::string ptyPath, ServerFault fault);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port() const { return port_; }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  std::size_t closeAfterBytes = 40;
  std::chrono::milliseconds slowAnswer{500};

 private:
  void Serve();
  void ServeClient(int client);

  std::string ptyPath_;
  ServerFault fault_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
