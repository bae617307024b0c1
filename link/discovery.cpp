// Finding the device among the candidate ports and asking it who it is.
#include "link/xmit.h"

namespace {

// Identify reply payload: family mark, firmware version, then optionally model code and
// hardware version.
constexpr std::int32_t kIdentifyMinLen = 2;
constexpr std::int32_t kModelCodeAt = 2;
constexpr std::int32_t kHwVersionAt = 3;

// One identify exchange. When the device answered with a known family mark, DeviceIdentity
// is refreshed and the firmware version returned; otherwise 0 and the identity is left.
// A reply too short to hold mark and version is not an answer: nothing is judged on bytes
// an earlier reply left in m_RxData.
std::uint8_t Identify(CXmit& link) {
  if (!link.SendCommand(CMD_IDENTIFY, nullptr, 0, timeouts::kIdentify)) return 0;
  if (link.m_nRxLen < kIdentifyMinLen) return 0;
  const std::uint8_t mark = link.m_RxData[0];
  if (mark != IDENTIFY_MARK_A && mark != IDENTIFY_MARK_B) return 0;
  DeviceIdentity.firmwareVersion = link.m_RxData[1];
  DeviceIdentity.modelCode = link.m_nRxLen > kModelCodeAt ? link.m_RxData[kModelCodeAt] : 0;
  DeviceIdentity.hwVersion = link.m_nRxLen > kHwVersionAt ? link.m_RxData[kHwVersionAt] : 0;
  return DeviceIdentity.firmwareVersion;
}

}  // namespace

std::uint8_t CXmit::FindDevice() {
  // A port left open by an earlier connection would otherwise be leaked and stay locked.
  ClosePort();
  m_OpenProblems.clear();
  if (!m_ListPorts || !m_OpenPort) return 0;
  for (const zentor::PortEntry& entry : m_ListPorts()) {
    zentor::OpenResult opened = m_OpenPort(entry.portName);
    if (!opened.port) {
      m_OpenProblems.push_back({entry.portName, opened.error, opened.reason});
      continue;
    }
    m_hPort = std::move(opened.port);
    const std::uint8_t firmwareVersion = Identify(*this);
    if (firmwareVersion != 0) {
      m_bLinkFailed = 0;
      m_PortName = entry.portName;
      return firmwareVersion;
    }
    ClosePort();
  }
  return 0;
}

std::uint8_t CXmit::PollDevice() { return Identify(*this); }
