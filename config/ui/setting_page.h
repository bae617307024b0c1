// CSetting: the settings page. The main window owns one, which holds the page state and the
// configuration record; its window is created by the main window once QApplication exists.
// The page moves values between the record and its controls, applies the enabling rules and
// arms the change countdown; its timer polls the device and writes the record when the
// countdown runs out.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

#include "config/config_record.h"
#include "config/page_access.h"
#include "config/ui/setting_ids.h"
#include "progress/ui/window_session.h"

class QTimer;
class QWidget;

// The page's only timer: one-shot, first period 100 ms, then 200 ms.
inline constexpr int PAGE_TIMER_ID = 0;
inline constexpr int kPageTimerFirstMs = 100;
inline constexpr int kPageTimerPeriodMs = 200;
// Ticks between the user's last change and the automatic write.
inline constexpr std::uint8_t kChangeCountdownTicks = 10;
// Tone after a failed or empty configuration read.
inline constexpr int kReadFailToneHz = 800;
inline constexpr int kReadFailToneMs = 500;
// Typing limit of the address and logo texts, which have no limit of their own, so that a
// record edited on the page always fits its 512-byte buffer.
inline constexpr int kFreeTextLimit = 40;

class CSetting : public PageAccess {
 public:
  CSetting();
  ~CSetting() override;
  CSetting(const CSetting&) = delete;
  CSetting& operator=(const CSetting&) = delete;

  // The main window's session, environment and options; before Create.
  void Attach(WindowSession& window) { m_pWindow = &window; }

  // Creates the page's window (hidden) as a child of parent from template 129, fills the
  // fixed lists and connects the change handlers. May be called again (tests): the previous
  // window is deleted first.
  void Create(QWidget* parent);
  QWidget* Widget() const;
  // The control with a template id, or null.
  QWidget* Control(int id) const;
  // Size in pixels of the frame control 1072: the page's height without either service mode.
  QSize ReducedSize() const;

  // Once, right after Create: catalogue labels, service-mode visibility, logo list.
  void InitSettingsPage();
  // Enabling by model code and service modes; at each connection start.
  void ApplyModelRules();
  // Enabling and visibility by outputMode and hardwareType.
  void ApplyOutputModeRules();
  // The device address boxes are editable only while DHCP is unchecked.
  void ApplyDhcpRule();
  // Track bar 0..15 for model code 1, else 0..29; signals blocked.
  void SetTrackBarRange();
  // Record -> controls; leaves m_nChangeCountdown at 0.
  void ShowRecord() override;
  // Controls -> record, with validation messages (they never stop the caller).
  void CollectRecord() override;
  // Pulls, shows the level as "%ddB" and arms the countdown.
  void UpdateLevelLabel();

  // Connection start: show, reset, start the timer, model rules, first read, page active.
  void ActivateSettingsPage();
  // CMD_READ_CONFIG and, on a complete record, show it. False (with the tone) otherwise.
  bool ReadConfiguration();
  // One tick of the page timer: countdown, write and read-back, or a poll; re-arms 200 ms.
  void OnPageTimer();
  // What the timer's expiry runs: a tick, unless device work is already in progress, in
  // which case the timer is re-armed and nothing else happens.
  void TimerFired();
  void StopPageTimer();
  bool PageTimerArmed() const;

  // PageAccess
  ConfigRecord& Record() override { return m_Record; }
  std::u16string LogoBoxText() override;
  void SetRecordLoaded() override { m_bRecordLoaded = 1; }
  void ArmApplyAsDefault() override;

  std::uint8_t m_nChangeCountdown = 0;  // ticks before the automatic write; 0 = none pending
  std::uint8_t m_bApplyAsDefault = 0;   // after the next write, run the device-side actions
  std::uint8_t m_bPageActive = 0;       // a connected device is served by the page
  // Set only by a complete decode (device or file) in the current connection. While it is
  // clear the page never writes: what it shows was not read from this device.
  std::uint8_t m_bRecordLoaded = 0;
  ConfigRecord m_Record;

 private:
  // Transfers between record and controls (push cannot fail; pull reports the first
  // failure through a message box and returns false).
  void Push();
  bool Pull();
  // The write chain for what the page holds (history, rules, write, read-back, defaults
  // when asked), with a tone or a message for a step that failed.
  void WriteConfiguration();
  void ConnectHandlers();
  void FillLists();
  void SetOutputRadios(std::int32_t mode);
  void OnOutputModeClicked(std::int32_t mode);
  void OnCountryChanged();
  void OnLoadOrSave(bool load);
  void ArmCountdown() { m_nChangeCountdown = kChangeCountdownTicks; }
  void Enable(int id, bool on) const;
  void ShowControl(int id, bool on) const;
  QString Text(int id) const;
  void SetText(int id, const QString& text) const;
  bool Checked(int id) const;
  void SetChecked(int id, bool on) const;

  WindowSession& Window() const;
  DeviceSession& Session() const { return Window().session; }
  const StartupEnvironment& Env() const { return Window().env; }
  std::uint8_t ModelCode() const { return Session().Identity().modelCode; }
  RecordLayout Layout() const { return LayoutForModel(ModelCode()); }

  WindowSession* m_pWindow = nullptr;
  QPointer<QWidget> m_pPage;
  QPointer<QTimer> m_pTimer;  // child of the page window
  QHash<int, QWidget*> m_Ids;
};
