// Fuzzes the simulator's command frame reader with arbitrary bytes. Every frame it hands out
// must be what its raw bytes say: a command class, the payload between the length and the
// checksum, a checksum verdict that matches the XOR of the frame, and no payload over the
// device's limit. Then the same bytes, framed by the device's encoder as a command, must
// come back unchanged.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "sim/sim_frame.h"

using fuzzcheck::Require;
using zentor::sim::Bytes;
using zentor::sim::FrameReader;
using zentor::sim::ReceivedFrame;

namespace {

// raw without the start byte and with each doubled 0x02 taken once.
Bytes Unstuff(const Bytes& raw) {
  Bytes out;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    out.push_back(raw[i]);
    if (raw[i] == zentor::sim::kStartByte) ++i;
  }
  return out;
}

void CheckFrame(const ReceivedFrame& frame) {
  Require(frame.Class() >= 0x10 && frame.Class() < 0xE0, "a frame of a class that is no command");
  Require(frame.payload.size() <= zentor::sim::kMaxCommandPayload, "payload over the limit");
  Require(frame.raw.size() >= 3 && frame.raw[0] == zentor::sim::kStartByte, "raw frame malformed");
  const Bytes body = Unstuff(frame.raw);
  Require(!body.empty() && body[0] == frame.header, "raw frame does not start with its header");
  const std::size_t lengthBytes = (frame.header & 0x08) ? 2 : (frame.header & 0x04) ? 1 : 0;
  Require(body.size() == 1 + lengthBytes + frame.payload.size() + 1,
          "raw frame size differs from header, length and payload");
  Require(std::equal(frame.payload.begin(), frame.payload.end(), body.begin() + 1 + lengthBytes),
          "payload differs from the raw bytes");
  std::uint8_t sum = 0;
  for (std::uint8_t b : body) sum ^= b;
  Require(frame.checksumOk == (sum == 0), "checksum verdict differs from the frame's XOR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FrameReader reader;
  for (std::size_t i = 0; i < size; ++i) {
    if (auto frame = reader.Feed(data[i])) CheckFrame(*frame);
  }

  if (size == 0) return 0;
  // First byte: the command class (0x10 to 0xD0); the rest: the payload.
  const std::uint8_t cls = static_cast<std::uint8_t>(0x10 * (1 + data[0] % 13));
  const Bytes payload(data + 1, data + std::min(size, zentor::sim::kMaxCommandPayload + 1));
  const Bytes wire = zentor::sim::EncodeFrame(cls, payload);
  reader.Reset();
  std::vector<ReceivedFrame> frames;
  for (std::uint8_t b : wire) {
    if (auto frame = reader.Feed(b)) frames.push_back(std::move(*frame));
  }
  Require(frames.size() == 1, "an encoded command did not give exactly one frame");
  CheckFrame(frames[0]);
  Require(frames[0].checksumOk && frames[0].Class() == cls && frames[0].payload == payload &&
              frames[0].raw == wire,
          "an encoded command changed on the way through the reader");
  return 0;
}
