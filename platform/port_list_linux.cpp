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
std::vector<std::string> AcmTtyNames(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(root + kTtyClass, ec);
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

std::vector<PortEntry> ListCandidatePortsUnder(const std::string& rootGiven) {
  std::string root = rootGiven;
  while (root.ends_with('/')) root.pop_back();
  std::vector<PortEntry> ports;
  std::set<std::string> seen;
  // Two names of one port (a symlink and its target, "./x" and "x") are tried once,
  // under the name that came first. node is where the port is on this file system.
  auto add = [&](const std::string& device, const std::string& path, const std::string& node,
                 bool fromSystem) {
    std::string key = node;
    if (!IsNetworkPortName(node)) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(fs::path(node), ec);
      if (!ec) key = real.string();
    }
    if (seen.insert(key).second) ports.push_back({device, path, fromSystem});
  };
  if (const char* listed = std::getenv(kPortsVariable)) {
    for (const auto& path : SplitPortList(listed)) {
      add(IsNetworkPortName(path) ? path : fs::path(path).filename().string(), path, path, false);
    }
  }
  for (const auto& name : AcmTtyNames(root)) {
    add(name, "/dev/" + name, root + "/dev/" + name, true);
  }
  return ports;
}

std::vector<PortEntry> ListCandidatePorts() { return ListCandidatePortsUnder(""); }

bool PortIsPresent(const PortEntry& port) {
  if (IsNetworkPortName(port.portName)) return true;
  std::error_code ec;
  return fs::exists(port.portName, ec);
}

}  // namespace zentor
