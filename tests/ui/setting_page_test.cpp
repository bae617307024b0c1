// The settings page without a device: which controls the rules enable and show, the labels,
// the logo list, the validation messages and the values the page collects.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <fstream>
#include <initializer_list>
#include <vector>

#include "config/config_record.h"
#include "config/ui/setting_page.h"
#include "tests/support/fake_port.h"
#include "ui_support.h"

using uitest::Modes;

namespace {

// The simulator's factory record, decoded: every value in range, so showing and collecting
// it raises no message.
ConfigRecord ValidRecord(int modelCode) {
  // The factory bytes and the decoding layout both come from modelCode, so the record carries the
  // field set of the model that PageFixture later identifies the session as.
  const auto bytes = zentor::sim::FactoryRecord(modelCode);
  ConfigRecord record;
  DecodeConfigRecord(bytes.data(), bytes.size(), LayoutForModel(static_cast<std::uint8_t>(modelCode)),
                     record);
  return record;
}

// qobject_cast yields null when the control is not of the asked type, and callers use the result
// directly, so each id passed to Edit must name a line edit and each id passed to List must name a
// combo box.
QLineEdit* Edit(CSetting& page, int id) { return qobject_cast<QLineEdit*>(page.Control(id)); }
QComboBox* List(CSetting& page, int id) { return qobject_cast<QComboBox*>(page.Control(id)); }

// A page set up as at a connection start, showing record.
struct PageFixture {
  // The steps run in set-up order: identify the device, attach, create, fill the lists, apply the
  // model rules, set the track bar range, show. Only then is record stored and shown, so the
  // controls display it under the rules already fixed for these modes and this model.
  PageFixture(Modes modes, int modelCode, const ConfigRecord& record,
              const std::string& language = "EN")
      : folder(modes, language) {
    // The shared test window's session is told of a device whose identity carries modelCode in its
    // middle byte, so the page's model rules see the same model as the record.
    zentor::testing::IdentifyAs(uitest::TestWindow().session,
                                {23, static_cast<std::uint8_t>(modelCode), 0});
    page.Attach(uitest::TestWindow());
    page.Create(nullptr);
    page.InitSettingsPage();
    page.ApplyModelRules();
    page.SetTrackBarRange();
    page.Widget()->show();
    page.m_Record = record;
    page.ShowRecord();
  }
  // The destructor body runs before the members are destroyed, so the shared session forgets the
  // device before the page and the prompt recorder go away, and the next fixture starts from no
  // device.
  ~PageFixture() { uitest::TestWindow().session.ForgetDevice(); }

  // Members are built in declaration order: the work folder with its modes and language exists
  // before the prompt recorder and the page. They are destroyed in reverse, so the page goes
  // first.
  uitest::WorkFolder folder;
  uitest::ScopedPrompts prompts;
  CSetting page;
};

}  // namespace

// QTEST_MAIN runs each private slot below as one test function, in declaration order.
class SettingPageTest : public QObject {
  Q_OBJECT

 private slots:
  void enablingAndVisibilityRules();
  void labelsInChosenLanguage();
  void logoListSortedWithoutCase();
  void validationMessagesAndOrder();
  void macBoxesParsedAsHex();
  void typingLimitsKeepLongerTexts();
  void userActionsArmTheCountdown();
};

