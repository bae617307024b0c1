// One connection to the device for the length of a command: discovery (or the port named
// with --port), then configuration reads and writes through the process-wide link.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "link/xmit.h"

namespace zentorctl {


class DeviceSession {
 public:
  // Finds the device as the desktop tool does, or, when portPath is not empty, opens that
  // port alone and identifies it once. Throws CliError(kExitNoDevice) naming every port
  // that could not be opened and why.
  explicit DeviceSession(const std::string& portPath);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  const DeviceIdentityBytes& Identity() const { return DeviceIdentity; }
  RecordLayout Layout() const { return LayoutForModel(DeviceIdentity.modelCode); }
  const std::string& PortName() const { return g_Xmit.m_PortName; }

  // CMD_READ_CONFIG. The reply's bytes, which must be a complete record for the layout;
  // decoded over *decoded when given. Throws CliError(kExitDeviceFailed) on a refusal, a
  // lost link or an incomplete record.
  std::vector<std::uint8_t> ReadRecordBytes(ConfigRecord* decoded = nullptr);
  // The same, decoded over base (fields the layout lacks keep base's values or get the
  // layout's fixed ones) and normalised.
  ConfigRecord ReadRecord(const ConfigRecord& base = {});

  // CMD_WRITE_CONFIG with the write flag. Throws CliError(kExitDeviceFailed) on failure.
  void WriteRecordBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace zentorctl
