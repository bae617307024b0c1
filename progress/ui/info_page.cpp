// The progress page: message line with a display time, progress bar, traffic lamps, log button.
#include "progress/ui/info_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <thread>

#include "progress/ui/device_guard.h"
#include "link/xmit.h"
#include "progress/log_retrieval.h"
#include "res/main_templates.h"
#include "res/pictures.h"


namespace {

constexpr int kAppIconSize = 32;
const QColor kPageTextColour(96, 96, 96);

// QProgressBar counts in int; larger ranges are scaled down so the bar still moves.
int BarUnits(std::int64_t value, std::int64_t range) {
  const std::int64_t scale = range / INT_MAX + 1;
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, range) / scale);
}

}  // namespace

// The page window: owns the page timers and the lamp pictures, so both end with it.
class InfoPageWidget : public QWidget {
 public:
  explicit InfoPageWidget(QWidget* parent) : QWidget(parent) {
    for (QTimer* timer : {&messageTimer, &greenTimer, &redTimer}) timer->setSingleShot(true);
  }
  // Runs while the page is still an InfoPageWidget. A handler of QObject::destroyed would run
  // inside ~QWidget, when the object is only a QWidget any more and reading a
  // QPointer<InfoPageWidget> to it casts to a type it no longer has.
  ~InfoPageWidget() override {
    if (onDestroyed) onDestroyed();
  }
  QTimer messageTimer{this};
  QTimer greenTimer{this};
  QTimer redTimer{this};
  QPixmap lampOff, lampGreen, lampRed;
  std::function<void()> onDestroyed;
};

// Only the sink pointer is touched here: the session may already be gone at process exit.
// The window's handlers point at this object, so the window goes first (unregistering it).
CInfo::~CInfo() {
  delete m_pPage.data();
  if (&Progress() == this) SetProgressOps(nullptr);
}

void CInfo::Create(QWidget* parent) {
  m_strMessage.clear();
  m_nRange = 0;
  m_Ids.clear();
  m_pPage = new InfoPageWidget(parent);
  m_pPage->hide();
  BuildDialog(m_pPage, kInfoPageTemplate, m_Ids);
  QPalette palette = m_pPage->palette();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, kPageTextColour);
  m_pPage->setPalette(palette);

  QObject::connect(&m_pPage->messageTimer, &QTimer::timeout, m_pPage,
                   [this] { OnPageTimer(kMessageTimerId); });
  QObject::connect(&m_pPage->greenTimer, &QTimer::timeout, m_pPage,
                   [this] { OnPageTimer(kGreenLampTimerId); });
  QObject::connect(&m_pPage->redTimer, &QTimer::timeout, m_pPage,
                   [this] { OnPageTimer(kRedLampTimerId); });
  if (auto* button = qobject_cast<QPushButton*>(Control(IDC_INFO_LOG_BUTTON)))
    QObject::connect(button, &QPushButton::clicked, m_pPage, [this] { OnLogButton(); });
  InfoPageWidget* page = m_pPage;
  page->onDestroyed = [this, page] {
    // A newer page may already have taken over; only the current one unregisters.
    if (m_pPage == nullptr || m_pPage == page) Unregister();
  };
}

void CInfo::InitProgressPage() {
  if (!m_pPage) return;
  m_pPage->lampOff = LampPixmap(Lamp::Off);
  m_pPage->lampRed = LampPixmap(Lamp::Red);
  m_pPage->lampGreen = LampPixmap(Lamp::Green);
  for (int id : {IDC_INFO_LAMP_GREEN, IDC_INFO_LAMP_RED})
    static_cast<QLabel*>(Control(id))->setPixmap(m_pPage->lampOff);

  auto* button = static_cast<QPushButton*>(Control(IDC_INFO_LOG_BUTTON));
  button->setIcon(LogIcon());
  button->setIconSize(QSize(kAppIconSize, kAppIconSize));
  const bool advanced = m_pWindow && m_pWindow->env.AdvancedMode != 0;
  button->setVisible(advanced);
  button->setEnabled(false);
  auto* icon = static_cast<QLabel*>(Control(IDC_INFO_APP_ICON));
  icon->setPixmap(AppIconPixmap(kAppIconSize));
  icon->setVisible(!advanced);

  SetProgressOps(this);
  if (m_pWindow) {
    m_pWindow->session.Link().SetActivityHook([this](int writing) { FlashActivityLamps(writing); });
  }
}

