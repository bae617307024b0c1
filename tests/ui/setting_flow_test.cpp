// The settings page against the in-process simulator: the first read, the polls, the
// automatic write with its exact bytes, the hand-off to the device-side actions, and the
// cases where the page must not write.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "progress/ui/device_guard.h"
#include "config/ui/setting_page.h"
#include "link/protocol.h"
#include "ui_support.h"

using uitest::Modes;
using zentor::sim::Bytes;
using zentor::sim::Direction;
using zentor::sim::SimDevice;

namespace {

// Byte offsets in the factory long-layout record: "QV740XR-0001" and its zero take 13 bytes,
// then the first fixed block.
constexpr std::size_t kCodeRateOffset = 13 + 10;
constexpr std::size_t kLevelOffset = 13 + 12;

// The classes of the frames the device received, as "50 70", oldest first.
QString Received(const SimDevice& sim) {
  QStringList classes;
  for (const auto& entry : sim.Transcript())
    if (entry.direction == Direction::Received)
      classes << QString::number(entry.frameClass, 16);
  return classes.join(' ');
}

// The payloads of the received frames of one class.
std::vector<Bytes> Payloads(const SimDevice& sim, std::uint8_t cls) {
  std::vector<Bytes> out;
  for (const auto& entry : sim.Transcript())
    if (entry.direction == Direction::Received && entry.frameClass == cls)
      out.push_back(entry.payload);
  return out;
}

// The factory record with the zero-ended text old replaced by replacement.
Bytes ReplaceText(Bytes record, const std::string& old, const std::string& replacement) {
  Bytes needle(old.begin(), old.end());
  needle.push_back(0);
  const auto at = std::search(record.begin(), record.end(), needle.begin(), needle.end());
  if (at == record.end()) return record;
  const auto pos = at - record.begin();
  record.erase(record.begin() + pos, record.begin() + pos + static_cast<long>(old.size()));
  record.insert(record.begin() + pos, replacement.begin(), replacement.end());
  return record;
}

zentor::sim::SimConfig WithRecord(int modelCode, Bytes record) {
  auto config = uitest::SimFor(modelCode, 23);
  config.record = std::move(record);
  return config;
}

// Ways the first configuration read of a connection fails.
enum class ReadFailure { Dropped, Refused, Empty, CutShort };

zentor::sim::SimConfig FailingFirstRead(ReadFailure failure) {
  auto config = uitest::SimFor(0, 23);
  switch (failure) {
    case ReadFailure::Dropped:
      config.faults.push_back({zentor::sim::FaultKind::Drop, CMD_READ_CONFIG, 1});
      break;
    case ReadFailure::Refused:
      config.faults.push_back({zentor::sim::FaultKind::Refuse, CMD_READ_CONFIG, 1});
      break;
    case ReadFailure::Empty:
      config.record = Bytes{};
      break;
    case ReadFailure::CutShort:
      config.record = zentor::sim::FactoryRecord(0);
      config.record->resize(30);
      break;
  }
  return config;
}

// A working folder, a prompt recorder, one simulator bound to the link, and a page.
struct Session {
  explicit Session(zentor::sim::SimConfig config, Modes modes = Modes::Manufacturer)
      : folder(modes) {
    sim = &ports.Add(std::move(config));
    page.Attach(uitest::TestWindow());
    page.Create(nullptr);
    page.InitSettingsPage();
  }

  // Discovery and the page's connection start, with the transcript of the start only.
  bool Connect() {
    if (uitest::TestWindow().session.FindDevice() == 0) return false;
    sim->ClearTranscript();
    page.ActivateSettingsPage();
    return true;
  }

  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page.Control(id)); }
  // Types text at the end of a box, as a user who clicked after its last character.
  void TypeAtEnd(int id, const QString& text) {
    QLineEdit* edit = Edit(id);
    edit->end(false);
    QTest::keyClicks(edit, text);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) page.OnPageTimer();
  }
  // What the simulator received since the last call.
  QString Drain() {
    const QString received = Received(*sim);
    sim->ClearTranscript();
    return received;
  }
  bool Quiet() const { return prompts.recorder.unexpected.empty(); }
  QByteArray Complaints() const { return prompts.recorder.Unexpected().toUtf8(); }

  uitest::WorkFolder folder;
  uitest::ScopedPrompts prompts;
  uitest::SimPorts ports;
  SimDevice* sim = nullptr;
  CSetting page;
};

