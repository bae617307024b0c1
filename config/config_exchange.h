// Reading the device's configuration record and writing one, for the settings page and
// zentorctl alike.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "config/config_record.h"
#include "link/device_session.h"

// The record layout of the session's device.
inline RecordLayout SessionLayout(const DeviceSession& session) {
  return LayoutForModel(session.Identity().modelCode);
}

struct ConfigRead {
  CXmit::Outcome exchange = CXmit::Outcome::Lost;
  bool complete = false;             // the reply held one whole record of the device's layout
  std::vector<std::uint8_t> bytes;   // the reply as it came (also when incomplete)
  bool ok() const { return exchange == CXmit::Outcome::Ok && complete; }
};

// CMD_READ_CONFIG, decoded over record in the session's layout. record changes only when the
// reply is a complete record: an empty, partial or over-long reply leaves it as it was.
ConfigRead ReadDeviceConfig(DeviceSession& session, ConfigRecord& record);

// Applies PrepareForEncoding and encodes the record into buffer; 0 when it does not fit.
std::uint16_t EncodeForDevice(ConfigRecord& record, RecordLayout layout,
                              std::uint8_t (&buffer)[kRecordBufferSize]);

// CMD_WRITE_CONFIG with the write flag.
CXmit::Outcome WriteDeviceConfig(DeviceSession& session, std::span<const std::uint8_t> bytes);
