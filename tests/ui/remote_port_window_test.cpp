// The window with its device behind ser2net on the loopback, listed in ZENTOR_SERIAL_PORTS as
// rfc2217://127.0.0.1:PORT: found and connected as a local port is, and its loss shown when
// the server goes away.
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "app/ui/zentor_dlg.h"
#include "config/ui/setting_page.h"
#include "link/protocol.h"
#include "platform/port_list.h"
#include "progress/ui/info_page.h"
#include "tests/support/serial_servers.h"
#include "ui_support.h"

using namespace uitest;
using zentor::sim::SimDevice;

namespace {

constexpr int kWaitMs = 15000;

bool PageShown(CZentorDlg& dlg) {
  CSetting& page = dlg.SettingsPage();
  return page.m_bPageActive && page.Widget() && page.Widget()->isVisible();
}
QString Message(CZentorDlg& dlg) { return QString::fromStdU16String(dlg.InfoPage().m_strMessage); }

}  // namespace

class RemotePortWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void findsConnectsAndShowsTheLossWhenTheServerStops() {
    WorkFolder folder;
    ScopedPrompts prompts;
    prompts.recorder.AllowTones(true);  // the read over the lost link fails
    SimPorts ports;
    SimDevice& sim = ports.Add(SimFor(0, 23));
    testsupport::TempDir serverDir;
    testsupport::Ser2net ser2net(serverDir, sim.PtyPath());
    QVERIFY(ser2net.started());
    // The window's discovery lists the ports as the tool does, from ZENTOR_SERIAL_PORTS.
    const std::string listed = "/dev/zentor-no-such-tty:" + ser2net.Rfc2217Name();
    setenv(zentor::kPortsVariable, listed.c_str(), 1);
    TestWindow().session.Link().SetPortLister([] { return zentor::ListCandidatePorts(); });

    auto dialog = std::make_unique<CZentorDlg>(TestWindow());
    dialog->show();
    QTRY_VERIFY_WITH_TIMEOUT(PageShown(*dialog), kWaitMs);
    QCOMPARE(QString::fromStdString(TestWindow().session.Link().PortName()),
             QString::fromStdString(ser2net.Rfc2217Name()));
    QCOMPARE(Message(*dialog), QStringLiteral("Hardware connected"));
    QVERIFY(sim.ExchangeCount(CMD_READ_CONFIG) >= 1);

    ser2net.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->SettingsPage().m_bPageActive, kWaitMs);
    QVERIFY(!dialog->SettingsPage().Widget()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(Message(*dialog), QStringLiteral("Waiting connection..."), kWaitMs);
    QVERIFY(dialog->TimerArmed(CZentorDlg::kConnectTimerId));

    dialog->close();
    dialog.reset();
    unsetenv(zentor::kPortsVariable);
    const QString unexpected = prompts.recorder.Unexpected();
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected prompts:\n" + unexpected));
  }
};

QTEST_MAIN(RemotePortWindowTest)
#include "remote_port_window_test.moc"
