// The main window and its connection supervisor.
#include "app/ui/zentor_dlg.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ui/screen_fit.h"
#include "firmware/firmware.h"
#include "config/ui/setting_page.h"
#include "i18n/catalogue.h"
#include "progress/ui/device_guard.h"
#include "progress/ui/info_page.h"
#include "res/main_templates.h"
#include "res/pictures.h"

namespace {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 9;
constexpr int kModelCodeWithHwVersion = 1;
// Where the window first appears, in dialog units.
constexpr int kWindowX = 100;
constexpr int kWindowY = 10;

}  // namespace

void TraceState(const char* state) {
  static const bool enabled = [] {
    const char* value = std::getenv("ZENTOR_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  if (!enabled) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  std::fprintf(stderr, "zentor %lld.%06lld state %s\n", static_cast<long long>(us / 1000000),
               static_cast<long long>(us % 1000000), state);
  std::fflush(stderr);
}

QString BaseWindowTitle() {
  return QString::asprintf("Zentor %d.%d - Velmor(c)", kVersionMajor, kVersionMinor);
}

QString DeviceVersionSuffix(const DeviceIdentityBytes& identity) {
  if (identity.modelCode == kModelCodeWithHwVersion)
    return QString::asprintf(" (%d.%d)", identity.firmwareVersion, identity.hwVersion);
  return QString::asprintf(" (%d.%d)", identity.firmwareVersion / 10, identity.firmwareVersion % 10);
}

std::u16string PermissionHint(const std::string& portName) {
  return QString::fromStdString(portName + ": permission denied - add your user to the dialout group")
      .toStdU16String();
}

CZentorDlg::CZentorDlg(WindowSession& window, QWidget* parent)
    : QDialog(parent), m_Window(window) {
  for (QTimer* timer : {&m_ConnectTimer, &m_WatchTimer, &m_CloseRetry}) timer->setSingleShot(true);
  connect(&m_ConnectTimer, &QTimer::timeout, this, [this] { OnTimer(kConnectTimerId); });
  connect(&m_WatchTimer, &QTimer::timeout, this, [this] { OnTimer(kWatchTimerId); });
  connect(&m_CloseRetry, &QTimer::timeout, this, [this] { OnClose(); });
  OnInitDialog();
}

CZentorDlg::~CZentorDlg() = default;

bool CZentorDlg::OnInitDialog() {
  setFont(TemplateFont());
  resize(DluToPixels(kMainWindowTemplate.width, kMainWindowTemplate.height));
  move(DluToPixels(kWindowX, kWindowY, 0, 0).topLeft());
  m_hIcon = AppIcon();
  setWindowIcon(m_hIcon);
  setWindowTitle(BaseWindowTitle());

  m_Setting.Attach(m_Window);
  m_Info.Attach(m_Window);
  m_Setting.Create(PageHost(this));
  m_Setting.InitSettingsPage();
  m_Info.Create(PageHost(this));
  m_Info.InitProgressPage();

  Arm(kConnectTimerId, kConnectFirst);
  return true;
}

QTimer* CZentorDlg::Timer(int id) {
  if (id == kConnectTimerId) return &m_ConnectTimer;
  if (id == kWatchTimerId) return &m_WatchTimer;
  return nullptr;
}

void CZentorDlg::Arm(int id, std::chrono::milliseconds interval) {
  if (QTimer* timer = Timer(id)) timer->start(interval);
}

bool CZentorDlg::TimerArmed(int id) const {
  if (id == kConnectTimerId) return m_ConnectTimer.isActive();
  if (id == kWatchTimerId) return m_WatchTimer.isActive();
  return false;
}

void CZentorDlg::OnTimer(int id) {
  QTimer* timer = Timer(id);
  if (timer == nullptr) return;
  timer->stop();
  if (m_bClosed) return;
  // Fired inside another operation's nested event loop: that work must end first.
  if (DeviceWorkGuard::Busy()) {
    timer->start(kBusyRetry);
    return;
  }
  DeviceWorkGuard guard;
  if (id == kConnectTimerId) {
    if (TryConnect())
      Arm(kWatchTimerId, kWatchFirst);
    else
      Arm(kConnectTimerId, kConnectRetry);
  } else {
    RunWatch();
  }
}

void CZentorDlg::RunWatch() {
  CXmit& link = m_Window.session.Link();
  const bool linkFailed = link.TakeLinkFailed();
  if (!linkFailed && m_Window.options.FirmwareReloadRequested == 0) {
    Arm(kWatchTimerId, kWatchPeriod);
    return;
  }
  TraceState(linkFailed ? "lost" : "reload");
  StopSettingsPage();
  LayoutPages(nullptr);
  m_Info.EnableLogButton(false);
  // FirmwareReloadRequested stays set: the next attempt's firmware check consumes it.
  link.ClosePort();
  Arm(kConnectTimerId, kConnectAfterLoss);
}

void CZentorDlg::ShowWaitingText() {
  // While the last attempt was refused for lack of permission, the hint stays in place of
  // the waiting text.
  if (!m_strPermissionHint.empty())
    m_Info.ShowProgressMessage(m_strPermissionHint, kPermissionHintMs, false);
  else
    m_Info.ShowProgressMessage(GetMessageText(MSG_WAITING_CONNECTION, m_Window.env.LanguageIndex), kWaitingTextMs, false);
}

std::u16string CZentorDlg::PortProblemText() const {
  for (const PortProblem& problem : m_Window.session.Link().OpenProblems()) {
    if (problem.error == zentor::OpenError::PermissionDenied) return PermissionHint(problem.portName);
  }
  return {};
}

bool CZentorDlg::TryConnect() {
  ShowWaitingText();
  if (!m_bWaiting) {
    m_bWaiting = true;
    TraceState("waiting");
  }
  m_Info.EnableLogButton(false);
  m_Info.SetProgress(1, 0);
  LayoutPages(nullptr);

  const bool found = m_Window.session.FindDevice() != 0;
  const std::u16string hint = found ? std::u16string() : PortProblemText();
  if (hint != m_strPermissionHint) {
    m_strPermissionHint = hint;
    ShowWaitingText();
  }
  if (!found) return false;
  // An installation was attempted: the device restarts and a later attempt finds it.
  if (CheckFirmware(m_Window.session, m_Window.options) != 0) return false;

  LayoutPages(&m_Setting);
  m_Setting.ActivateSettingsPage();
  m_Info.ShowProgressMessage(GetMessageText(MSG_HARDWARE_CONNECTED, m_Window.env.LanguageIndex), kConnectedTextMs, false);
  m_Info.EnableLogButton(true);
  m_bWaiting = false;
  TraceState("connected");
  return true;
}

void CZentorDlg::LayoutPages(CSetting* page) {
  QWidget* settings = m_Setting.Widget();
  QWidget* info = m_Info.Widget();
  int h = 0;
  // The title is rebuilt from its base each time, so versions never pile up and a window
  // without a device shows none.
  QString title = BaseWindowTitle();
  if (page != nullptr && settings != nullptr) {
    title += DeviceVersionSuffix(m_Window.session.Identity());
    // Without a service mode only the upper group (frame 1072) is in view.
    const bool fullPage = m_Window.env.AdvancedMode != 0 || m_Window.env.ManufacturerMode != 0;
    const int pageHeight = fullPage ? settings->height() : page->ReducedSize().height();
    settings->setGeometry(0, 0, settings->width(), pageHeight);
    h = pageHeight;
  } else if (settings != nullptr) {
    settings->hide();
  }
  int infoHeight = 0;
  if (info != nullptr) {
    info->move(0, h);
    info->show();
    infoHeight = info->height();
  }
  // Qt sizes the client area; the frame comes on top of it. Where the screen is too small
  // for both pages, the window stops at the screen and scrolls.
  FitPagesToScreen(this, h + infoHeight);
  setWindowTitle(title);
}

void CZentorDlg::StopSettingsPage() {
  if (m_Setting.m_bPageActive) {
    // Countdown 1: this tick writes what the page shows and reads it back.
    m_Setting.m_nChangeCountdown = 1;
    m_Setting.OnPageTimer();
    m_Setting.StopPageTimer();
    if (QWidget* settings = m_Setting.Widget()) settings->hide();
  }
  m_Setting.m_bPageActive = 0;
}

bool CZentorDlg::OnClose() {
  if (m_bClosed) return true;
  if (DeviceWorkGuard::Busy()) {
    m_CloseRetry.start(kBusyRetry);
    return false;
  }
  m_bClosed = true;
  m_CloseRetry.stop();
  m_ConnectTimer.stop();
  m_WatchTimer.stop();
  {
    DeviceWorkGuard guard;
    StopSettingsPage();
  }
  TraceState("closed");
  QDialog::done(QDialog::Rejected);
  return true;
}

void CZentorDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape would end the dialog; here they do nothing.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CZentorDlg::closeEvent(QCloseEvent* event) {
  if (OnClose())
    event->accept();
  else
    event->ignore();
}

void CZentorDlg::reject() { OnClose(); }

void CZentorDlg::accept() { OnClose(); }

CloseOnStopRequest::CloseOnStopRequest(CZentorDlg& dialog)
    : m_Watch([&dialog](int) {
        // The request arrives on the watcher's thread; the close runs on the window's.
        QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.close(); }, Qt::QueuedConnection);
      }) {}