// The test is driven by a table. Ids not listed in a case are left unchecked, so each case asserts
// only the controls named in its four lists.
void SettingPageTest::enablingAndVisibilityRules() {
  struct Case {
    const char* name;
    Modes modes;
    int modelCode;
    int outputMode;
    int hardwareType;
    bool dhcp;
    std::vector<int> enabled, disabled, shown, hidden;
  };
  // Only the first and last MAC box ids are kept here. They stand for the six boxes in the cases
  // below.
  const int mac[] = {IDC_EDIT_MAC0, IDC_EDIT_MAC5};
  const std::vector<Case> cases = {
      {"no service mode hides the service controls and buttons", Modes::None, 0, 1, 0, false,
       {}, {}, {IDC_RADIO_IP, IDC_EDIT_FREQUENCY},
       {IDC_EDIT_REFERENCE, IDC_LIST_COUNTRY, IDC_LIST_HARDWARE_TYPE, IDC_COMBO_LOGO,
        IDC_LABEL_LOGO, mac[0], mac[1], IDC_CHECK_DHCP, IDC_EDIT_IP_ADDRESS, IDC_EDIT_IP_GATEWAY,
        IDC_LABEL_MAC, IDC_BUTTON_SET_DEFAULT, IDC_BUTTON_LOAD, IDC_BUTTON_SAVE,
        IDC_BUTTON_FIRMWARE_RELOAD, IDC_CHECK_STRICT_CBR}},
      {"advanced alone: manufacturer fields read-only, network settings editable",
       Modes::Advanced, 0, 1, 0, false,
       {mac[0], mac[1], IDC_CHECK_DHCP, IDC_EDIT_IP_ADDRESS, IDC_EDIT_IP_MASK,
        IDC_EDIT_IP_GATEWAY},
       {IDC_EDIT_REFERENCE, IDC_LIST_COUNTRY, IDC_LIST_HARDWARE_TYPE, IDC_COMBO_LOGO},
       {IDC_EDIT_REFERENCE, IDC_LIST_COUNTRY, IDC_LIST_HARDWARE_TYPE, IDC_COMBO_LOGO, mac[0],
        IDC_CHECK_DHCP, IDC_EDIT_IP_ADDRESS},
       {IDC_BUTTON_SET_DEFAULT, IDC_BUTTON_LOAD, IDC_BUTTON_SAVE, IDC_BUTTON_FIRMWARE_RELOAD,
        IDC_CHECK_STRICT_CBR}},
      {"manufacturer on model 0: everything editable, buttons shown", Modes::Manufacturer, 0, 1,
       0, false,
       {IDC_EDIT_REFERENCE, IDC_LIST_COUNTRY, IDC_LIST_HARDWARE_TYPE, IDC_COMBO_LOGO, mac[0],
        IDC_CHECK_DHCP, IDC_RADIO_DVBC, IDC_LIST_VIDEO_CODEC, IDC_EDIT_HD_LCN,
        IDC_EDIT_EIT_TEXT},
       {},
       {IDC_BUTTON_SET_DEFAULT, IDC_BUTTON_LOAD, IDC_BUTTON_SAVE, IDC_BUTTON_FIRMWARE_RELOAD},
       {IDC_CHECK_STRICT_CBR}},
      {"manufacturer on model 1: the long-layout controls are disabled", Modes::Manufacturer, 1,
       1, 0, false, {IDC_EDIT_REFERENCE, IDC_LIST_COUNTRY, IDC_COMBO_LOGO},
       {IDC_RADIO_DVBC, IDC_LIST_VIDEO_CODEC, IDC_LIST_H264_PROFILE, IDC_CHECK_ALLOW_VBR,
        IDC_LIST_HDMI_PCM_VOLUME, IDC_EDIT_HD_LCN, IDC_EDIT_EIT_NAME, IDC_EDIT_EIT_TEXT,
        IDC_LIST_HARDWARE_TYPE, mac[0], mac[1], IDC_CHECK_DHCP},
       {mac[0]}, {}},
      {"DVB-T", Modes::None, 0, 1, 0, false,
       {IDC_EDIT_FREQUENCY, IDC_LIST_BANDWIDTH, IDC_TRACK_LEVEL, IDC_LIST_DVBT_CONSTELLATION,
        IDC_LIST_MODE, IDC_LIST_FEC, IDC_LIST_GUARD},
       {IDC_EDIT_SYMBOL_RATE, IDC_LIST_IP_PROTOCOL, IDC_EDIT_IP_DEST_ADDRESS,
        IDC_EDIT_IP_DEST_PORT},
       {IDC_LIST_DVBT_CONSTELLATION}, {IDC_LIST_DVBC_CONSTELLATION}},
      {"DVB-C: its own constellation list in the same place, symbol rate", Modes::None, 0, 2, 0,
       false,
       {IDC_EDIT_FREQUENCY, IDC_TRACK_LEVEL, IDC_LIST_DVBC_CONSTELLATION, IDC_EDIT_SYMBOL_RATE},
       {IDC_LIST_MODE, IDC_LIST_FEC, IDC_LIST_GUARD, IDC_EDIT_IP_DEST_ADDRESS},
       {IDC_LIST_DVBC_CONSTELLATION}, {IDC_LIST_DVBT_CONSTELLATION}},
      {"IP: no RF controls, the stream controls enabled", Modes::None, 0, 0, 0, false,
       {IDC_LIST_IP_PROTOCOL, IDC_LABEL_ADDRESS, IDC_EDIT_IP_DEST_ADDRESS, IDC_EDIT_IP_DEST_PORT},
       {IDC_EDIT_FREQUENCY, IDC_LIST_BANDWIDTH, IDC_TRACK_LEVEL, IDC_LABEL_LEVEL_DB,
        IDC_LIST_DVBT_CONSTELLATION, IDC_EDIT_SYMBOL_RATE},
       {IDC_LIST_DVBT_CONSTELLATION}, {IDC_LIST_DVBC_CONSTELLATION}},
      {"LITE hardware: no IP output, no input choice", Modes::None, 0, 1, 1, false,
       {IDC_RADIO_DVBT, IDC_RADIO_DVBC},
       {IDC_RADIO_IP, IDC_LIST_VIDEO_INPUT, IDC_LIST_AUDIO_INPUT}, {}, {}},
      {"DHCP checked: the device address boxes are read-only", Modes::Manufacturer, 0, 1, 0,
       true, {IDC_CHECK_DHCP, mac[0]},
       {IDC_EDIT_IP_ADDRESS, IDC_EDIT_IP_MASK, IDC_EDIT_IP_GATEWAY}, {}, {}},
  };

  // Each case starts from a valid factory record and overrides only the output mode, hardware type
  // and DHCP flag. The fixture is rebuilt on every pass and destroyed at the end of it, so nothing
  // carries over between cases.
  for (const Case& c : cases) {
    ConfigRecord record = ValidRecord(c.modelCode);
    record.outputMode = c.outputMode;
    record.hardwareType = c.hardwareType;
    record.dhcp = c.dhcp ? 1 : 0;
    PageFixture f(c.modes, c.modelCode, record);
    // Copying the name into a QByteArray lets operator+ build a failure message that names both
    // the case and the failing control id.
    const QByteArray name = c.name;
    for (int id : c.enabled)
      QVERIFY2(f.page.Control(id)->isEnabled(), name + ": expected enabled: " + QByteArray::number(id));
    for (int id : c.disabled)
      QVERIFY2(!f.page.Control(id)->isEnabled(), name + ": expected disabled: " + QByteArray::number(id));
    for (int id : c.shown)
      QVERIFY2(!f.page.Control(id)->isHidden(), name + ": expected shown: " + QByteArray::number(id));
    for (int id : c.hidden)
      QVERIFY2(f.page.Control(id)->isHidden(), name + ": expected hidden: " + QByteArray::number(id));
    // No prompt may appear while the page is set up and the valid record is shown; anything the
    // recorder did not expect fails the case.
    QVERIFY2(f.prompts.recorder.unexpected.empty(), qPrintable(f.prompts.recorder.Unexpected()));
  }
}

