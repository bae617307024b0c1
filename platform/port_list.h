// The port lister: candidate device ports in the order discovery tries them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentor {

struct PortEntry {
  std::string deviceName;  // the kernel's name for the device (driver side)
  std::string portName;    // what OpenSerialPort takes
};

// The environment variable that lists ports to try first.
inline constexpr const char* kPortsVariable = "ZENTOR_SERIAL_PORTS";

// What separates the ports in ZENTOR_SERIAL_PORTS: ':' as in PATH on Linux, ';' on Windows,
// where ':' belongs to a drive name. Its name ("colon", "semicolon") is for help texts.
extern const char kPortListSeparator;
extern const char* const kPortListSeparatorName;

// The non-empty entries of a port list separated by separator, in order.
inline std::vector<std::string> SplitPortList(std::string_view text,
                                              char separator = kPortListSeparator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t mark = text.find(separator, start);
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
// with "\Device\USBSER"). A path listed twice is tried once.
std::vector<PortEntry> ListCandidatePorts();

// Whether a port ListCandidatePorts gave is there now: a listed path whose device is
// unplugged, or a link to a pty that is gone, is not. (Windows lists only the COM ports
// that are plugged in: every one it gives is there.)
bool PortIsPresent(const PortEntry& port);

}  // namespace zentor
