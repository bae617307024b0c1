// Moving values between the record and the settings page's controls, with validation.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "config/page_rules.h"
#include "config/ui/setting_page.h"
#include "config/ui/setting_values.h"
#include "progress/report.h"

namespace {

using IntField = std::int32_t ConfigRecord::*;
using TextField = std::u16string ConfigRecord::*;

// How a row moves its value: combo index, slider position, decimal text parsed and printed, or
// plain text.
enum class Xfer { List, Track, Int, Text };

// One control bound to one record field; number is used by List, Track and Int rows, text by Text
// rows, and the other pointer is null.
struct TransferRow {
  int id;
  Xfer kind;
  IntField number;  // List, Track, Int
  TextField text;   // Text
};

// The order in which pull and push visit the controls; a pull stops at the first integer
// box that does not hold an integer, so this order decides which fields keep their values.
const TransferRow kTransfer[] = {
    // id, kind, numeric field, text field
    {IDC_LIST_IP_PROTOCOL, Xfer::List, &ConfigRecord::ipProtocol, nullptr},
    {IDC_LIST_COUNTRY, Xfer::List, &ConfigRecord::defaultCountry, nullptr},
    {IDC_LIST_MODE, Xfer::List, &ConfigRecord::transmissionMode, nullptr},
    {IDC_LIST_DVBT_CONSTELLATION, Xfer::List, &ConfigRecord::dvbtConstellation, nullptr},
    {IDC_LIST_DVBC_CONSTELLATION, Xfer::List, &ConfigRecord::dvbcConstellation, nullptr},
    {IDC_LIST_BANDWIDTH, Xfer::List, &ConfigRecord::bandwidth, nullptr},
    {IDC_LIST_FEC, Xfer::List, &ConfigRecord::codeRate, nullptr},
    {IDC_LIST_GUARD, Xfer::List, &ConfigRecord::guardInterval, nullptr},
    {IDC_LIST_AUDIO_BITRATE, Xfer::List, &ConfigRecord::audioBitrate, nullptr},
    {IDC_LIST_VIDEO_INPUT, Xfer::List, &ConfigRecord::videoInput, nullptr},
    {IDC_LIST_AUDIO_INPUT, Xfer::List, &ConfigRecord::audioInput, nullptr},
    {IDC_LIST_AUDIO_CODEC, Xfer::List, &ConfigRecord::audioCodec, nullptr},
    {IDC_LIST_VIDEO_CODEC, Xfer::List, &ConfigRecord::videoCodec, nullptr},
    {IDC_LIST_LCN_KIND, Xfer::List, &ConfigRecord::lcnKind, nullptr},
    {IDC_LIST_HDMI_PCM_VOLUME, Xfer::List, &ConfigRecord::hdmiPcmVolume, nullptr},
    {IDC_LIST_HARDWARE_TYPE, Xfer::List, &ConfigRecord::hardwareType, nullptr},
    {IDC_LIST_H264_PROFILE, Xfer::List, &ConfigRecord::h264Profile, nullptr},
    {IDC_TRACK_LEVEL, Xfer::Track, &ConfigRecord::levelAttenuation, nullptr},
    {IDC_EDIT_IP_DEST_ADDRESS, Xfer::Text, nullptr, &ConfigRecord::ipDestAddress},
    {IDC_EDIT_IP_DEST_PORT, Xfer::Int, &ConfigRecord::ipDestPort, nullptr},
    {IDC_EDIT_SYMBOL_RATE, Xfer::Int, &ConfigRecord::symbolRate, nullptr},
    {IDC_EDIT_FREQUENCY, Xfer::Int, &ConfigRecord::frequencyKHz, nullptr},
    {IDC_EDIT_TS_ID, Xfer::Int, &ConfigRecord::transportStreamId, nullptr},
    {IDC_EDIT_NETWORK_VERSION, Xfer::Int, &ConfigRecord::networkVersion, nullptr},
    {IDC_EDIT_ORIGINAL_ID, Xfer::Int, &ConfigRecord::originalNetworkId, nullptr},
    {IDC_EDIT_NETWORK_ID, Xfer::Int, &ConfigRecord::networkId, nullptr},
    {IDC_EDIT_NETWORK_NAME, Xfer::Text, nullptr, &ConfigRecord::networkName},
    {IDC_EDIT_SERVICE_ID, Xfer::Int, &ConfigRecord::serviceId, nullptr},
    {IDC_EDIT_SERVICE_NAME, Xfer::Text, nullptr, &ConfigRecord::serviceName},
    {IDC_EDIT_LCN, Xfer::Int, &ConfigRecord::lcn, nullptr},
    {IDC_EDIT_HD_LCN, Xfer::Int, &ConfigRecord::hdLcn, nullptr},
    {IDC_EDIT_PMT_PID, Xfer::Int, &ConfigRecord::pmtPid, nullptr},
    {IDC_EDIT_VIDEO_PID, Xfer::Int, &ConfigRecord::videoPid, nullptr},
    {IDC_EDIT_VIDEO_BITRATE, Xfer::Int, &ConfigRecord::videoBitrateKbps, nullptr},
    {IDC_EDIT_AUDIO_PID, Xfer::Int, &ConfigRecord::audioPid, nullptr},
    {IDC_EDIT_REFERENCE, Xfer::Text, nullptr, &ConfigRecord::reference},
    {IDC_EDIT_IP_ADDRESS, Xfer::Text, nullptr, &ConfigRecord::ipAddress},
    {IDC_EDIT_IP_MASK, Xfer::Text, nullptr, &ConfigRecord::ipMask},
    {IDC_EDIT_IP_GATEWAY, Xfer::Text, nullptr, &ConfigRecord::ipGateway},
    {IDC_EDIT_EIT_NAME, Xfer::Text, nullptr, &ConfigRecord::eitName},
    {IDC_EDIT_EIT_TEXT, Xfer::Text, nullptr, &ConfigRecord::eitText},
};

// The control that shows a numeric or text field.
int ControlOf(IntField field) {
  // The first row showing the field, or 0 when no row does, as for the fields kept by checkboxes
  // or MAC boxes.
  for (const TransferRow& row : kTransfer)
    if (row.kind != Xfer::Text && row.number == field) return row.id;
  return 0;
}
int ControlOf(TextField field) {
  for (const TransferRow& row : kTransfer)
    if (row.kind == Xfer::Text && row.text == field) return row.id;
  return 0;
}

// Reports a bad value and puts the cursor where it is.
void Warn(QWidget* control, const QString& text) {
  // A null control, when no row or widget matches, still shows the message.
  if (control) control->setFocus();
  Prompt().MessageBox(text.toStdU16String(), Prompts::Icon::Exclamation);
}

}  // namespace

