// The main window against the in-process simulator: waiting, connecting, losing the device,
// the firmware reload, the layout, the close path and device work that must not be re-entered.
#include <QAbstractButton>
#include <QLineEdit>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "progress/ui/device_guard.h"
#include "app/ui/zentor_dlg.h"
#include "config/ui/setting_page.h"
#include "link/md5.h"
#include "link/protocol.h"
#include "progress/ui/info_page.h"
#include "res/dialog_template.h"
#include "res/main_templates.h"
#include "ui_support.h"

using namespace uitest;
using zentor::sim::Fault;
using zentor::sim::FaultKind;
using zentor::sim::SimDevice;

namespace {

constexpr int kWaitMs = 15000;  // upper bound for anything the supervisor does on its own

// Title is the base title plus a suffix. Once connected the suffix is the device version, for
// example " (2.3)".
QString Title(const char* suffix = "") { return BaseWindowTitle() + QString::fromUtf8(suffix); }

// Writes a firmware package for tag/version into folder, named with its own MD5.
void WritePackage(const std::string& folder, const std::string& tag, int version, std::size_t size) {
  // The package name needs the file's MD5, so the bytes go to a scratch file first and the file is
  // renamed afterwards. The pattern (i*7+3)&0xFF depends only on the index, so two packages of the
  // same size get the same hash. The final name is tag, "_", version and MD5 with no separator
  // after the version, then ".bin".
  const std::string scratch = folder + "scratch.tmp";
  {
    std::ofstream out(scratch, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7 + 3) & 0xFF));
  }
  const std::string name = tag + "_" + std::to_string(version) + GetFileMd5Text(scratch) + ".bin";
  std::filesystem::rename(scratch, folder + name);
}

}  // namespace

