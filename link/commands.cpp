// The link operations that wrap one command each.
#include <algorithm>
#include <array>
#include <cstring>

#include "link/xmit.h"

std::size_t NarrowText(std::u16string_view text, std::uint8_t* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  const std::size_t n = std::min(text.size(), outSize - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(text[i] & 0xFF);
  out[n] = 0;
  return n + 1;
}

namespace {

// FILE_OPEN_READ's answer: the file's size, 32 bits.
constexpr std::int32_t kFileSizeReplyLen = 4;

// Sub-command byte, then the name as 8-bit text with its zero.
bool SendFileOpen(CXmit& link, std::uint8_t subCommand, std::u16string_view name) {
  std::uint8_t payload[1 + kMaxNarrowText];
  payload[0] = subCommand;
  const std::size_t n = NarrowText(name, payload + 1, kMaxNarrowText);
  return link.SendCommand(CMD_FILE, payload, 1 + n, timeouts::kFileOpen);
}

}  // namespace

std::int32_t CXmit::OpenDeviceFileForRead(std::u16string_view name) {
  if (!SendFileOpen(*this, FILE_OPEN_READ, name)) return -1;
  // The answer is the size and nothing else: any other length is not this command's answer.
  if (m_nRxLen != kFileSizeReplyLen) {
    RejectReply();
    return -1;
  }
  // Signed: a device that answers FF FF FF FF reports -1, not four gigabytes.
  const std::uint32_t size = static_cast<std::uint32_t>(m_RxData[0]) |
                             static_cast<std::uint32_t>(m_RxData[1]) << 8 |
                             static_cast<std::uint32_t>(m_RxData[2]) << 16 |
                             static_cast<std::uint32_t>(m_RxData[3]) << 24;
  return static_cast<std::int32_t>(size);
}

bool CXmit::OpenDeviceFileForWrite(std::u16string_view name) {
  m_bWriting = 1;
  return SendFileOpen(*this, FILE_OPEN_WRITE, name);
}

bool CXmit::SendSubCommand(std::uint8_t cls, std::initializer_list<std::uint8_t> head,
                           std::span<const std::uint8_t> block, std::chrono::milliseconds timeout,
                           bool writing) {
  std::array<std::uint8_t, kMaxPayload> payload;
  if (head.size() + block.size() > payload.size()) {
    m_bWriting = 0;
    return false;
  }
  std::copy(head.begin(), head.end(), payload.begin());
  if (!block.empty()) std::memcpy(payload.data() + head.size(), block.data(), block.size());
  if (writing) m_bWriting = 1;
  return SendCommand(cls, payload.data(), head.size() + block.size(), timeout);
}

bool CXmit::StoreEnd() { return SendSubCommand(CMD_STORE, {STORE_END}, {}, timeouts::kStoreEnd); }

bool CXmit::StoreData(const std::uint8_t* bytes, std::uint16_t length) {
  if (length > 0 && bytes == nullptr) {
    m_bWriting = 0;
    return false;
  }
  return SendSubCommand(CMD_STORE, {STORE_DATA}, {bytes, length}, timeouts::kStoreData);
}

bool CXmit::RunShellCommand(std::u16string_view commandLine) {
  std::uint8_t payload[kMaxNarrowText];
  const std::size_t n = NarrowText(commandLine, payload, sizeof payload);
  m_bWriting = 1;
  return SendCommand(CMD_SHELL, payload, n, timeouts::kShell);
}

bool CXmit::SendFirmwareBlock(std::uint32_t offset, const std::uint8_t* bytes,
                              std::uint16_t length) {
  if (length > 0 && bytes == nullptr) {
    m_bWriting = 0;
    return false;
  }
  // The offset travels in 24 bits, most significant byte first.
  const auto b = [offset](int shift) { return static_cast<std::uint8_t>(offset >> shift); };
  return SendSubCommand(CMD_FIRMWARE, {FW_DATA, b(16), b(8), b(0)}, {bytes, length},
                        timeouts::kFwData, true);
}
