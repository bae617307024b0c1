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
  const DeviceIdentityBytes& Identity() const { return DeviceIdentity; }

  // Discovery on this session's link; the identity of the device found fills DeviceIdentity.
  std::uint8_t FindDevice() { return m_Xmit.FindDevice(DeviceIdentity); }
  // An identify exchange on the open port; a good answer refreshes DeviceIdentity.
  std::uint8_t PollDevice() { return m_Xmit.PollDevice(DeviceIdentity); }

  // What the device said of itself when it was found or last polled.
  DeviceIdentityBytes DeviceIdentity;

 private:
  CXmit m_Xmit;
};
