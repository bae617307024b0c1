// CInfo: the progress page, a strip at the bottom of the main window with one message
// line that clears itself, a progress bar, two traffic lamps and the log button (or the
// application icon outside advanced mode). The main window owns one and creates its window
// as a child; the window goes with the object.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <string>

#include "progress/report.h"
#include "progress/ui/window_session.h"

class InfoPageWidget;

class CInfo : public ProgressOps {
 public:
  // Page timers: the message line, the green and the red lamp.
  static constexpr int kMessageTimerId = 1;
  static constexpr int kGreenLampTimerId = 10;
  static constexpr int kRedLampTimerId = 11;
  static constexpr std::chrono::milliseconds kGreenLampTime{100};
  static constexpr std::chrono::milliseconds kRedLampTime{200};

  CInfo() = default;
  ~CInfo() override;

  // The main window's session, environment and options; before InitProgressPage. The page
  // becomes the session link's activity hook.
  void Attach(WindowSession& window) { m_pWindow = &window; }

  // Creates the page window (hidden) as a child of parent and resets the page state.
  void Create(QWidget* parent);
  // Pictures, the log button or the icon by the advanced mode; registers the page as the
  // progress operations and as the session link's activity hook.
  void InitProgressPage();

  QWidget* Widget() const;
  // The page's control with this id, or null.
  QWidget* Control(int id) const;

  void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) override;
  void SetProgress(std::int64_t range, std::int64_t position) override;
  void FlashActivityLamps(int writing);
  void KeepResponsive() override;

  // Enables or disables the log button (the main window does so on connect and loss).
  void EnableLogButton(bool enable);

  // The page state.
  std::u16string m_strMessage;  // what the message line shows
  std::int64_t m_nRange = 0;    // the bar's current range; 0 = hidden

 private:
  void OnPageTimer(int id);
  void OnLogButton();
  void Unregister();  // the page window is gone: stop receiving reports

  WindowSession* m_pWindow = nullptr;
  QPointer<InfoPageWidget> m_pPage;
  QHash<int, QWidget*> m_Ids;
};
