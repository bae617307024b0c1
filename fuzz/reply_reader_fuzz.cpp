// Feeds arbitrary bytes to the link's reply reader as if they arrived on the line, split
// into reads of varying size, and checks that the reply stays inside its buffer. A second
// pass frames the same bytes as a reply the way the device's own encoder does and checks
// that the reader gives back exactly that payload.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz/fuzz_checks.h"
#include "link/xmit.h"
#include "sim/sim_frame.h"

using fuzzcheck::Require;

namespace {

// A line that hands out the input in reads of the sizes the first byte picks, then hangs
// up, so the reader never waits for a time-out.
class ScriptedLine : public zentor::SerialPort {
 public:
  ScriptedLine(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : m_Data(data), m_Size(size), m_Chunk(chunk) {}

  zentor::IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds) override {
    if (m_At >= m_Size) return {zentor::IoStatus::HangUp, 0, 0};
    const std::size_t n = std::min({maxBytes, m_Chunk, m_Size - m_At});
    std::memcpy(buffer, m_Data + m_At, n);
    m_At += n;
    return {zentor::IoStatus::Ok, n, 0};
  }
  zentor::IoResult Write(const std::uint8_t*, std::size_t size,
                         std::chrono::milliseconds) override {
    return {zentor::IoStatus::Ok, size, 0};
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_Chunk;
  std::size_t m_At = 0;
};

bool Read(CXmit& link, const std::uint8_t* data, std::size_t size, std::size_t chunk) {
  link.AttachPort(std::make_unique<ScriptedLine>(data, size, chunk));
  const bool valid = link.ReadReply(std::chrono::milliseconds(1000));
  Require(link.Reply().size() <= CXmit::kRxDataSize, "reply length outside its buffer");
  Require(!valid || link.ReplyClass() == REPLY_ACK || link.ReplyClass() == REPLY_NAK,
          "a valid reply of neither reply class");
  link.ClosePort();
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static CXmit link;
  const std::size_t chunk = 1 + data[0] % 64;
  Read(link, data + 1, size - 1, chunk);

  // The rest as the payload of a well-formed reply, of the class the first byte's top bit picks.
  const zentor::sim::Bytes payload(data + 1, data + std::min(size, CXmit::kRxDataSize + 1));
  const std::uint8_t cls = (data[0] & 0x80) ? REPLY_NAK : REPLY_ACK;
  const zentor::sim::Bytes frame = zentor::sim::EncodeFrame(cls, payload);
  Require(Read(link, frame.data(), frame.size(), chunk), "a well-formed reply was refused");
  Require(link.ReplyClass() == cls, "reply class changed");
  const std::span<const std::uint8_t> reply = link.Reply();
  Require(std::equal(payload.begin(), payload.end(), reply.begin(), reply.end()),
          "reply payload changed");
  return 0;
}