// Each row builds a fresh page in its own language. The text comes from a QLabel or a
// QAbstractButton, and any other control leaves it empty, which fails the comparison.
void SettingPageTest::labelsInChosenLanguage() {
  struct Case {
    const char* language;
    int id;
    const char16_t* text;
  };
  const Case cases[] = {
      // Catalogue texts replace the template's, English included.
      {"EN", IDC_LABEL_FREQUENCY, u"Freq. (kHz) :"},
      {"EN", IDC_LABEL_SERVICE, u"Service"},
      {"EN", IDC_LABEL_LCN_KIND, u"Id. LCN :"},
      {"EN", IDC_LABEL_HDMI_PCM_VOLUME, u"HDMI-PCM Volume :"},
      {"EN", IDC_CHECK_ALLOW_VBR, u"Allow VBR"},
      {"FR", IDC_LABEL_FREQUENCY, u"Fréq. (kHz) :"},
      {"FR", IDC_LABEL_NETWORK_NAME, u"Nom :"},
      {"FR", IDC_LABEL_SYMBOL_RATE, u"Débit Sym. :"},
      {"DE", IDC_LABEL_LEVEL, u"Pegelsteller :"},
      // Texts outside the catalogue stay English in every language.
      {"FR", IDC_LABEL_REFERENCE, u"Reference :"},
      {"FR", IDC_LABEL_HARDWARE_TYPE, u"Harware Type :"},
      {"FR", IDC_BUTTON_SET_DEFAULT, u"Set as Def. Param"},
      {"FR", IDC_LABEL_MAC, u"MAC Address  :"},
  };
  for (const Case& c : cases) {
    PageFixture f(Modes::None, 0, ValidRecord(0), c.language);
    QWidget* control = f.page.Control(c.id);
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    QCOMPARE(text, QString::fromUtf16(c.text));
  }
}

