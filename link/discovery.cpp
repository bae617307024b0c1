// Finding the device among the candidate ports and asking it who it is.
#include "link/xmit.h"

namespace {

// Identify reply payload: family mark, firmware version, then optionally model code and
// hardware version.
constexpr std::size_t kIdentifyMinLen = 2;
constexpr std::size_t kModelCodeAt = 2;
constexpr std::size_t kHwVersionAt = 3;

// One identify exchange. When the device answered with a known family mark, identity is
// refreshed and the firmware version returned; otherwise 0 and the identity is left.
// A reply too short to hold mark and version is not an answer: nothing is judged on bytes
// an earlier reply left behind.
std::uint8_t Identify(CXmit& link, DeviceIdentityBytes& identity) {
  if (!link.SendCommand(CMD_IDENTIFY, nullptr, 0, timeouts::kIdentify)) return 0;
  const std::span<const std::uint8_t> reply = link.Reply();
  if (reply.size() < kIdentifyMinLen) return 0;
  const std::uint8_t mark = reply[0];
  if (mark != IDENTIFY_MARK_A && mark != IDENTIFY_MARK_B) return 0;
  identity.firmwareVersion = reply[1];
  identity.modelCode = reply.size() > kModelCodeAt ? reply[kModelCodeAt] : 0;
  identity.hwVersion = reply.size() > kHwVersionAt ? reply[kHwVersionAt] : 0;
  return identity.firmwareVersion;
}

}  // namespace

std::uint8_t CXmit::FindDevice(DeviceIdentityBytes& identity) {
  // A port left open by an earlier connection would otherwise be leaked and stay locked.
  ClosePort();
  m_OpenProblems.clear();
  m_PortNote.clear();
  if (!m_ListPorts || !m_OpenPort) return 0;
  // A candidate that does not answer owes at most an identify reply, which the next identify
  // may take as its own: only the port that owed an answer before discovery is drained.
  bool owed = m_bReplyOutstanding;
  const std::string owedPort = m_OutstandingPort;
  for (const zentor::PortEntry& entry : m_ListPorts()) {
    zentor::OpenResult opened = m_OpenPort(entry.portName);
    if (!opened.port) {
      m_OpenProblems.push_back({entry.portName, opened.error, opened.reason});
      continue;
    }
    m_hPort = std::move(opened.port);
    m_PortNote = opened.note;
    // Named while it is tried, so that the port that owes an answer is drained first.
    m_PortName = entry.portName;
    const std::uint8_t firmwareVersion = Identify(*this, identity);
    if (entry.portName == owedPort) owed = false;
    if (firmwareVersion != 0) {
      m_bLinkFailed = 0;
      return firmwareVersion;
    }
    ClosePort();
    m_bReplyOutstanding = owed;
    m_OutstandingPort = owedPort;
  }
  return 0;
}

std::uint8_t CXmit::PollDevice(DeviceIdentityBytes& identity) { return Identify(*this, identity); }
