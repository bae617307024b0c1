// Windows port lister: the paths named in ZENTOR_SERIAL_PORTS, then the ports of the USB
// serial driver from HARDWARE\DEVICEMAP\SERIALCOMM, sorted by device name.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/port_list.h"

#include "i18n/utf.h"

namespace zentor {

const char kPortListSeparator = ';';
const char* const kPortListSeparatorName = "semicolon";

namespace {

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kUsbSerialPrefix = L"\\Device\\USBSER";
constexpr DWORD kMaxValueName = 256;
constexpr DWORD kMaxValueData = 2048;

// wchar_t is a UTF-16 code unit on Windows.
std::string Narrow(const std::wstring& wide) {
  return Utf16ToUtf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
}

std::vector<PortEntry> UsbSerialPorts() {
  std::vector<PortEntry> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  const std::wstring prefix = kUsbSerialPrefix;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kMaxValueName];
    DWORD nameLen = kMaxValueName;
    alignas(wchar_t) BYTE data[kMaxValueData + sizeof(wchar_t)] = {};
    DWORD dataLen = kMaxValueData;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, name, &nameLen, nullptr, &type, data, &dataLen);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::wstring valueName(name, nameLen);
    if (valueName.compare(0, prefix.size(), prefix) != 0) continue;
    const std::wstring port(reinterpret_cast<const wchar_t*>(data));  // zero-ended by the buffer
    ports.push_back({Narrow(valueName), Narrow(port), true});
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(),
            [](const PortEntry& a, const PortEntry& b) { return a.deviceName < b.deviceName; });
  return ports;
}

}  // namespace

std::vector<PortEntry> ListCandidatePorts() {
  std::vector<PortEntry> ports;
  std::set<std::string> seen;
  auto add = [&](const PortEntry& e) {
    if (seen.insert(e.portName).second) ports.push_back(e);
  };
  if (const char* listed = std::getenv(kPortsVariable)) {
    for (const auto& path : SplitPortList(listed)) add({path, path});
  }
  for (const auto& e : UsbSerialPorts()) add(e);
  return ports;
}

// The registry has no stand-in root: the list is the system's.
std::vector<PortEntry> ListCandidatePortsUnder(const std::string&) { return ListCandidatePorts(); }

bool PortIsPresent(const PortEntry&) { return true; }

}  // namespace zentor
