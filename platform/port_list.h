// The port lister: candidate device ports in the order discovery tries them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/network_port.h"

namespace zentor {

struct PortEntry {
  std::string deviceName;  // the kernel's name for the device (driver side)
  std::string portName;    // what OpenSerialPort takes
  bool fromSystem = false; // found among the system's ports, not named in ZENTOR_SERIAL_PORTS
};

// The environment variable that lists ports to try first.
inline constexpr const char* kPortsVariable = "ZENTOR_SERIAL_PORTS";

// What separates the ports in ZENTOR_SERIAL_PORTS: ':' as in PATH on Linux, ';' on Windows,
// where ':' belongs to a drive name. Its name ("colon", "semicolon") is for help texts.
extern const char kPortListSeparator;
extern const char* const kPortListSeparatorName;

// Where the separator after an entry beginning at start may be: past the port number of a
// network name (rfc2217://HOST:PORT, socket://[IPV6]:PORT), whose colons are its own.
inline std::size_t PortListEntryBody(std::string_view text, std::size_t start) {
  const std::string_view rest = text.substr(start);
  std::size_t at = 0;
  if (rest.starts_with(kRfc2217Prefix)) {
    at = kRfc2217Prefix.size();
  } else if (rest.starts_with(kRawPrefix)) {
    at = kRawPrefix.size();
  } else {
    return start;
  }
  if (at < rest.size() && rest[at] == '[') {
    const std::size_t close = rest.find(']', at);
    if (close == std::string_view::npos) return text.size();
    at = close;
  }
  const std::size_t colon = rest.find(':', at);
  return colon == std::string_view::npos ? text.size() : start + colon + 1;
}

// The non-empty entries of a port list separated by separator, in order. A network port's
// name is one entry, whatever the separator.
inline std::vector<std::string> SplitPortList(std::string_view text,
                                              char separator = kPortListSeparator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t mark = text.find(separator, PortListEntryBody(text, start));
    const std::size_t end = mark == std::string_view::npos ? text.size() : mark;
    if (end > start) out.emplace_back(text.substr(start, end - start));
    if (mark == std::string_view::npos) break;
    start = mark + 1;
  }
  return out;
}

// First the paths listed in the environment variable ZENTOR_SERIAL_PORTS
// (kPortListSeparator between them), then the system's USB CDC serial ports sorted by name (Linux: ttys
// under /sys/class/tty driven by cdc_acm; Windows: SERIALCOMM values whose names begin
// with "\Device\USBSER"). A path listed twice is tried once. Network ports
// (rfc2217://HOST:PORT, socket://HOST:PORT) are listed where they are named.
std::vector<PortEntry> ListCandidatePorts();

// The same, with the system's own files (sysfs, the /dev nodes of the ports found there) read
// below root instead of / (empty: the real root). The paths named in ZENTOR_SERIAL_PORTS are
// taken as they are. For the port checks, which read a fake tree in tests.
std::vector<PortEntry> ListCandidatePortsUnder(const std::string& root);

// Whether a port ListCandidatePorts gave is there now: a listed path whose device is
// unplugged, or a link to a pty that is gone, is not. (Windows lists only the COM ports
// that are plugged in: every one it gives is there.) A network port is taken to be there:
// only connecting tells, and opening it does that.
bool PortIsPresent(const PortEntry& port);

}  // namespace zentor
