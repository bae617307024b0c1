// Feeds arbitrary bytes to the link's reply reader as if they arrived on the line, split
// into reads of varying size, and checks that the reply stays inside its buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/xmit.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static CXmit link;
  const std::size_t chunk = 1 + data[0] % 64;
  link.AttachPort(std::make_unique<ScriptedLine>(data + 1, size - 1, chunk));
  const bool valid = link.ReadReply(std::chrono::milliseconds(1000));
  if (link.Reply().size() > CXmit::kRxDataSize) std::abort();
  if (valid && link.ReplyClass() != REPLY_ACK && link.ReplyClass() != REPLY_NAK) std::abort();
  link.ClosePort();
  return 0;
}
