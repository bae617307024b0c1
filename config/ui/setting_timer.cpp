// The settings page's conversation with the device: the first read, the page timer's polls,
// the automatic write with its read-back, and the hand-off to the device-side actions.
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "app/ui/device_guard.h"
#include "config/device_actions.h"
#include "config/ui/setting_page.h"
#include "link/protocol.h"
#include "link/xmit.h"
#include "progress/report.h"

namespace {

RecordLayout ConnectedLayout() { return LayoutForModel(DeviceIdentity.modelCode); }

void ReadFailTone() { Prompt().Beep(kReadFailToneHz, kReadFailToneMs); }

}  // namespace

void CSetting::ActivateSettingsPage() {
  const DeviceWorkGuard guard;
  if (m_pPage) m_pPage->show();
  m_nChangeCountdown = 0;
  m_bApplyAsDefault = 0;
  m_bRecordLoaded = 0;  // nothing has been read from this device yet
  if (m_pTimer) m_pTimer->start(kPageTimerFirstMs);
  ApplyModelRules();
  // Before the first read, so that the level read from this device is not clamped to the
  // range of the previous one.
  SetTrackBarRange();
  ReadConfiguration();
  m_bPageActive = 1;
}

bool CSetting::ReadConfiguration() {
  if (!g_Xmit.SendCommand(CMD_READ_CONFIG, nullptr, 0, timeouts::kReadConfig)) {
    ReadFailTone();
    return false;
  }
  // Decode into a copy: an empty, partial or over-long reply must not replace what the page
  // holds (the decoder refuses all three).
  ConfigRecord decoded = m_Record;
  const auto length = static_cast<std::size_t>(std::max(g_Xmit.m_nRxLen, 0));
  if (!DecodeConfigRecord(g_Xmit.m_RxData, length, ConnectedLayout(), decoded)) {
    ReadFailTone();
    return false;
  }
  m_Record = decoded;
  m_bRecordLoaded = 1;
  ShowRecord();
  return true;
}

void CSetting::WriteConfiguration() {
  CollectRecord();
  const RecordLayout layout = ConnectedLayout();
  PrepareForEncoding(m_Record, layout);
  std::uint8_t buffer[kRecordBufferSize] = {};
  const std::uint16_t length = EncodeConfigRecord(m_Record, layout, buffer);
  if (length == 0) {
    // Texts set by the device or a file can exceed what the buffer holds; sending a cut
    // record would corrupt the device's configuration, so nothing is sent.
    m_nChangeCountdown = 0;
    m_bApplyAsDefault = 0;
    Prompt().MessageBox(
        QStringLiteral("The configuration is too long to be written (%1 bytes, at most %2). "
                       "Please shorten its texts.")
            .arg(EncodedRecordSize(m_Record, layout))
            .arg(kRecordBufferSize)
            .toStdU16String(),
        Prompts::Icon::Exclamation);
    return;
  }
  g_Xmit.m_bWriting = 1;
  g_Xmit.SendCommand(CMD_WRITE_CONFIG, buffer, length, timeouts::kWriteConfig);
  m_nChangeCountdown = 0;
  ReadConfiguration();
  if (m_bApplyAsDefault) {
    StoreAsDefaults(g_Xmit, m_Record);
    m_bApplyAsDefault = 0;
  }
}

void CSetting::OnPageTimer() {
  const DeviceWorkGuard guard;
  StopPageTimer();
  bool due = false;
  if (m_nChangeCountdown != 0) {
    --m_nChangeCountdown;
    due = m_nChangeCountdown == 0;
  }
  if (!due) {
    g_Xmit.PollDevice();  // a missing answer raises m_bLinkFailed for the main window
  } else if (m_bRecordLoaded) {
    WriteConfiguration();
  } else {
    // What the page shows was never read from this device: writing it would overwrite the
    // device's configuration with stale or empty values. Try the read again instead.
    m_bApplyAsDefault = 0;
    ReadConfiguration();
  }
  if (m_pTimer) m_pTimer->start(kPageTimerPeriodMs);
}

void CSetting::TimerFired() {
  // Inside a message box or file dialog shown during device work, wait for the next period.
  if (DeviceWorkGuard::Busy()) {
    if (m_pTimer) m_pTimer->start(kPageTimerPeriodMs);
    return;
  }
  OnPageTimer();
}

void CSetting::StopPageTimer() {
  if (m_pTimer) m_pTimer->stop();
}

bool CSetting::PageTimerArmed() const { return m_pTimer && m_pTimer->isActive(); }