// Maps the id back through each limit rule's field: the first rule whose field is shown by that id
// gives the limit, and an id no rule reaches gets kFreeTextLimit, 40.
int SettingTypingLimit(int id) {
  for (const PageTextRule& rule : kPageTextLimits)
    if (ControlOf(rule.field) == id) return rule.limit;
  return kFreeTextLimit;
}

// Lists and the slider are filled with signals blocked, but edit boxes go through SetProgramText,
// whose setText still emits textChanged; this is why ShowRecord clears the countdown after
// pushing.
void CSetting::Push() {
  for (const TransferRow& row : kTransfer) {
    QWidget* control = Control(row.id);
    switch (row.kind) {
      case Xfer::List:
        if (auto* list = qobject_cast<QComboBox*>(control)) {
          const QSignalBlocker block(list);
          const std::int32_t value = m_Record.*row.number;
          // Example: a value of 7 in a five-entry list selects nothing, and Pull then leaves the
          // field at 7.
          list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
        }
        break;
      case Xfer::Track:
        if (auto* track = qobject_cast<QSlider*>(control)) {
          const QSignalBlocker block(track);
          // The slider clamps to its range: 20 under a 0..15 range shows 15, and the next Pull
          // stores 15.
          track->setValue(m_Record.*row.number);
        }
        break;
      case Xfer::Int:
        if (auto* edit = qobject_cast<QLineEdit*>(control))
          SetProgramText(edit, QString::number(m_Record.*row.number));
        break;
      case Xfer::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(control))
          SetProgramText(edit, QString::fromStdU16String(m_Record.*row.text));
        break;
    }
  }
}

