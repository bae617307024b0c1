// Feeds arbitrary bytes to the reply parser as the link does, in reads of varying size with
// what the parser says may be dropped dropped, and checks that the verdict is the one the
// whole input gives and that a reply stays inside its bounds. A second pass frames the same
// bytes as a reply the way the device's own encoder does and checks that the parser gives
// back exactly that payload.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "link/frames.h"
#include "link/protocol.h"
#include "sim/sim_frame.h"

using fuzzcheck::Require;

namespace {

// The verdict a reader reaching it chunk by chunk comes to, as CXmit::ReadReply reads.
ParsedReply ReadInChunks(std::span<const std::uint8_t> input, std::size_t chunk) {
  std::vector<std::uint8_t> line;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    const std::size_t n = std::min(chunk, input.size() - at);
    line.insert(line.end(), input.begin() + at, input.begin() + at + n);
    ParsedReply parsed = ParseReply(line);
    if (parsed.status != ReplyStatus::NeedMore) return parsed;
    Require(parsed.keepFrom <= line.size(), "keepFrom past the bytes read");
    Require(parsed.needed >= 1, "more bytes asked for by none");
    line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(parsed.keepFrom));
  }
  return ParseReply(line);
}

ParsedReply Check(std::span<const std::uint8_t> input, std::size_t chunk) {
  const ParsedReply whole = ParseReply(input);
  const ParsedReply split = ReadInChunks(input, chunk);
  Require(whole.status == split.status, "the verdict depends on how the line is split");
  Require(whole.payload == split.payload && whole.cls == split.cls,
          "the reply depends on how the line is split");
  Require(whole.payload.size() <= kMaxReplyPayload, "reply longer than any reply may be");
  Require(whole.status != ReplyStatus::Complete || whole.cls == REPLY_ACK ||
              whole.cls == REPLY_NAK,
          "a reply of neither reply class");
  Require(whole.status == ReplyStatus::NeedMore || whole.used <= input.size(),
          "more bytes used than given");
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  Check(std::span(data + 1, size - 1), chunk);

  // The rest as the payload of a well-formed reply, of the class the first byte's top bit picks.
  const zentor::sim::Bytes payload(data + 1, data + std::min(size, kMaxReplyPayload + 1));
  const std::uint8_t cls = (data[0] & 0x80) ? REPLY_NAK : REPLY_ACK;
  const zentor::sim::Bytes frame = zentor::sim::EncodeFrame(cls, payload);
  const ParsedReply parsed = Check(frame, chunk);
  Require(parsed.status == ReplyStatus::Complete, "a well-formed reply was refused");
  Require(parsed.cls == cls, "reply class changed");
  Require(parsed.payload == payload, "reply payload changed");
  Require(parsed.used == frame.size(), "a well-formed reply not used whole");
  return 0;
}
