// A sample of the fault matrix through the settings page: its write step (an edit, or "Set
// as Def. Param") with a fault at the write, the read-back or the defaults actions. After
// each case the page shows what the device holds or has said that something failed (tone,
// link failure); no defaults action follows a write the device did not acknowledge; and the
// device, restored, is found again.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <thread>

#include "config/config_record.h"
#include "config/ui/setting_page.h"
#include "link/protocol.h"
#include "ui_support.h"

using zentor::sim::Bytes;
using zentor::sim::Direction;
using zentor::sim::Fault;
using zentor::sim::FaultKind;
using zentor::sim::SimDevice;

Q_DECLARE_METATYPE(FaultKind)

namespace {

// A working folder with a logo, a prompt recorder, one simulator bound to the window's
// link, and a page.
struct Bench {
  explicit Bench(int modelCode) : folder(uitest::Modes::Manufacturer) {
    auto config = uitest::SimFor(modelCode, 23);
    config.rebootDelay = std::chrono::milliseconds(50);
    sim = &ports.Add(std::move(config));
    page.Attach(uitest::TestWindow());
    page.Create(nullptr);
    page.InitSettingsPage();
    prompts.recorder.AllowTones(true);
  }
  CXmit& Link() { return uitest::TestWindow().session.Link(); }

  uitest::WorkFolder folder;
  uitest::ScopedPrompts prompts;
  uitest::SimPorts ports;
  SimDevice* sim = nullptr;
  CSetting page;
};

// Whether a frame of a defaults action came after the configuration write.
bool DefaultsActionAfterWrite(const SimDevice& sim) {
  bool wrote = false;
  for (const auto& e : sim.Transcript()) {
    if (e.direction != Direction::Received) continue;
    if (e.frameClass == CMD_WRITE_CONFIG) wrote = true;
    if (wrote && (e.frameClass == CMD_SHELL || e.frameClass == CMD_LOGO_PREPARE)) return true;
  }
  return false;
}

ConfigRecord Held(const SimDevice& sim, int modelCode, const ConfigRecord& base) {
  ConfigRecord record = base;
  const Bytes stored = sim.StoredRecord();
  DecodeConfigRecord(stored.data(), stored.size(), LayoutForModel(modelCode), record);
  return record;
}

}  // namespace

class WindowFaultsTest : public QObject {
  Q_OBJECT
 private slots:
  void writeStepUnderFaults_data();
  void writeStepUnderFaults();
};

void WindowFaultsTest::writeStepUnderFaults_data() {
  QTest::addColumn<int>("modelCode");
  QTest::addColumn<bool>("asDefault");
  QTest::addColumn<FaultKind>("kind");
  QTest::addColumn<int>("cls");
  QTest::addColumn<int>("at");
  // Whether the device acknowledges the write (the defaults follow only then).
  QTest::addColumn<bool>("acknowledged");

  QTest::newRow("QV740XR default, write refused") << 0 << true << FaultKind::Refuse << 0x50 << 1 << false;
  QTest::newRow("QV360XR default, write refused") << 1 << true << FaultKind::Refuse << 0x50 << 1 << false;
  QTest::newRow("QV740XR default, write reply dropped") << 0 << true << FaultKind::Drop << 0x50 << 1 << false;
  QTest::newRow("QV740XR default, write reply corrupted") << 0 << true << FaultKind::Corrupt << 0x50 << 1 << false;
  QTest::newRow("QV360XR default, read-back stops reading") << 1 << true << FaultKind::StopReading << 0x70 << 2 << true;
  QTest::newRow("QV740XR default, hang-up in the actions") << 0 << true << FaultKind::HangUp << 0x80 << 2 << true;
  QTest::newRow("QV740XR edit, slow write reply") << 0 << false << FaultKind::Delay << 0x50 << 1 << true;
  QTest::newRow("QV740XR edit, hang-up at the read-back") << 0 << false << FaultKind::HangUp << 0x70 << 2 << true;
}

void WindowFaultsTest::writeStepUnderFaults() {
  QFETCH(int, modelCode);
  QFETCH(bool, asDefault);
  QFETCH(FaultKind, kind);
  QFETCH(int, cls);
  QFETCH(int, at);
  QFETCH(bool, acknowledged);

  Bench b(modelCode);
  QVERIFY(uitest::TestWindow().session.FindDevice() != 0);
  b.page.ActivateSettingsPage();
  QCOMPARE(b.page.m_bRecordLoaded, 1);
  b.sim->ClearTranscript();
  Fault fault{kind, cls, at};
  if (kind == FaultKind::Delay) fault.delayMs = 300;  // within the write's 500 ms
  b.sim->AddFault(fault);
  const std::size_t tonesBefore = b.prompts.recorder.tones.size();

  auto* frequency = qobject_cast<QLineEdit*>(b.page.Control(IDC_EDIT_FREQUENCY));
  frequency->setText("658000");
  if (asDefault) {
    qobject_cast<QAbstractButton*>(b.page.Control(IDC_BUTTON_SET_DEFAULT))->click();
    QCOMPARE(b.page.m_nChangeCountdown, 1);
  } else {
    b.page.m_nChangeCountdown = 1;
  }
  b.page.OnPageTimer();

  const bool signalled = b.prompts.recorder.tones.size() > tonesBefore || b.Link().LinkFailed();
  const ConfigRecord held = Held(*b.sim, modelCode, b.page.m_Record);
  QVERIFY2(b.page.m_Record == held || signalled, "the page shows what the device does not hold");
  QCOMPARE(held.frequencyKHz == 658000, acknowledged || kind == FaultKind::Corrupt);
  QCOMPARE(DefaultsActionAfterWrite(*b.sim), asDefault && acknowledged);
  QCOMPARE(b.page.m_bApplyAsDefault, 0);

  // The device restored (re-plugged when it stopped reading) is found again.
  b.sim->ClearFaults();
  if (kind == FaultKind::StopReading) {
    b.sim->Stop();
    QVERIFY(b.sim->Start());
  }
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    found = uitest::TestWindow().session.FindDevice() != 0;
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QVERIFY(found);
}

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"