// Only the .dg1 files are expected in the list, so notes.txt must be left out. The order ignores
// case: compared as lower case, "a.dg1" comes before "a2.dg1" because '.' sorts below '2'.
void SettingPageTest::logoListSortedWithoutCase() {
  uitest::WorkFolder folder(Modes::Manufacturer);
  // The temporary ofstream writes one byte and closes at the end of the statement, so every file
  // is on disk before InitSettingsPage scans the folder.
  for (const char* name : {"b.dg1", "A.DG1", "notes.txt", "a2.dg1"})
    std::ofstream(folder.Path() + "/logos/" + name) << "x";
  // No PageFixture is used here, so there is no device identity and no record. InitSettingsPage
  // alone fills the logo list.
  CSetting page;
  page.Attach(uitest::TestWindow());
  page.Create(nullptr);
  page.InitSettingsPage();
  QComboBox* logo = List(page, IDC_COMBO_LOGO);
  QStringList names;
  for (int i = 0; i < logo->count(); ++i) names << logo->itemText(i);
  QCOMPARE(names, (QStringList{"A.DG1", "a2.dg1", "b.dg1"}));

  // A typed name is taken as the box's text but never added to the list.
  logo->lineEdit()->clear();
  // The name is typed key by key, as a user would, rather than set with setText.
  QTest::keyClicks(logo->lineEdit(), "typed.dg1");
  QTest::keyClick(logo->lineEdit(), Qt::Key_Return);
  // The count stays at three after Return, so the combo box did not insert the typed name as an
  // item.
  QCOMPARE(logo->count(), 3);
  QCOMPARE(page.LogoBoxText(), u"typed.dg1");

  // A prefix of a listed name stays as typed: nothing completes it to that name.
  for (const char* typed : {"b", "a2", "A.D"}) {
    logo->lineEdit()->clear();
    QTest::keyClicks(logo->lineEdit(), typed);
    QTest::keyClick(logo->lineEdit(), Qt::Key_Return);
    // LogoBoxText returns a UTF-16 string. The typed literals are plain ASCII, so converting them
    // with fromLatin1 gives the same characters.
    QCOMPARE(QString::fromStdU16String(page.LogoBoxText()), QString::fromLatin1(typed));
  }
}