// Each test builds its work folder, prompt recorder and simulated ports in init. Open builds the
// window. cleanup tears everything down in reverse order.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Builds the window on the environment and ports prepared by the test, and shows it.
  CZentorDlg& Open() {
    // The window is built on the shared test window, whose environment and options come from
    // WorkFolder. A test that replaces folder_ before calling Open therefore changes the service
    // modes the window sees.
    dialog_ = std::make_unique<CZentorDlg>(uitest::TestWindow());
    dialog_->show();
    return *dialog_;
  }
  void WaitConnected() { QTRY_VERIFY_WITH_TIMEOUT(PageShown(), kWaitMs); }
  CSetting& Settings() { return dialog_->SettingsPage(); }
  CInfo& Info() { return dialog_->InfoPage(); }
  QWidget* SettingsPage() { return Settings().Widget(); }
  QWidget* InfoPage() { return Info().Widget(); }
  // A page counts as shown only when it is flagged active and its widget exists and is visible.
  bool PageShown() {
    return Settings().m_bPageActive && SettingsPage() && SettingsPage()->isVisible();
  }
  QString Message() { return QString::fromStdU16String(Info().m_strMessage); }
  // The number of CMD_WRITE_CONFIG exchanges the simulator has answered is used to count how many
  // times the settings page was flushed.
  std::size_t Writes(const SimDevice& sim) const { return sim.ExchangeCount(CMD_WRITE_CONFIG); }

  std::unique_ptr<WorkFolder> folder_;
  std::unique_ptr<ScopedPrompts> prompts_;
  std::unique_ptr<SimPorts> ports_;
  std::unique_ptr<CZentorDlg> dialog_;

 private slots:
  void init() {
    folder_ = std::make_unique<WorkFolder>();
    prompts_ = std::make_unique<ScopedPrompts>();
    ports_ = std::make_unique<SimPorts>();
  }

  // The dialog is closed, and so flushed, while the ports still exist. The unexpected prompts are
  // read before the recorder is destroyed. The check comes last so that the teardown is complete
  // even when it fails.
  void cleanup() {
    if (dialog_) dialog_->close();
    dialog_.reset();
    ports_.reset();
    const QString unexpected = prompts_->recorder.Unexpected();
    prompts_.reset();
    folder_.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected prompts:\n" + unexpected));
  }

  void waitsWithoutDevice() {
    QString messageAtSecondWalk;
    // onWalk runs on every port walk. The second walk shows the message that the first failed
    // attempt left behind.
    ports_->onWalk = [&] {
      if (ports_->walks == 2) messageAtSecondWalk = Message();
    };
    CZentorDlg& dlg = Open();
    QTRY_VERIFY_WITH_TIMEOUT(ports_->walks >= 2, kWaitMs);

    QCOMPARE(messageAtSecondWalk, QStringLiteral("Waiting connection..."));
    QCOMPARE(dlg.windowTitle(), Title());
    QVERIFY(!SettingsPage()->isVisible());
    QVERIFY(InfoPage()->isVisible());
    QCOMPARE(InfoPage()->pos(), QPoint(0, 0));
    QCOMPARE(dlg.height(), InfoPage()->height());
    QVERIFY(!Info().Control(IDC_INFO_LOG_BUTTON)->isEnabled());

    // An attempt that falls due inside other device work is put off, not run.
    const int walks = ports_->walks;
    // For the guard's lifetime, device work counts as in progress. A connect tick must then
    // neither walk the ports nor leave its timer unarmed.
    DeviceWorkGuard work;
    dlg.OnTimer(CZentorDlg::kConnectTimerId);
    QCOMPARE(ports_->walks, walks);
    QVERIFY(dlg.TimerArmed(CZentorDlg::kConnectTimerId));
  }

  void connectsAndShowsVersion_data() {
    QTest::addColumn<int>("modelCode");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("hw");
    QTest::addColumn<QString>("title");
    // Model codes 0 and 2 split the firmware number into tens and units (23 becomes 2.3, 47
    // becomes 4.7). Model code 1 shows firmware then hardware (3 and 12 become 3.12).
    QTest::newRow("QV740XR firmware 23") << 0 << 23 << 1 << Title(" (2.3)");
    QTest::newRow("model code 1: firmware and hardware") << 1 << 3 << 12 << Title(" (3.12)");
    QTest::newRow("model code 2: tens and units") << 2 << 47 << 5 << Title(" (4.7)");
  }
  void connectsAndShowsVersion() {
    QFETCH(int, modelCode);
    QFETCH(int, firmware);
    QFETCH(int, hw);
    QFETCH(QString, title);
    SimDevice& sim = ports_->Add(SimFor(modelCode, firmware, hw));
    CZentorDlg& dlg = Open();
    WaitConnected();

    QCOMPARE(dlg.windowTitle(), title);
    QCOMPARE(Message(), QStringLiteral("Hardware connected"));
    QCOMPARE(SettingsPage()->pos(), QPoint(0, 0));
    // The info page sits directly under the settings page, and the window is exactly as tall as
    // both together.
    QCOMPARE(InfoPage()->pos(), QPoint(0, SettingsPage()->height()));
    QCOMPARE(dlg.height(), SettingsPage()->height() + InfoPage()->height());
    QVERIFY(Info().Control(IDC_INFO_LOG_BUTTON)->isEnabled());
    QVERIFY(dlg.TimerArmed(CZentorDlg::kWatchTimerId));
    QVERIFY(sim.ExchangeCount(CMD_READ_CONFIG) >= 1);
  }

  // The device is unplugged for good; a different device is plugged in later.
  void unplugThenOtherDevice() {
    prompts_->recorder.AllowTones(true);  // the last read over the dead link fails
    SimDevice& first = ports_->Add(SimFor(0, 23));
    CZentorDlg& dlg = Open();
    WaitConnected();
    const std::size_t writes = Writes(first);

    // Once the device stops, the page must go inactive and hidden, the title loses its version,
    // and the window shrinks to the info page alone. The connect timer must be armed again to look
    // for a device.
    first.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!Settings().m_bPageActive, kWaitMs);
    QVERIFY(!SettingsPage()->isVisible());
    QCOMPARE(dlg.windowTitle(), Title());
    QCOMPARE(dlg.height(), InfoPage()->height());
    QCOMPARE(Writes(first), writes);  // the flush went out over a dead line
    QVERIFY(dlg.TimerArmed(CZentorDlg::kConnectTimerId));

    // A different model on a new port must give a new connection with its own version in the
    // title.
    ports_->Add(SimFor(1, 3, 12));
    WaitConnected();
    QCOMPARE(dlg.windowTitle(), Title(" (3.12)"));
  }

  // The device drops off the line mid-session and comes back on a new port.
  void hangUpThenSameDeviceReturns() {
    prompts_->recorder.AllowTones(true);
    SimDevice& sim = ports_->Add(SimFor(0, 23));
    CZentorDlg& dlg = Open();
    WaitConnected();
    std::optional<bool> pageShownDuringWalk;
    const int walks = ports_->walks;
    // Only the first walk after the hang-up is sampled. The settings page must already be hidden
    // before ports are walked again.
    ports_->onWalk = [&] {
      if (!pageShownDuringWalk) pageShownDuringWalk = SettingsPage()->isVisible();
    };

    // The fault hangs up the line at exchange 1 of the CMD_IDENTIFY class.
    Fault hangUp;
    hangUp.kind = FaultKind::HangUp;
    hangUp.commandClass = CMD_IDENTIFY;
    hangUp.exchange = 1;
    sim.AddFault(hangUp);
    QTRY_VERIFY_WITH_TIMEOUT(ports_->walks > walks, kWaitMs);
    QCOMPARE(pageShownDuringWalk, std::optional<bool>(false));

    // PtyGeneration of 2 or more shows the same simulated device has come back on a new port. The
    // page must then be shown again with the same version in the title.
    QTRY_VERIFY_WITH_TIMEOUT(sim.PtyGeneration() >= 2 && PageShown(), kWaitMs);
    QCOMPARE(dlg.windowTitle(), Title(" (2.3)"));
  }

  // "Firm. Reload": the page is written once more and hidden, and the next connection
  // installs the package although it is not newer.
  void firmwareReloadFlushesAndReinstalls() {
    // Manufacturer mode makes the reload button visible. The package carries version 23, the same
    // as the device, so the first connection installs nothing. versionAfterUpgrade makes the
    // device report 24 once a package is installed.
    folder_ = std::make_unique<WorkFolder>(Modes::Manufacturer);
    WritePackage(uitest::TestWindow().options.FirmwareFolder, "QV740XR", 23, 5000);
    auto config = SimFor(0, 23);
    config.versionAfterUpgrade = 24;
    SimDevice& sim = ports_->Add(config);
    CZentorDlg& dlg = Open();
    WaitConnected();
    QCOMPARE(sim.FirmwareImage().size(), std::size_t{0});  // not newer: nothing installed

    std::optional<bool> pageShownDuringWalk;
    std::optional<std::size_t> writesAtWalk;
    const std::size_t writes = Writes(sim);
    // Only the first walk after the click is sampled. By then the page must be hidden and exactly
    // one more write must have gone out.
    ports_->onWalk = [&] {
      if (pageShownDuringWalk) return;
      pageShownDuringWalk = SettingsPage()->isVisible();
      writesAtWalk = Writes(sim);
    };
    auto* reload = qobject_cast<QAbstractButton*>(Settings().Control(IDC_BUTTON_FIRMWARE_RELOAD));
    QVERIFY(reload && reload->isVisible());
    reload->click();

    QTRY_VERIFY_WITH_TIMEOUT(sim.RebootCount() >= 1, kWaitMs);
    QCOMPARE(pageShownDuringWalk, std::optional<bool>(false));
    QCOMPARE(writesAtWalk, std::optional<std::size_t>(writes + 1));
    QCOMPARE(sim.FirmwareImage().size(), std::size_t{5000});
    // FirmwareReloadRequested is back to 0 after the install, so a reload happens only once per
    // click.
    QCOMPARE(uitest::TestWindow().options.FirmwareReloadRequested, 0);

    QTRY_VERIFY_WITH_TIMEOUT(PageShown() && sim.FirmwareVersion() == 24, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.windowTitle(), Title(" (2.4)"), kWaitMs);
  }

  void layoutFollowsServiceModes_data() {
    QTest::addColumn<int>("modes");
    QTest::addColumn<bool>("fullPage");
    QTest::newRow("no service mode") << int(Modes::None) << false;
    QTest::newRow("manufacturer") << int(Modes::Manufacturer) << true;
    QTest::newRow("advanced") << int(Modes::Advanced) << true;
  }
  void layoutFollowsServiceModes() {
    QFETCH(int, modes);
    QFETCH(bool, fullPage);
    folder_ = std::make_unique<WorkFolder>(static_cast<Modes>(modes));
    ports_->Add(SimFor(0, 23));
    CZentorDlg& dlg = Open();
    WaitConnected();

    // The full height comes from 404 by 306 dialog units. The reduced height comes from the page
    // itself, and rows without a service mode expect the reduced one.
    const int full = DluToPixels(404, 306).height();
    const int reduced = Settings().ReducedSize().height();
    QVERIFY(reduced > 0 && reduced < full);
    QCOMPARE(SettingsPage()->height(), fullPage ? full : reduced);
    QCOMPARE(InfoPage()->y(), SettingsPage()->height());
    QCOMPARE(dlg.height(), SettingsPage()->height() + InfoPage()->height());
    QCOMPARE(dlg.width(), InfoPage()->width());
    // frameGeometry includes the window frame, so it is never shorter than the client height.
    QVERIFY(dlg.frameGeometry().height() >= dlg.height());
  }

  void permissionDeniedShowsHint() {
    const std::string port = "/dev/ttyACM7";
    const std::u16string hint = PermissionHint(port);
    QCOMPARE(QString::fromStdU16String(hint),
             QStringLiteral("/dev/ttyACM7: permission denied - add your user to the dialout group"));
    std::u16string messageAtSecondWalk;
    // This lister replaces the one SimPorts installed, so it counts walks itself. It always offers
    // one port and records the message seen at the second walk.
    uitest::TestWindow().session.Link().SetPortLister([&] {
      if (++ports_->walks == 2) messageAtSecondWalk = Info().m_strMessage;
      return std::vector<zentor::PortEntry>{{port, port}};
    });
    // Every open is refused as PermissionDenied with EACCES.
    uitest::TestWindow().session.Link().SetPortOpener([](const std::string&) {
      zentor::OpenResult refused;
      refused.error = zentor::OpenError::PermissionDenied;
      refused.osError = EACCES;
      refused.reason = "Permission denied";
      return refused;
    });
    Open();
    QTRY_VERIFY_WITH_TIMEOUT(ports_->walks >= 2, kWaitMs);
    QVERIFY(messageAtSecondWalk == hint);  // the hint stands in for the waiting text
    QTRY_VERIFY_WITH_TIMEOUT(Info().m_strMessage == hint, kWaitMs);

    // A port that is busy or missing is not a permission problem.
    uitest::TestWindow().session.Link().SetPortOpener([](const std::string&) {
      zentor::OpenResult refused;
      refused.error = zentor::OpenError::Busy;
      return refused;
    });
    const int walks = ports_->walks;
    QTRY_VERIFY_WITH_TIMEOUT(ports_->walks > walks + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Message(), QStringLiteral("Waiting connection..."), kWaitMs);
  }

  void logButtonSavesDeviceLogs() {
    folder_ = std::make_unique<WorkFolder>(Modes::Advanced);
    auto config = SimFor(0, 23);
    // The saved log must be logFile0's 3000 bytes followed by logFile's 100 bytes, in a single
    // LOG_ file in the desktop folder.
    config.logFile0 = zentor::sim::Bytes(3000, 'a');
    config.logFile = zentor::sim::Bytes(100, 'b');
    ports_->Add(config);
    Open();
    WaitConnected();
    auto* button = qobject_cast<QAbstractButton*>(Info().Control(IDC_INFO_LOG_BUTTON));
    QVERIFY(button->isVisible() && button->isEnabled());
    QVERIFY(!Info().Control(IDC_INFO_APP_ICON)->isVisible());

    // The message is registered in advance, so it counts as expected. AllExpectedShown then
    // confirms it actually appeared.
    prompts_->recorder.ExpectMessage(u"Logs saved into " + QString::fromStdString(uitest::TestWindow().env.DesktopFolder).toStdU16String());
    button->click();
    QVERIFY(prompts_->recorder.AllExpectedShown());
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(uitest::TestWindow().env.DesktopFolder)) logs.push_back(entry.path());
    QCOMPARE(logs.size(), std::size_t{1});
    QVERIFY(logs[0].filename().string().starts_with("LOG_"));
    std::ifstream in(logs[0], std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(content, std::string(3000, 'a') + std::string(100, 'b'));
  }

  // Close button, reject() and Escape: one path, one flush; Escape and Enter do nothing.
  void closePathFlushesOnce() {
    SimDevice& sim = ports_->Add(SimFor(0, 23));
    CZentorDlg& dlg = Open();
    WaitConnected();
    // Each key goes both to the dialog and to the info page. None of them may close the window or
    // hide the page.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(&dlg, static_cast<Qt::Key>(key));
      QTest::keyClick(InfoPage(), static_cast<Qt::Key>(key));
    }
    QVERIFY(dlg.isVisible() && !dlg.Closed());
    QVERIFY(PageShown());

    const std::size_t writes = Writes(sim);
    // reject followed by close must take one path that writes the page exactly once and stops both
    // timers.
    dlg.reject();
    dlg.close();
    QVERIFY(dlg.Closed());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(Writes(sim), writes + 1);
    QVERIFY(!Settings().m_bPageActive);
    QVERIFY(!dlg.TimerArmed(CZentorDlg::kConnectTimerId) && !dlg.TimerArmed(CZentorDlg::kWatchTimerId));
  }

  // SIGTERM (the desktop session ending), SIGHUP and Ctrl-C close the window through its one
  // close path: the settings page is written once more, as the close button does.
  void stopRequestClosesThroughTheClosePath_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void stopRequestClosesThroughTheClosePath() {
    QFETCH(int, sig);
    SimDevice& sim = ports_->Add(SimFor(0, 23));
    CZentorDlg& dlg = Open();
    // For the scope of this object, stop signals close dlg through its close path.
    const CloseOnStopRequest closeOnStop(dlg);
    WaitConnected();
    const std::size_t writes = Writes(sim);
    const zentor::sim::Bytes before = sim.StoredRecord();
    // An edit typed just before: its automatic write is still seconds away.
    auto* pid = qobject_cast<QLineEdit*>(Settings().Control(IDC_EDIT_PMT_PID));
    QVERIFY(pid);
    // end(false) puts the cursor at the end without selecting, so the typed 7 is appended. The
    // pending automatic write is what the close must bring forward, and the changed StoredRecord
    // proves it did.
    pid->end(false);
    QTest::keyClicks(pid, "7");
    // raise delivers the signal to this process.
    std::raise(sig);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.Closed(), kWaitMs);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(Writes(sim), writes + 1);
    QVERIFY(sim.StoredRecord() != before);
    QVERIFY(!Settings().m_bPageActive);
  }

  // While device work is in progress (a nested event loop inside it), timers re-arm without
  // working and closing waits for the work to end.
  void deviceWorkIsNeverReentered() {
    SimDevice& sim = ports_->Add(SimFor(0, 23));
    CZentorDlg& dlg = Open();
    WaitConnected();
    const std::size_t writes = Writes(sim);
    {
      // With the guard held, a watch tick must leave the raised link failure untaken, as the count
      // of 1 shows, and must re-arm itself. The failure is then taken by hand while the guard is
      // still held.
      DeviceWorkGuard work;
      uitest::TestWindow().session.Link().RaiseLinkFailed();
      dlg.OnTimer(CZentorDlg::kWatchTimerId);
      QCOMPARE(uitest::TestWindow().session.Link().LinkFailed(), 1);  // not taken: the watch did not run
      QVERIFY(PageShown());
      QVERIFY(dlg.TimerArmed(CZentorDlg::kWatchTimerId));
      uitest::TestWindow().session.Link().TakeLinkFailed();

      // Closing is refused while work runs and nothing is written. Once the guard ends, the
      // pending close goes ahead and flushes once.
      QVERIFY(!dlg.close());
      QVERIFY(!dlg.Closed() && dlg.isVisible());
      QCOMPARE(Writes(sim), writes);
    }
    QTRY_VERIFY_WITH_TIMEOUT(dlg.Closed(), kWaitMs);
    QCOMPARE(Writes(sim), writes + 1);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
