// Fuzzes the configuration record decoder with arbitrary received bytes in both layouts. Beyond
// staying inside the bytes, a complete record must survive encoding: decoding what the encoder
// wrote gives the same record again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/config_record.h"

namespace {

void CheckLayout(const std::uint8_t* data, std::size_t size, RecordLayout layout) {
  ConfigRecord record;
  if (!DecodeConfigRecord(data, size, layout, record)) return;
  std::uint8_t buffer[kRecordBufferSize];
  const std::uint16_t length = EncodeConfigRecord(record, layout, buffer);
  if (length == 0) return;  // absent tail elements can make the re-encoded record too long
  ConfigRecord again = record;
  if (!DecodeConfigRecord(buffer, length, layout, again) || !(again == record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckLayout(data, size, RecordLayout::QV740XR);
  CheckLayout(data, size, RecordLayout::QV360XR);
  return 0;
}
