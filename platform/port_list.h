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

// The non-empty entries of a colon-separated port list, in order.
inline std::vector<std::string> SplitPortList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t colon = text.find(':', start);
    const std::size_t end = colon == std::string_view::npos ? text.size() : colon;
    if (end > start) out.emplace_back(text.substr(start, end - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

// First the paths listed in the environment variable ZENTOR_SERIAL_PORTS
// (colon-separated), then the system's USB CDC serial ports sorted by name (Linux: ttys
// under /sys/class/tty driven by cdc_acm; Windows: SERIALCOMM values whose names begin
// with "\Device\USBSER"). A path listed twice is tried once.
std::vector<PortEntry> ListCandidatePorts();

}  // namespace zentor