const QString kPoll = QString::number(CMD_IDENTIFY, 16);
const QString kWriteAndRead =
    QString::number(CMD_WRITE_CONFIG, 16) + ' ' + QString::number(CMD_READ_CONFIG, 16);

}  // namespace

class SettingFlowTest : public QObject {
  Q_OBJECT

 private slots:
  void activationReadsAndShows();
  void idleTicksPollOnce();
  void editIsWrittenTenTicksAfterTheLastChange();
  void setAsDefaultWritesThenRunsDeviceActions_data();
  void setAsDefaultWritesThenRunsDeviceActions();
  void failedFirstReadFlushWritesNothing_data();
  void failedFirstReadFlushWritesNothing();
  void failedFirstReadThenSetAsDefault();
  void failedFirstReadThenEdit();
  void levelAboveFifteenAfterModelOneDevice();
  void listValueOutsideListIsWrittenUnchanged();
  void recordTooLongIsNotWritten();
  void historyKeepsTheHeldRecordBeforeAWrite();
  void historyThatCannotBeKeptStopsTheWrite();
  void tickInsideMessageBoxDuringWriteWaits();
  void pageKeepsWorkingWhileTheFileDialogIsOpen();
};

void SettingFlowTest::activationReadsAndShows() {
  Session s(uitest::SimFor(0, 23));
  QVERIFY(s.Connect());
  QCOMPARE(s.Drain(), QString::number(CMD_READ_CONFIG, 16));
  QCOMPARE(s.Edit(IDC_EDIT_NETWORK_NAME)->text(), "Zentor Network");
  QCOMPARE(s.Edit(IDC_EDIT_FREQUENCY)->text(), "474000");
  QCOMPARE(qobject_cast<QComboBox*>(s.page.Control(IDC_LIST_FEC))->currentText(), "2/3");
  QCOMPARE(qobject_cast<QComboBox*>(s.page.Control(IDC_COMBO_LOGO))->currentText(), "logo.dg1");
  QCOMPARE(s.Edit(IDC_EDIT_MAC1)->text(), "1a");
  QCOMPARE(qobject_cast<QLabel*>(s.page.Control(IDC_LABEL_LEVEL_DB))->text(), "0dB");
  QCOMPARE(s.page.m_nChangeCountdown, 0);
  QCOMPARE(s.page.m_bRecordLoaded, 1);
  QCOMPARE(s.page.m_bPageActive, 1);
  QVERIFY(s.page.PageTimerArmed());
  QVERIFY(!s.page.Widget()->isHidden());
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::idleTicksPollOnce() {
  Session s(uitest::SimFor(0, 23));
  QVERIFY(s.Connect());
  s.Drain();
  for (int i = 0; i < 3; ++i) {
    s.page.TimerFired();
    QCOMPARE(s.Drain(), kPoll);
    QVERIFY(s.page.PageTimerArmed());
  }
  // Showing a record talks to nobody and leaves nothing pending.
  s.page.ShowRecord();
  QCOMPARE(s.Drain(), QString());
  QCOMPARE(s.page.m_nChangeCountdown, 0);
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::editIsWrittenTenTicksAfterTheLastChange() {
  Session s(uitest::SimFor(0, 23));
  QVERIFY(s.Connect());
  s.Drain();
  s.TypeAtEnd(IDC_EDIT_SERVICE_NAME, "xy");
  QCOMPARE(s.page.m_nChangeCountdown, 10);
  s.Ticks(5);
  QCOMPARE(s.Drain(), QStringList(5, kPoll).join(' '));
  s.TypeAtEnd(IDC_EDIT_SERVICE_NAME, "z");  // restarts the count
  QCOMPARE(s.page.m_nChangeCountdown, 10);
  s.Ticks(9);
  QCOMPARE(s.Drain(), QStringList(9, kPoll).join(' '));
  QCOMPARE(s.page.m_nChangeCountdown, 1);

  const Bytes before = s.sim->StoredRecord();
  s.Ticks(1);
  QCOMPARE(Received(*s.sim), kWriteAndRead);  // the writing tick does not poll
  const Bytes expected = ReplaceText(zentor::sim::FactoryRecord(0), "HDMI Channel", "HDMI Channelxyz");
  QVERIFY(expected != before);
  const auto writes = Payloads(*s.sim, CMD_WRITE_CONFIG);
  QCOMPARE(writes.size(), 1u);
  QVERIFY(writes[0] == expected);
  QVERIFY(s.sim->StoredRecord() == expected);
  QCOMPARE(s.page.m_nChangeCountdown, 0);
  QCOMPARE(s.page.m_Record.serviceName, u"HDMI Channelxyz");
  QVERIFY(s.page.PageTimerArmed());
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::setAsDefaultWritesThenRunsDeviceActions_data() {
  QTest::addColumn<int>("modelCode");
  QTest::newRow("model code 0") << 0;
  QTest::newRow("model code 1") << 1;
}

void SettingFlowTest::setAsDefaultWritesThenRunsDeviceActions() {
  QFETCH(int, modelCode);
  Session s(uitest::SimFor(modelCode, 23));
  s.prompts.recorder.AllowTones(true);  // the restarting device stops answering
  QVERIFY(s.Connect());
  s.Drain();
  qobject_cast<QAbstractButton*>(s.page.Control(IDC_BUTTON_SET_DEFAULT))->click();
  QCOMPARE(s.page.m_nChangeCountdown, 1);
  s.Ticks(1);
  const QString received = Received(*s.sim);
  QVERIFY2(received.startsWith(kWriteAndRead + ' '), qPrintable(received));
  QVERIFY2(!received.split(' ').contains(kPoll), qPrintable(received));
  if (modelCode == 0) {
    QCOMPARE(s.sim->ShellLines(),
             (std::vector<std::string>{"cp /QV740XR/current16.cfg /QV740XR/default16.cfg",
                                       "mount /dev/mmcblk0p1 /mnt", "umount /mnt", "sync"}));
    QVERIFY(s.sim->DefaultRecordSaved());
    QVERIFY(s.sim->RebootCount() >= 1);
  } else {
    QCOMPARE(received, kWriteAndRead + ' ' + QString::number(CMD_LOGO_PREPARE, 16));
    QCOMPARE(s.sim->RebootCount(), 0);
  }
  QCOMPARE(s.page.m_bApplyAsDefault, 0);
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::failedFirstReadFlushWritesNothing_data() {
  QTest::addColumn<int>("failure");
  QTest::newRow("reply dropped") << int(ReadFailure::Dropped);
  QTest::newRow("refused") << int(ReadFailure::Refused);
  QTest::newRow("empty record") << int(ReadFailure::Empty);
  QTest::newRow("record cut short") << int(ReadFailure::CutShort);
}

// The close and unplug flush is one tick with the countdown at 1.
void SettingFlowTest::failedFirstReadFlushWritesNothing() {
  QFETCH(int, failure);
  Session s(FailingFirstRead(static_cast<ReadFailure>(failure)));
  s.prompts.recorder.AllowTones(true);
  const ConfigRecord shownBefore = s.page.m_Record;
  QVERIFY(s.Connect());
  QCOMPARE(s.prompts.recorder.tones.size(), 1u);
  QCOMPARE(s.prompts.recorder.tones[0].freqHz, 800);
  QCOMPARE(s.prompts.recorder.tones[0].ms, 500);
  QCOMPARE(s.page.m_bRecordLoaded, 0);
  QVERIFY(s.page.m_Record == shownBefore);  // a partial record is not taken
  const Bytes stored = s.sim->StoredRecord();
  s.Drain();

  s.page.m_nChangeCountdown = 1;
  s.page.OnPageTimer();
  QCOMPARE(s.Drain(), QString::number(CMD_READ_CONFIG, 16));  // reads again, writes nothing
  QVERIFY(s.sim->StoredRecord() == stored);
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::failedFirstReadThenSetAsDefault() {
  Session s(FailingFirstRead(ReadFailure::Dropped));
  s.prompts.recorder.AllowTones(true);
  QVERIFY(s.Connect());
  QCOMPARE(s.page.m_bRecordLoaded, 0);
  s.Drain();

  // No write and no device-side actions: the tick reads instead.
  qobject_cast<QAbstractButton*>(s.page.Control(IDC_BUTTON_SET_DEFAULT))->click();
  s.Ticks(1);
  QCOMPARE(s.Drain(), QString::number(CMD_READ_CONFIG, 16));
  QCOMPARE(s.page.m_bApplyAsDefault, 0);
  QVERIFY(s.sim->ShellLines().empty());
  // That read succeeded: the page now shows the device's record and writes edits again.
  QCOMPARE(s.page.m_bRecordLoaded, 1);
  QCOMPARE(s.Edit(IDC_EDIT_SERVICE_NAME)->text(), "HDMI Channel");
  s.TypeAtEnd(IDC_EDIT_SERVICE_NAME, "!");
  s.Ticks(10);
  QVERIFY(s.Drain().endsWith(kWriteAndRead));
  QCOMPARE(s.page.m_Record.serviceName, u"HDMI Channel!");
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::failedFirstReadThenEdit() {
  Session s(FailingFirstRead(ReadFailure::Dropped));
  s.prompts.recorder.AllowTones(true);
  QVERIFY(s.Connect());
  s.Drain();
  // The tick that ends the countdown reads again, and the device's values replace the edit.
  s.TypeAtEnd(IDC_EDIT_SERVICE_NAME, "lost");
  s.Ticks(10);
  QCOMPARE(s.Drain(), QStringList(9, kPoll).join(' ') + ' ' + QString::number(CMD_READ_CONFIG, 16));
  QCOMPARE(s.Edit(IDC_EDIT_SERVICE_NAME)->text(), "HDMI Channel");
  QCOMPARE(s.page.m_nChangeCountdown, 0);
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::levelAboveFifteenAfterModelOneDevice() {
  Bytes record = zentor::sim::FactoryRecord(0);
  record[kLevelOffset] = 20;
  Session s(uitest::SimFor(1, 3, 12));
  QVERIFY(s.Connect());
  auto* track = qobject_cast<QSlider*>(s.page.Control(IDC_TRACK_LEVEL));
  QCOMPARE(track->maximum(), 15);

  // The model-code-1 device goes away and a model-code-0 device with level 20 comes.
  uitest::TestWindow().session.Link().ClosePort();
  s.sim->Stop();
  SimDevice& second = s.ports.Add(WithRecord(0, record));
  QVERIFY(uitest::TestWindow().session.FindDevice() != 0);
  QCOMPARE(uitest::TestWindow().session.Identity().modelCode, 0);
  s.page.ActivateSettingsPage();
  QCOMPARE(track->maximum(), 29);
  QCOMPARE(track->value(), 20);
  QCOMPARE(qobject_cast<QLabel*>(s.page.Control(IDC_LABEL_LEVEL_DB))->text(), "20dB");
  second.ClearTranscript();
  s.page.m_nChangeCountdown = 1;
  s.Ticks(1);
  const auto writes = Payloads(second, CMD_WRITE_CONFIG);
  QCOMPARE(writes.size(), 1u);
  QCOMPARE(int(writes[0][kLevelOffset]), 20);
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::listValueOutsideListIsWrittenUnchanged() {
  Bytes record = zentor::sim::FactoryRecord(0);
  record[kCodeRateOffset] = 7;
  Session s(WithRecord(0, record));
  QVERIFY(s.Connect());
  QCOMPARE(qobject_cast<QComboBox*>(s.page.Control(IDC_LIST_FEC))->currentIndex(), -1);
  s.Drain();
  s.page.m_nChangeCountdown = 1;
  s.Ticks(1);
  const auto writes = Payloads(*s.sim, CMD_WRITE_CONFIG);
  QCOMPARE(writes.size(), 1u);
  QVERIFY(writes[0] == record);
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::recordTooLongIsNotWritten() {
  // A device record of exactly 512 bytes, its destination address longer than the page
  // lets anyone type.
  const Bytes factory = zentor::sim::FactoryRecord(0);
  const std::size_t addressLength = 9 + (kRecordBufferSize - factory.size());
  const Bytes full = ReplaceText(factory, "239.1.1.1", std::string(addressLength, '7'));
  QCOMPARE(full.size(), kRecordBufferSize);
  Session s(WithRecord(0, full));
  QVERIFY(s.Connect());
  QCOMPARE(s.page.m_bRecordLoaded, 1);
  s.Drain();

  s.TypeAtEnd(IDC_EDIT_NETWORK_NAME, "+");  // one byte more than fits
  s.prompts.recorder.ExpectMessage(u"too long");
  s.Ticks(10);
  QCOMPARE(s.Drain(), QStringList(9, kPoll).join(' '));
  QVERIFY(s.prompts.recorder.AllExpectedShown());
  QVERIFY(s.sim->StoredRecord() == full);
  QCOMPARE(s.page.m_nChangeCountdown, 0);
  QCOMPARE(s.Edit(IDC_EDIT_NETWORK_NAME)->text(), "Zentor Network+");  // kept for the user
  QVERIFY2(s.Quiet(), s.Complaints());
}

namespace {

// The test window's history folder for one test.
struct HistoryFolder {
  explicit HistoryFolder(const QString& path) {
    uitest::TestWindow().historyFolder = path.toStdString();
  }
  ~HistoryFolder() { uitest::TestWindow().historyFolder.clear(); }
};

}  // namespace

void SettingFlowTest::historyKeepsTheHeldRecordBeforeAWrite() {
  QTemporaryDir dir;
  const HistoryFolder history(dir.path());
  Session s(uitest::SimFor(0, 23));
  QVERIFY(s.Connect());
  s.Drain();
  const Bytes before = s.sim->StoredRecord();

  s.TypeAtEnd(IDC_EDIT_SERVICE_NAME, "xy");
  s.Ticks(10);
  // What the device holds is read again right before the write, and kept.
  QCOMPARE(s.Drain(), QStringList(9, kPoll).join(' ') + ' ' +
                          QString::number(CMD_READ_CONFIG, 16) + ' ' + kWriteAndRead);
  const QStringList kept = QDir(dir.path()).entryList({"*.qvc"}, QDir::Files);
  QCOMPARE(kept.size(), 1);
  QVERIFY(kept[0].startsWith("00-1A-"));
  QFile entry(dir.filePath(kept[0]));
  QVERIFY(entry.open(QIODevice::ReadOnly));
  const QByteArray held = entry.readAll();
  QVERIFY(Bytes(held.begin(), held.end()) == before);
  QFile note(dir.filePath(QFileInfo(kept[0]).completeBaseName() + ".changes"));
  QVERIFY(note.open(QIODevice::ReadOnly));
  QCOMPARE(note.readAll(), QByteArray("serviceName\n"));
  QCOMPARE(s.page.m_Record.serviceName, u"HDMI Channelxy");
  QVERIFY2(s.Quiet(), s.Complaints());
}

void SettingFlowTest::historyThatCannotBeKeptStopsTheWrite() {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("not-a-folder"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const HistoryFolder history(dir.filePath("not-a-folder/history"));
  Session s(uitest::SimFor(0, 23));
  QVERIFY(s.Connect());
  s.Drain();
  const Bytes before = s.sim->StoredRecord();

  s.TypeAtEnd(IDC_EDIT_SERVICE_NAME, "xy");
  s.prompts.recorder.ExpectMessage(u"not written");
  s.Ticks(10);
  QCOMPARE(s.Drain(),
           QStringList(9, kPoll).join(' ') + ' ' + QString::number(CMD_READ_CONFIG, 16));
  QVERIFY(s.prompts.recorder.AllExpectedShown());
  QVERIFY(s.sim->StoredRecord() == before);
  QCOMPARE(s.page.m_nChangeCountdown, 0);
  QVERIFY2(s.Quiet(), s.Complaints());
}

namespace {

// A recorder whose message boxes run a callback, as a nested event loop runs timers.
class NestedLoopPrompts : public uitest::RecordingPrompts {
 public:
  std::function<void()> insideBox;
  void MessageBox(const std::u16string& text, Icon icon) override {
    RecordingPrompts::MessageBox(text, icon);
    if (insideBox) insideBox();
  }
};

}  // namespace

void SettingFlowTest::tickInsideMessageBoxDuringWriteWaits() {
  Session s(uitest::SimFor(0, 23));
  NestedLoopPrompts prompts;
  SetPrompts(&prompts);
  QVERIFY(s.Connect());
  s.Drain();

  s.Edit(IDC_EDIT_PMT_PID)->setText("5");
  s.page.m_nChangeCountdown = 1;
  int boxes = 0;
  prompts.insideBox = [&] {
    ++boxes;
    const std::size_t before = s.sim->ExchangeCount();
    QVERIFY(DeviceWorkGuard::Busy());
    s.page.TimerFired();  // the page timer firing inside the box
    QCOMPARE(s.sim->ExchangeCount(), before);
    QVERIFY(s.page.PageTimerArmed());
    s.page.StopPageTimer();
  };
  // Once while collecting the record, once when the read-back is shown.
  prompts.ExpectMessage(u"between 32 and 8190");
  prompts.ExpectMessage(u"between 32 and 8190");
  s.Ticks(1);
  SetPrompts(nullptr);

  QCOMPARE(boxes, 2);
  QCOMPARE(Received(*s.sim), kWriteAndRead);  // the warning did not stop the write
  ConfigRecord written;
  const Bytes payload = Payloads(*s.sim, CMD_WRITE_CONFIG).at(0);
  QVERIFY(DecodeConfigRecord(payload.data(), payload.size(), RecordLayout::QV740XR, written));
  QCOMPARE(written.pmtPid, 5);
  QVERIFY2(prompts.unexpected.empty(), qPrintable(prompts.Unexpected()));
}

namespace {

// A file dialog that runs whileOpen, then is cancelled.
class OpenDialogPrompts : public uitest::RecordingPrompts {
 public:
  std::function<void()> whileOpen;
  std::string ChooseFile(const FileChoice&) override {
    if (whileOpen) whileOpen();
    return {};
  }
};

}  // namespace

// The SAVE and LOAD dialogs are not device work: the page timer polls while they are open,
// so a pending write and a lost device are not held up by a dialog left open.
void SettingFlowTest::pageKeepsWorkingWhileTheFileDialogIsOpen() {
  Session s(uitest::SimFor(0, 23));
  OpenDialogPrompts prompts;
  SetPrompts(&prompts);
  QVERIFY(s.Connect());
  s.Drain();
  for (int id : {IDC_BUTTON_LOAD, IDC_BUTTON_SAVE}) {
    bool opened = false;
    prompts.whileOpen = [&] {
      opened = true;
      QVERIFY(!DeviceWorkGuard::Busy());
      s.page.TimerFired();  // the page timer firing while the dialog is open
      QCOMPARE(s.Drain(), kPoll);
    };
    qobject_cast<QAbstractButton*>(s.page.Control(id))->click();
    QVERIFY(opened);
  }
  SetPrompts(nullptr);
  QVERIFY2(prompts.unexpected.empty(), qPrintable(prompts.Unexpected()));
}

QTEST_MAIN(SettingFlowTest)
#include "setting_flow_test.moc"