// Each case fills one or more boxes with setText and runs CollectRecord. At most one message may
// appear, and when there is one it must be exactly the expected text.
void SettingPageTest::validationMessagesAndOrder() {
  struct Entry {
    int id;
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Entry> typed;
    QString message;  // empty: no message
  };
  const QString notInteger = "Please enter an integer.";
  // At 101 characters the text is one more than the 100 the EIT box accepts by typing (see
  // typingLimitsKeepLongerTexts).
  const std::string longEit(101, 'e');
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value, and it is expected to fail as
  // a non-integer rather than as out of range. " 862000" with a leading space and the 2147483647
  // port are expected to pass.
  const std::vector<Case> cases = {
      {"not a number", {{IDC_EDIT_PMT_PID, "12a"}}, notInteger},
      {"empty box", {{IDC_EDIT_LCN, ""}}, notInteger},
      {"beyond 32 bits", {{IDC_EDIT_HD_LCN, "4294967296"}}, notInteger},
      {"range", {{IDC_EDIT_FREQUENCY, "46999"}},
       "Please enter an integer between 47000 and 862000."},
      {"PMT PID lower bound", {{IDC_EDIT_PMT_PID, "31"}},
       "Please enter an integer between 32 and 8190."},
      {"network version", {{IDC_EDIT_NETWORK_VERSION, "32"}},
       "Please enter an integer between 0 and 31."},
      {"text length", {{IDC_EDIT_REFERENCE, "ABCDEFGHIJKLMN"}},
       "Please enter no more than 13 characters."},
      {"the first range in check order wins",
       {{IDC_EDIT_AUDIO_PID, "9000"}, {IDC_EDIT_TS_ID, "70000"}},
       "Please enter an integer between 0 and 65535."},
      {"a range failure wins over a length failure",
       {{IDC_EDIT_EIT_TEXT, longEit.c_str()}, {IDC_EDIT_VIDEO_BITRATE, "499"}},
       "Please enter an integer between 500 and 15000."},
      {"a non-integer wins over an earlier range failure",
       {{IDC_EDIT_FREQUENCY, "1"}, {IDC_EDIT_AUDIO_PID, "x"}}, notInteger},
      {"unchecked fields take any integer",
       {{IDC_EDIT_SYMBOL_RATE, "-7"}, {IDC_EDIT_IP_DEST_PORT, "2147483647"},
        {IDC_EDIT_VIDEO_PID, "0"}, {IDC_EDIT_FREQUENCY, " 862000"}},
       ""},
  };
  // A fresh fixture per case means boxes typed in an earlier case cannot leak into the check order
  // of a later one.
  for (const Case& c : cases) {
    PageFixture f(Modes::Manufacturer, 0, ValidRecord(0));
    for (const Entry& e : c.typed) Edit(f.page, e.id)->setText(QString::fromUtf8(e.text));
    // The expected message is registered before CollectRecord, so the recorder counts it as
    // expected rather than as unexpected.
    if (!c.message.isEmpty()) f.prompts.recorder.ExpectMessage(c.message.toStdU16String());
    f.page.CollectRecord();
    const auto& shown = f.prompts.recorder.messages;
    // size() is unsigned, so the expected count is written as 0u or 1u.
    QVERIFY2(shown.size() == (c.message.isEmpty() ? 0u : 1u), c.name);
    if (!c.message.isEmpty()) QCOMPARE(QString::fromStdU16String(shown[0]), c.message);
    QVERIFY2(f.prompts.recorder.unexpected.empty(), qPrintable(f.prompts.recorder.Unexpected()));
  }

  // A non-integer stops the transfer there: fields before it are taken, later ones keep
  // their values. A range failure comes after a complete transfer.
  {
    // The expectations put the port box before the frequency box in transfer order, and the
    // transport stream id after it.
    const ConfigRecord before = ValidRecord(0);
    PageFixture f(Modes::Manufacturer, 0, before);
    Edit(f.page, IDC_EDIT_IP_DEST_PORT)->setText("999");   // before the bad box
    Edit(f.page, IDC_EDIT_FREQUENCY)->setText("abc");
    Edit(f.page, IDC_EDIT_TS_ID)->setText("77");           // after it
    f.prompts.recorder.ExpectMessage(notInteger.toStdU16String());
    f.page.CollectRecord();
    // 999 is taken although it comes from an edited box, because the port is transferred before
    // the bad frequency stops the transfer.
    QCOMPARE(f.page.m_Record.ipDestPort, 999);
    QCOMPARE(f.page.m_Record.frequencyKHz, before.frequencyKHz);
    // The transport stream id keeps its factory value because the transfer stopped at the
    // frequency box before reaching it.
    QCOMPARE(f.page.m_Record.transportStreamId, before.transportStreamId);
  }
  {
    // Frequency "1" fails its range, yet the audio PID typed after it is still stored, and so is
    // the out-of-range frequency.
    PageFixture f(Modes::Manufacturer, 0, ValidRecord(0));
    Edit(f.page, IDC_EDIT_FREQUENCY)->setText("1");
    Edit(f.page, IDC_EDIT_AUDIO_PID)->setText("4000");
    // Only a fragment of the range message is passed to the recorder here.
    f.prompts.recorder.ExpectMessage(u"between 47000 and 862000");
    f.page.CollectRecord();
    QCOMPARE(f.page.m_Record.frequencyKHz, 1);
    QCOMPARE(f.page.m_Record.audioPid, 4000);
  }
}