QWidget* CInfo::Widget() const { return m_pPage; }

QWidget* CInfo::Control(int id) const { return m_pPage ? m_Ids.value(id, nullptr) : nullptr; }

void CInfo::ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) {
  m_strMessage = text;
  if (!m_pPage) return;
  static_cast<QLabel*>(Control(IDC_INFO_MESSAGE))->setText(QString::fromStdU16String(text));
  m_pPage->messageTimer.start(std::max(durationMs, 0));
  m_pPage->show();
  // Painted now: the caller may block in a long exchange right after this.
  m_pPage->repaint();
  if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(std::max(durationMs, 0)));
}

void CInfo::SetProgress(std::int64_t range, std::int64_t position) {
  if (!m_pPage) return;
  auto* bar = static_cast<QProgressBar*>(Control(IDC_INFO_PROGRESS));
  // A negative range is as meaningless as 0; Qt would turn it into a busy animation.
  if (range <= 0) {
    bar->hide();
    m_nRange = 0;
  } else {
    // Set only when it changes, so a transfer's repeated calls just move the bar.
    if (range != m_nRange) {
      bar->setRange(0, BarUnits(range, range));
      bar->show();
    }
    m_nRange = range;
    bar->setValue(BarUnits(position, range));
  }
  m_pPage->repaint();
}

void CInfo::FlashActivityLamps(int writing) {
  if (!m_pPage) return;
  static_cast<QLabel*>(Control(IDC_INFO_LAMP_GREEN))->setPixmap(m_pPage->lampGreen);
  m_pPage->greenTimer.start(kGreenLampTime);
  if (writing != 0) {
    static_cast<QLabel*>(Control(IDC_INFO_LAMP_RED))->setPixmap(m_pPage->lampRed);
    m_pPage->redTimer.start(kRedLampTime);
  }
}

void CInfo::KeepResponsive() {
  if (m_pPage) m_pPage->repaint();
  // Timers and paint requests run (timer handlers see the device work and re-arm);
  // user input waits until the transfer is over.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CInfo::EnableLogButton(bool enable) {
  if (QWidget* button = Control(IDC_INFO_LOG_BUTTON)) button->setEnabled(enable);
}

void CInfo::OnPageTimer(int id) {
  switch (id) {
    case kGreenLampTimerId:
      m_pPage->greenTimer.stop();
      static_cast<QLabel*>(Control(IDC_INFO_LAMP_GREEN))->setPixmap(m_pPage->lampOff);
      break;
    case kRedLampTimerId:
      m_pPage->redTimer.stop();
      static_cast<QLabel*>(Control(IDC_INFO_LAMP_RED))->setPixmap(m_pPage->lampOff);
      break;
    default:
      m_pPage->messageTimer.stop();
      m_strMessage.clear();
      static_cast<QLabel*>(Control(IDC_INFO_MESSAGE))->clear();
      break;
  }
}

void CInfo::OnLogButton() {
  // A click that reaches us from inside another device operation's nested loop waits.
  if (DeviceWorkGuard::Busy() || !m_pWindow) return;
  DeviceWorkGuard guard;
  RetrieveDeviceLogs(m_pWindow->session,
                     LogFilePath(m_pWindow->env.DesktopFolder, std::time(nullptr)));
}

void CInfo::Unregister() {
  if (&Progress() == this) SetProgressOps(nullptr);
  if (m_pWindow) m_pWindow->session.Link().SetActivityHook(nullptr);
}
