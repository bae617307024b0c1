// Linux port lister: the paths named in ZENTOR_SERIAL_PORTS, then the USB CDC ACM ttys.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/port_list.h"

namespace zentor {

const char kPortListSeparator = ':';
const char* const kPortListSeparatorName = "colon";

namespace {

namespace fs = std::filesystem;

constexpr const char* kTtyClass = "/sys/class/tty";
constexpr const char* kAcmDriver = "cdc_acm";

// Names of the ttys whose device is bound to the CDC ACM driver, sorted.
std::vector<std::string> AcmTtyNames() {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(kTtyClass, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", linkError);
    if (linkError) continue;
    if (driver.filename() == kAcmDriver) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<PortEntry> ListCandidatePorts() {
  std::vector<PortEntry> ports;
  std::set<std::string> seen;
  // Two names of one port (a symlink and its target, "./x" and "x") are tried once,
  // under the name that came first.
  auto add = [&](const std::string& device, const std::string& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::path(path), ec);
    if (ec) key = fs::path(path);
    if (seen.insert(key.string()).second) ports.push_back({device, path});
  };
  if (const char* listed = std::getenv(kPortsVariable)) {
    for (const auto& path : SplitPortList(listed)) add(fs::path(path).filename().string(), path);
  }
  for (const auto& name : AcmTtyNames()) add(name, "/dev/" + name);
  return ports;
}

bool PortIsPresent(const PortEntry& port) {
  std::error_code ec;
  return fs::exists(port.portName, ec);
}

}  // namespace zentor
