// One connection to the device for the length of a command: discovery (or the port named
// with --port) on a device session of its own, then configuration reads and writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "link/device_session.h"

namespace zentorctl {

class DeviceOutput;

class Connection {
 public:
  // Finds the device as the desktop tool does, or, when portPath is not empty, opens that
  // port alone and identifies it once; the device found is noted in io. Throws
  // CliError(kExitNoDevice) naming every port that could not be opened and why.
  Connection(const std::string& portPath, DeviceOutput& io);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  DeviceSession& Session() { return session_; }
  const DeviceIdentityBytes& Identity() const { return session_.Identity(); }
  RecordLayout Layout() const { return LayoutForModel(Identity().modelCode); }
  const std::string& PortName() const { return session_.Link().PortName(); }

  // CMD_READ_CONFIG. The reply's bytes, which must be a complete record for the layout;
  // decoded over *decoded when given. Throws CliError(kExitDeviceFailed) on a refusal, a
  // lost link or an incomplete record.
  std::vector<std::uint8_t> ReadRecordBytes(ConfigRecord* decoded = nullptr);
  // The same, decoded over base (fields the layout lacks keep base's values or get the
  // layout's fixed ones) and normalised.
  ConfigRecord ReadRecord(const ConfigRecord& base = {});

  // CMD_WRITE_CONFIG with the write flag. Throws CliError(kExitDeviceFailed) on failure.
  void WriteRecordBytes(std::span<const std::uint8_t> bytes);
  // The same, returning how the exchange ended instead of throwing; ThrowUnlessWritten then
  // throws for a failure as WriteRecordBytes does.
  CXmit::Outcome TryWriteRecordBytes(std::span<const std::uint8_t> bytes);
  static void ThrowUnlessWritten(CXmit::Outcome outcome);
  // Throws for a read that failed (outcome) or sent an incomplete record of size bytes, as
  // ReadRecordBytes throws.
  [[noreturn]] static void ThrowUnlessRead(CXmit::Outcome outcome, RecordLayout layout,
                                           std::size_t size);

 private:
  DeviceSession session_;
};

}  // namespace zentorctl