// The expected bytes give the parse: a non-hex character counts as 0 ("1g" gives 0x10, "z9" gives
// 0x09), only the last byte of a longer value is kept ("123" gives 0x23), and an empty box gives
// 0.
void SettingPageTest::macBoxesParsedAsHex() {
  const char* texts[6] = {"1A", "1g", "123", "", "fF", "z9"};
  const std::int32_t bytes[6] = {0x1A, 0x10, 0x23, 0x00, 0xFF, 0x09};
  // Model 0 uses the long layout and model 1 the short one, so the same typing is checked against
  // both.
  for (int model : {0, 1}) {
    PageFixture f(Modes::Manufacturer, model, ValidRecord(model));
    // The record is copied before typing, so the short layout can be compared against the values
    // it held before CollectRecord.
    const ConfigRecord before = f.page.m_Record;
    // kMacBoxIds indexes line up with texts and bytes, so box i receives texts[i].
    for (int i = 0; i < 6; ++i) Edit(f.page, kMacBoxIds[i])->setText(texts[i]);
    f.page.CollectRecord();
    for (int i = 0; i < 6; ++i) {
      // Only the long layout carries the MAC address; the short one keeps its values.
      const std::int32_t expected = model == 0 ? bytes[i] : before.macAddress[i];
      QCOMPARE(f.page.m_Record.macAddress[i], expected);
    }
  }
  // Shown as two lower-case digits.
  ConfigRecord record = ValidRecord(0);
  record.macAddress[0] = 0xAB;
  record.macAddress[1] = 0x05;
  PageFixture f(Modes::Manufacturer, 0, record);
  // 0xAB shows in lower case and 0x05 keeps its leading zero, so each box always shows two digits.
  QCOMPARE(Edit(f.page, IDC_EDIT_MAC0)->text(), "ab");
  QCOMPARE(Edit(f.page, IDC_EDIT_MAC1)->text(), "05");
}

// Texts longer than a box's typing limit are shown whole and can shrink, but typing cannot extend
// them. New typing stops at the limit.
void SettingPageTest::typingLimitsKeepLongerTexts() {
  PageFixture f(Modes::Manufacturer, 0, ValidRecord(0));
  f.page.m_Record.networkName = std::u16string(35, u'n');  // longer than its 32, from the device
  f.page.m_Record.ipAddress = std::u16string(45, u'1');    // longer than a free text's 40
  // ValidRecord's DHCP setting is overridden here, so the address boxes show the long text in
  // editable boxes.
  f.page.m_Record.dhcp = 0;                                // address boxes editable
  f.prompts.recorder.ExpectMessage(u"no more than 32 characters");  // reported on showing
  // ShowRecord is called a second time after m_Record is changed by hand. The fixture's first call
  // showed the valid record and raised nothing.
  f.page.ShowRecord();

  QLineEdit* name = Edit(f.page, IDC_EDIT_NETWORK_NAME);
  QCOMPARE(name->text().size(), 35);  // shown whole, not cut
  name->setFocus();
  // end(false) moves the cursor to the end without selecting, so the typed "x" would append rather
  // than replace the text.
  name->end(false);
  QTest::keyClicks(name, "x");
  QCOMPARE(name->text().size(), 35);  // cannot grow
  QTest::keyClick(name, Qt::Key_Backspace);
  QCOMPARE(name->text().size(), 34);  // can shrink

  QCOMPARE(Edit(f.page, IDC_EDIT_IP_ADDRESS)->text().size(), 45);
  QLineEdit* gateway = Edit(f.page, IDC_EDIT_IP_GATEWAY);
  gateway->clear();
  // 45 digits are typed into the cleared gateway box, but it keeps only kFreeTextLimit of them.
  QTest::keyClicks(gateway, QString(45, u'9'));
  QCOMPARE(gateway->text().size(), kFreeTextLimit);
  QLineEdit* eit = Edit(f.page, IDC_EDIT_EIT_TEXT);
  eit->clear();
  // 105 characters are typed into the EIT text box, which takes 100 of them.
  QTest::keyClicks(eit, QString(105, u'e'));
  QCOMPARE(eit->text().size(), 100);
  QVERIFY2(f.prompts.recorder.unexpected.empty(), qPrintable(f.prompts.recorder.Unexpected()));
}

