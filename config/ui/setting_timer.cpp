// The settings page's conversation with the device: the first read, the page timer's polls,
// the automatic write with its read-back, and the hand-off to the device-side actions.
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "config/config_exchange.h"
#include "config/config_history.h"
#include "config/device_actions.h"
#include "config/record_fields.h"
#include "config/ui/setting_page.h"
#include "provision/write_record.h"
#include "progress/ui/device_guard.h"
#include "progress/report.h"

namespace {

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
  // An empty, partial or over-long reply leaves what the page holds as it is.
  if (!ReadDeviceConfig(Session(), m_Record).ok()) {
    ReadFailTone();
    return false;
  }
  m_bRecordLoaded = 1;
  ShowRecord();
  return true;
}

void CSetting::WriteConfiguration() {
  CollectRecord();
  const ConfigHistory history(Window().historyFolder);
  WriteRecordOptions chain;
  // Before a write that changes something, the record the device held is kept.
  if (!Window().historyFolder.empty()) chain.history = &history;
  chain.keepUnchanged = false;
  // What the device holds afterwards is shown; a failed read-back is only sounded.
  chain.readBackRequired = false;
  chain.compare = false;
  chain.onReadBack = [this](const WriteRecordResult& result) {
    m_Record = result.readBack ? result.stored : result.plan.record;
    if (!result.readBack) {
      ReadFailTone();
      return;
    }
    m_bRecordLoaded = 1;
    ShowRecord();
  };
  chain.asDefaults = m_bApplyAsDefault != 0;
  chain.logosFolder = Window().options.LogosFolder;
  const WriteRecordResult written = WriteRecord(Session(), m_Record, chain);
  m_nChangeCountdown = 0;
  switch (written.failed) {
    case WriteStep::Encode:
      // Texts set by the device or a file can exceed what the buffer holds; sending a cut
      // record would corrupt the device's configuration, so nothing is sent.
      m_Record = written.plan.record;
      m_bApplyAsDefault = 0;
      Prompt().MessageBox(
          QStringLiteral("The configuration is too long to be written (%1 bytes, at most %2). "
                         "Please shorten its texts.")
              .arg(written.plan.encodedSize)
              .arg(kRecordBufferSize)
              .toStdU16String(),
          Prompts::Icon::Exclamation);
      return;
    case WriteStep::ReadHeld:
      // The record the device holds could not be read for the history: nothing is written.
      m_Record = written.plan.record;
      m_bApplyAsDefault = 0;
      ReadFailTone();
      return;
    case WriteStep::History:
      m_Record = written.plan.record;
      m_bApplyAsDefault = 0;
      Prompt().MessageBox(QStringLiteral("The configuration was not written: %1")
                              .arg(QString::fromUtf8(written.historyError))
                              .toStdU16String(),
                          Prompts::Icon::Exclamation);
      return;
    case WriteStep::Write:
      // Defaults are made only of a configuration the device acknowledged: after a refused
      // or unanswered write, the copy would make defaults of what the device held before,
      // with the new logo. The request is dropped then; the button can be pressed again.
      m_Record = written.plan.record;
      ReadConfiguration();
      break;
    default:
      break;
  }
  m_bApplyAsDefault = 0;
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
    Session().PollDevice();  // a missing answer raises the link-failure flag for the main window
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
