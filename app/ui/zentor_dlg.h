// CZentorDlg: the main window. It owns the settings page and the progress page, hands both
// the window's session, stacks the first above the second and supervises the connection
// with two one-shot timers: ConnectTimer looks for the device while none is connected,
// WatchTimer notices a lost link or a firmware reload request.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <chrono>

#include "config/ui/setting_page.h"
#include "link/xmit.h"
#include "platform/stop_requests.h"
#include "progress/ui/info_page.h"
#include "progress/ui/window_session.h"

// "Zentor 2.9 - Velmor(c)", the title without a device.
QString BaseWindowTitle();
// " (a.b)" for a connected device: firmware and hardware version for model code 1, else the
// firmware version's tens and units.
QString DeviceVersionSuffix(const DeviceIdentityBytes& identity);
// With ZENTOR_TRACE=1, one line "zentor SECONDS.MICROS state STATE" on stderr with the wall-clock
// time: the supervisor's changes of state (and "started" as main begins), so that scripts can
// measure how long the tool takes to start, to connect and to notice a lost device.
void TraceState(const char* state);
// The progress line for a port that could not be opened for lack of permission.
std::u16string PermissionHint(const std::string& portName);

class CZentorDlg : public QDialog {
 public:
  static constexpr int kConnectTimerId = 1;
  static constexpr int kWatchTimerId = 2;
  static constexpr std::chrono::milliseconds kConnectFirst{100};
  static constexpr std::chrono::milliseconds kConnectRetry{1000};     // after a failed attempt
  static constexpr std::chrono::milliseconds kConnectAfterLoss{100};
  static constexpr std::chrono::milliseconds kWatchFirst{1000};       // after connecting
  static constexpr std::chrono::milliseconds kWatchPeriod{100};
  static constexpr std::chrono::milliseconds kBusyRetry{100};         // device work in progress
  static constexpr int kWaitingTextMs = 200;
  static constexpr int kConnectedTextMs = 1000000;
  static constexpr int kPermissionHintMs = 1000;

  // The window serves window's session and hands it to its pages.
  explicit CZentorDlg(WindowSession& window, QWidget* parent = nullptr);
  ~CZentorDlg() override;

  // Icon, title, both pages, and ConnectTimer armed. Run once by the constructor.
  bool OnInitDialog();
  // One expiry of timer id (each timer is one-shot: stopped first, re-armed at the end).
  void OnTimer(int id);
  // The one close path (close button, reject, Escape is ignored): flushes the settings page
  // once and ends the dialog. While device work is in progress the close is put off until
  // it has ended; returns whether the window closed.
  bool OnClose();
  // One connection attempt: discovery, firmware check, settings page. True when connected.
  bool TryConnect();
  // Stacks the pages (page = the settings page, or null), sizes the window, sets the title.
  void LayoutPages(CSetting* page);
  // Writes what the settings page shows once more, then stops and hides it.
  void StopSettingsPage();

  bool TimerArmed(int id) const;
  bool Closed() const { return m_bClosed; }
  // The window's two pages.
  CSetting& SettingsPage() { return m_Setting; }
  CInfo& InfoPage() { return m_Info; }

  QIcon m_hIcon;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 public:
  void reject() override;
  void accept() override;

 private:
  QTimer* Timer(int id);
  void Arm(int id, std::chrono::milliseconds interval);
  void RunWatch();
  void ShowWaitingText();
  // The permission hint for the last discovery's refused ports, empty when there was none.
  std::u16string PortProblemText() const;

  WindowSession& m_Window;
  // The pages' windows are children of this one; each page deletes its window when it goes,
  // before the dialog's own destructor would.
  CSetting m_Setting;
  CInfo m_Info;
  QTimer m_ConnectTimer;
  QTimer m_WatchTimer;
  QTimer m_CloseRetry;       // a close put off by device work tries again
  bool m_bClosed = false;
  bool m_bWaiting = false;   // the last attempt found no device (for the trace)
  std::u16string m_strPermissionHint;  // shown in place of the waiting text while set
};

// For its lifetime, a stop request from outside (SIGTERM when the desktop session ends,
// SIGHUP, Ctrl-C in the terminal the tool was started from) closes the window through its
// one close path, as the close button does: the pending edit is written first.
class CloseOnStopRequest {
 public:
  explicit CloseOnStopRequest(CZentorDlg& dialog);

 private:
  zentor::StopRequestWatch m_Watch;
};
