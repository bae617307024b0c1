// --trace: a port that passes everything through and writes each write and each read that
// moved bytes to a stream, in hexadecimal with the time since the port was opened.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "platform/serial_port.h"

namespace zentorctl {

class TracePort final : public zentor::SerialPort {
 public:
  // Lines go to out as "trace <ms> <name> > 55 AA ..." (sent) or "<" (received).
  TracePort(std::unique_ptr<zentor::SerialPort> port, std::string name, std::ostream& out);

  zentor::IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds timeout) override;
  zentor::IoResult Write(const std::uint8_t* data, std::size_t size,
                         std::chrono::milliseconds timeout) override;

 private:
  void Line(char direction, const std::uint8_t* bytes, std::size_t count,
            const zentor::IoResult& result);

  std::unique_ptr<zentor::SerialPort> port_;
  std::string name_;
  std::ostream& out_;
  std::chrono::steady_clock::time_point opened_;
};

}  // namespace zentorctl