// The countdown is m_nChangeCountdown. A user edit sets it to 10, and ShowRecord leaves it at 0.
void SettingPageTest::userActionsArmTheCountdown() {
  PageFixture f(Modes::Manufacturer, 0, ValidRecord(0));
  CSetting& page = f.page;
  QCOMPARE(page.m_nChangeCountdown, 0);  // showing a record leaves nothing pending

  QTest::keyClicks(Edit(page, IDC_EDIT_SERVICE_NAME), "x");
  QCOMPARE(page.m_nChangeCountdown, 10);
  // Lowering the countdown by hand shows that the next edit sets it back to 10 rather than leaving
  // it as found.
  page.m_nChangeCountdown = 3;
  QTest::keyClicks(Edit(page, IDC_EDIT_MAC2), "1");
  QCOMPARE(page.m_nChangeCountdown, 10);  // a further change restarts it

  // A list choice by the user; the country list also copies the default country.
  page.m_nChangeCountdown = 0;
  QComboBox* country = List(page, IDC_LIST_COUNTRY);
  // Focus plus a key press makes this a user choice, as a user would make it, rather than a
  // programmatic change of the current index.
  country->setFocus();
  QTest::keyClick(country, Qt::Key_Down);
  QCOMPARE(page.m_nChangeCountdown, 10);
  // The new country is copied into both defaultCountry and country.
  QCOMPARE(page.m_Record.defaultCountry, 1);
  QCOMPARE(page.m_Record.country, 1);

  // Output radios: the mode goes into the record and the rules follow.
  page.m_nChangeCountdown = 0;
  // The click stores output mode 2, the same value the DVB-C case in the rules table uses, and the
  // rules are reapplied at once.
  qobject_cast<QAbstractButton*>(page.Control(IDC_RADIO_DVBC))->click();
  QCOMPARE(page.m_Record.outputMode, 2);
  QCOMPARE(page.m_nChangeCountdown, 10);
  QVERIFY(qobject_cast<QAbstractButton*>(page.Control(IDC_RADIO_DVBC))->isChecked());
  QVERIFY(!qobject_cast<QAbstractButton*>(page.Control(IDC_RADIO_DVBT))->isChecked());
  QVERIFY(page.Control(IDC_EDIT_SYMBOL_RATE)->isEnabled());
  QVERIFY(page.Control(IDC_LIST_DVBT_CONSTELLATION)->isHidden());

  // DHCP click applies its rule.
  qobject_cast<QAbstractButton*>(page.Control(IDC_CHECK_DHCP))->click();
  QVERIFY(page.Control(IDC_EDIT_IP_ADDRESS)->isEnabled());

  // The level track bar: each step updates the label and arms the countdown.
  page.m_nChangeCountdown = 0;
  auto* track = qobject_cast<QSlider*>(page.Control(IDC_TRACK_LEVEL));
  track->setFocus();
  // One step to the right must give a label of exactly "1dB" and arm the countdown like a typed
  // edit.
  QTest::keyClick(track, Qt::Key_Right);
  QCOMPARE(qobject_cast<QLabel*>(page.Control(IDC_LABEL_LEVEL_DB))->text(), "1dB");
  QCOMPARE(page.m_nChangeCountdown, 10);

  // "Set as Def. Param": the write follows at the next tick, as defaults.
  qobject_cast<QAbstractButton*>(page.Control(IDC_BUTTON_SET_DEFAULT))->click();
  // A countdown of 1 rather than 10 makes the write come at the next tick.
  QCOMPARE(page.m_nChangeCountdown, 1);
  QCOMPARE(page.m_bApplyAsDefault, 1);
  qobject_cast<QAbstractButton*>(page.Control(IDC_BUTTON_FIRMWARE_RELOAD))->click();
  // The firmware reload button only sets a flag on the shared test window's options.
  QCOMPARE(uitest::TestWindow().options.FirmwareReloadRequested, 1);
  // The flag lives on the shared test window, so it is cleared for any later use of that window in
  // this process.
  uitest::TestWindow().options.FirmwareReloadRequested = 0;

  // Showing a record again clears it all without raising a handler.
  page.m_bApplyAsDefault = 0;
  const ConfigRecord shown = page.m_Record;
  page.ShowRecord();
  QCOMPARE(page.m_nChangeCountdown, 0);
  // The record is unchanged after ShowRecord, so filling the controls did not run any handler that
  // writes back into m_Record.
  QCOMPARE(page.m_Record, shown);
  QVERIFY2(f.prompts.recorder.unexpected.empty(), qPrintable(f.prompts.recorder.Unexpected()));
}

// QTEST_MAIN supplies main, which creates the application and runs the slots. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SettingPageTest)
#include "setting_page_test.moc"
