// The serial-port seam: the only way the link touches a port. One implementation per
// platform (serial_posix.cpp, serial_win32.cpp), picked in CMake; tests use fakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zentor {

// Result of one read or write call.
//   Ok       count bytes moved. A read that returns Ok with count 0 means nothing arrived
//            within the time-out (a quiet line, not an error).
//   Timeout  a write could not finish within its time-out; count bytes were written.
//   HangUp   the device is gone (unplugged, pty closed): the caller fails at once.
//   Failed   any other error; osError holds the system's error number.
enum class IoStatus { Ok, Timeout, HangUp, Failed };

struct IoResult {
  IoStatus status = IoStatus::Ok;
  std::size_t count = 0;
  int osError = 0;
};

// An open serial line at 115200 baud, 8N1, raw, no flow control.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Reads at most maxBytes. Returns as soon as at least one byte is available, or with
  // count 0 once timeout has passed without any byte. A timeout of 0 only takes what is
  // already pending. Never waits longer than timeout plus a few milliseconds.
  virtual IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds timeout) = 0;

  // Writes all of the bytes, continuing after partial writes, or gives up when timeout
  // has passed (status Timeout, count = bytes written so far).
  virtual IoResult Write(const std::uint8_t* data, std::size_t size,
                         std::chrono::milliseconds timeout) = 0;
};

// Why a port could not be opened.
enum class OpenError { None, NotFound, PermissionDenied, Busy, Other };

struct OpenResult {
  std::unique_ptr<SerialPort> port;  // null when the open failed
  OpenError error = OpenError::None;
  int osError = 0;
  std::string reason;                // one line for the user, in English
  std::string note;                  // an opened port's caveat for the user, if any
};

// Opens the port at path (a device path such as /dev/ttyACM0, or COM3 on Windows) with
// the line settings above and takes it exclusively: a port held and locked by another
// program is refused with OpenError::Busy. A network name (rfc2217://HOST:PORT,
// socket://HOST:PORT) opens a connection to a serial device server (network_port.h).
OpenResult OpenSerialPort(const std::string& path);

}  // namespace zentor
