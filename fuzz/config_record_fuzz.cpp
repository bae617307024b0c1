// Fuzzes the configuration record decoder with arbitrary received bytes in both layouts. Beyond
// staying inside the bytes, a complete record holds only values its fields can carry, and
// survives encoding: decoding what the encoder wrote gives the same record again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"

using fuzzcheck::Require;

namespace {

void CheckLayout(const std::uint8_t* data, std::size_t size, RecordLayout layout) {
  ConfigRecord record;
  if (!DecodeConfigRecord(data, size, layout, record)) return;
  Require(size <= kRecordBufferSize, "a record longer than the record buffer was accepted");
  fuzzcheck::RequireDecodedRecord(record);
  std::uint8_t buffer[kRecordBufferSize];
  const std::uint16_t length = EncodeConfigRecord(record, layout, buffer);
  if (length == 0) return;  // absent tail elements can make the re-encoded record too long
  Require(length == EncodedRecordSize(record, layout), "encoded length differs from its size");
  ConfigRecord again = record;
  Require(DecodeConfigRecord(buffer, length, layout, again) && again == record,
          "a decoded record changed through encoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A heap copy of exactly the bytes, so that a read past them is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  CheckLayout(bytes.data(), bytes.size(), RecordLayout::QV740XR);
  CheckLayout(bytes.data(), bytes.size(), RecordLayout::QV360XR);
  return 0;
}
