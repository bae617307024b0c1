/*
 * Wraps a SerialPort that it owns, forwards each Read and Write to it unchanged, and logs each
 * call through Line. Line writes the milliseconds since construction, the escaped name, the
 * direction, the bytes moved in hexadecimal and any non-Ok status. A read that moved nothing with
 * status Ok is not logged, so polling stays quiet; a write is logged whatever its result.
 */
#include "cli/trace_port.h"

#include <cstdio>

#include "cli/terminal_text.h"

namespace zentorctl {

TracePort::TracePort(std::unique_ptr<zentor::SerialPort> port, std::string name,
                     std::ostream& out)
    : port_(std::move(port)),
      name_(TerminalText(name)),
      out_(out),
      opened_(std::chrono::steady_clock::now()) {}

zentor::IoResult TracePort::Read(std::uint8_t* buffer, std::size_t maxBytes,
                                 std::chrono::milliseconds timeout) {
  const zentor::IoResult result = port_->Read(buffer, maxBytes, timeout);
  if (result.count > 0 || result.status != zentor::IoStatus::Ok) {
    Line('<', buffer, result.count, result);
  }
  return result;
}

zentor::IoResult TracePort::Write(const std::uint8_t* data, std::size_t size,
                                  std::chrono::milliseconds timeout) {
  const zentor::IoResult result = port_->Write(data, size, timeout);
  // Only result.count bytes are shown, so a short write lists fewer bytes than size.
  Line('>', data, result.count, result);
  return result;
}

void TracePort::Line(char direction, const std::uint8_t* bytes, std::size_t count,
                     const zentor::IoResult& result) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_)
          .count();
  char stamp[32];
  // The elapsed time is printed with three decimals; 12.3456 ms prints as "12.346".
  std::snprintf(stamp, sizeof stamp, "%.3f", ms);
  std::string line = "zentorctl: trace " + std::string(stamp) + " ms " + name_ + " " +
                     direction;
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    line += ' ';
    line += kHex[bytes[i] >> 4];
    line += kHex[bytes[i] & 0xF];
  }
  switch (result.status) {
    case zentor::IoStatus::Ok: break;
    case zentor::IoStatus::Timeout: line += " (time-out)"; break;
    case zentor::IoStatus::HangUp: line += " (hang-up)"; break;
    case zentor::IoStatus::Failed: line += " (error " + std::to_string(result.osError) + ")"; break;
  }
  // Flushing after every line puts each one on the stream before the port call returns.
  out_ << line << '\n' << std::flush;
}

}  // namespace zentorctl
