// Fuzzes DecodeDeviceText on arbitrary bytes from an arbitrary start. The text is read from a
// buffer of exactly the valid bytes, so any read past them is caught; the position must land
// just past the text's zero (or at the end for a text without one), every character must be
// the table's for its byte, and encoding the text again must give bytes that decode to it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"

using fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.empty() || bytes.size() > 0xFFFF) return 0;
  // The start may lie at or just past the end, as a caller's running position can.
  const std::uint16_t start = static_cast<std::uint16_t>(bytes[0] % (bytes.size() + 2));
  // A heap copy of exactly the bytes: the sanitizer sees any read outside them.
  std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());

  std::uint16_t position = start;
  bool ok = true;
  const std::u16string text = DecodeDeviceText(buffer.data(), position, buffer.size(), &ok);

  std::size_t zero = start;
  while (zero < buffer.size() && buffer[zero] != 0) ++zero;
  if (zero < buffer.size()) {
    Require(ok, "a text ended by a zero reported as cut off");
    Require(position == zero + 1, "position not just past the zero");
  } else {
    Require(!ok, "a text without its zero reported as whole");
    Require(position == std::max<std::size_t>(buffer.size(), start),
            "position not at the end for a text cut off");
  }
  Require(text.size() == zero - start, "text length differs from the bytes before the zero");
  for (std::size_t i = 0; i < text.size(); ++i) {
    Require(text[i] == DeviceCharTable[buffer[start + i]],
            "character not the table's for its byte");
  }

  // Encoded again, each character that travels comes back as itself, any other as a full stop.
  std::vector<std::uint8_t> again(text.size() + 1, 0xFF);
  std::uint16_t end = 0;
  EncodeDeviceText(text, again.data(), end);
  Require(end == text.size() + 1, "encoder did not advance past its zero");
  std::uint16_t at = 0;
  ok = true;
  const std::u16string back = DecodeDeviceText(again.data(), at, again.size(), &ok);
  Require(ok && at == end && back.size() == text.size(), "re-encoded text does not decode whole");
  for (std::size_t i = 0; i < text.size(); ++i) {
    Require(back[i] == (TravelsOnDevice(text[i]) ? text[i] : u'.'), "re-encoded character changed");
  }
  return 0;
}
