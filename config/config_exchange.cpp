// Configuration exchanges with the device.
#include "config/config_exchange.h"

#include "link/protocol.h"

ConfigRead ReadDeviceConfig(DeviceSession& session, ConfigRecord& record) {
  ConfigRead read;
  CXmit& link = session.Link();
  read.exchange = link.Exchange(CMD_READ_CONFIG, nullptr, 0, timeouts::kReadConfig);
  // On any outcome other than Ok, the result keeps bytes empty and complete false, and record is
  // untouched.
  if (read.exchange != CXmit::Outcome::Ok) return read;
  const std::span<const std::uint8_t> reply = link.Reply();
  read.bytes.assign(reply.begin(), reply.end());
  // Decoded into a copy: the decoder refuses an incomplete record, but may have filled part.
  ConfigRecord decoded = record;
  read.complete = DecodeConfigRecord(read.bytes.data(), read.bytes.size(), SessionLayout(session),
                                     decoded);
  // On an incomplete record, read.bytes still holds the reply, so the caller can report it.
  if (read.complete) record = decoded;
  return read;
}

std::uint16_t EncodeForDevice(ConfigRecord& record, RecordLayout layout,
                              std::uint8_t (&buffer)[kRecordBufferSize]) {
  // PrepareForEncoding changes the caller's record, so the record ends in the form that was
  // encoded.
  PrepareForEncoding(record, layout);
  return EncodeConfigRecord(record, layout, buffer);
}

CXmit::Outcome WriteDeviceConfig(DeviceSession& session, std::span<const std::uint8_t> bytes) {
  CXmit& link = session.Link();
  link.MarkWriting();
  return link.Exchange(CMD_WRITE_CONFIG, bytes.data(), bytes.size(), timeouts::kWriteConfig);
}
