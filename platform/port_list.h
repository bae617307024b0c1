// The port lister: candidate device ports in the order discovery tries them.
#pragma once

#include <string>
#include <vector>

namespace zentor {

struct PortEntry {
  std::string deviceName;  // the kernel's name for the device (driver side)
  std::string portName;    // what OpenSerialPort takes
};

// First the paths listed in the environment variable ZENTOR_SERIAL_PORTS
// (colon-separated), then the system's USB CDC serial ports sorted by name (Linux: ttys
// under /sys/class/tty driven by cdc_acm; Windows: SERIALCOMM values whose names begin
// with "\Device\USBSER"). A path listed twice is tried once.
std::vector<PortEntry> ListCandidatePorts();

}  // namespace zentor