// Fields are stored as the rows are visited. A failing integer box therefore leaves the earlier
// fields updated and the later ones untouched: with letters in the symbol-rate box, ipDestPort is
// already taken while frequencyKHz and every field after it keep their old values.
bool CSetting::Pull() {
  for (const TransferRow& row : kTransfer) {
    QWidget* control = Control(row.id);
    switch (row.kind) {
      case Xfer::List:
        // A value outside the list shows no selection; it is carried on unchanged.
        if (auto* list = qobject_cast<QComboBox*>(control); list && list->currentIndex() >= 0)
          m_Record.*row.number = list->currentIndex();
        break;
      case Xfer::Track:
        if (auto* track = qobject_cast<QSlider*>(control)) m_Record.*row.number = track->value();
        break;
      case Xfer::Int:
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
          const auto value = ParseDecimalInt(edit->text());
          // Empty text, a lone sign or trailing blanks fail here too, so clearing a box stops the
          // pull.
          if (!value) {
            Warn(control, QStringLiteral("Please enter an integer."));
            return false;
          }
          m_Record.*row.number = *value;
        }
        break;
      // The text is taken at any length; the text rules checked below see it as typed.
      case Xfer::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(control))
          m_Record.*row.text = edit->text().toStdU16String();
        break;
    }
  }
  // The page warns about the first rule the values break and puts the cursor there.
  const std::vector<PageRuleBreach> breaches = PageRuleBreaches(m_Record);
  if (!breaches.empty()) {
    const PageRuleBreach& first = breaches.front();
    // A breach names either a range rule or a text rule; only the first in the returned order is
    // reported.
    const int id = first.range ? ControlOf(first.range->field) : ControlOf(first.text->field);
    Warn(Control(id), QString::fromStdString(first.message));
    return false;
  }
  return true;
}

// The DHCP box is set before ApplyDhcpRule reads it. UpdateLevelLabel pulls the page again after
// Push, so a value a control cannot show, such as a clamped level, is written back into the
// record, and a bad integer box can raise its warning while the record is being shown.
void CSetting::ShowRecord() {
  SetOutputRadios(m_Record.outputMode);
  SetChecked(IDC_CHECK_STRICT_CBR, m_Record.strictCbr != 0);
  SetChecked(IDC_CHECK_ALLOW_VBR, m_Record.allowVbr != 0);
  if (auto* logo = qobject_cast<QComboBox*>(Control(IDC_COMBO_LOGO)); logo && logo->lineEdit())
    SetProgramText(logo->lineEdit(), QString::fromStdU16String(m_Record.logoName));
  SetChecked(IDC_CHECK_DHCP, m_Record.dhcp != 0);
  for (int i = 0; i < 6; ++i) {
    if (auto* box = qobject_cast<QLineEdit*>(Control(kMacBoxIds[i])))
      SetProgramText(box, FormatMacByte(m_Record.macAddress[i]));
  }
  ApplyDhcpRule();
  ApplyOutputModeRules();
  Push();
  UpdateLevelLabel();
  // Last: the change notifications raised while showing leave nothing pending.
  m_nChangeCountdown = 0;
}

void CSetting::CollectRecord() {
  // The result is ignored: after a failed check the record holds every field stored before the
  // pull stopped, and the caller goes on with it.
  Pull();  // a warning does not stop the caller
  // The logo name is taken only when defaults are to be applied; otherwise the record keeps its
  // own name.
  if (m_bApplyAsDefault) m_Record.logoName = LogoBoxText();
  // Checkboxes and MAC boxes are read for model 0 only; for other models the record keeps the
  // values it was shown with.
  if (ModelCode() == 0) {
    m_Record.strictCbr = Checked(IDC_CHECK_STRICT_CBR) ? 1 : 0;
    m_Record.allowVbr = Checked(IDC_CHECK_ALLOW_VBR) ? 1 : 0;
    m_Record.dhcp = Checked(IDC_CHECK_DHCP) ? 1 : 0;
    // Example: "1A" gives 26.
    for (int i = 0; i < 6; ++i) m_Record.macAddress[i] = ParseMacByte(Text(kMacBoxIds[i]));
  }
}

void CSetting::UpdateLevelLabel() {
  // The whole page is pulled, not only the slider; the slider row comes before every integer row,
  // so the level is stored even when an integer box then fails.
  Pull();
  // Example: 12 shows as "12dB"; the countdown armed next is cleared again when this runs inside
  // ShowRecord.
  SetText(IDC_LABEL_LEVEL_DB, QString::asprintf("%ddB", m_Record.levelAttenuation));
  ArmCountdown();
}
