// A device session: one link and the identity its discovery found. Every device workflow
// takes the session it works on, so several devices can be served at once, each on its own.
#pragma once

#include <cstdint>

#include "link/xmit.h"

class DeviceSession {
 public:
  DeviceSession() = default;
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  CXmit& Link() { return m_Xmit; }
  const CXmit& Link() const { return m_Xmit; }
  // What the device said of itself when it was found or last polled; kept while no device
  // answers, until the session forgets it.
  const DeviceIdentityBytes& Identity() const { return m_Identity; }

  // Discovery on this session's link; the identity of the device found fills Identity().
  std::uint8_t FindDevice() { return m_Xmit.FindDevice(m_Identity); }
  // An identify exchange on the open port; a good answer refreshes Identity().
  std::uint8_t PollDevice() { return m_Xmit.PollDevice(m_Identity); }
  // Closes the port and forgets the device: the session is as before any discovery.
  void ForgetDevice() {
    m_Xmit.ClosePort();
    m_Identity = {};
  }

 private:
  CXmit m_Xmit;
  DeviceIdentityBytes m_Identity;
};
