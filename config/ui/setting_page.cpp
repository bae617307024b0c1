// The settings page's window: creation from template 129, the one-time set-up and the
// handlers of the user's actions.
#include "config/ui/setting_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include "progress/ui/device_guard.h"
#include "config/config_file.h"
#include "config/logo.h"
#include "config/ui/setting_template.h"
#include "config/ui/setting_values.h"
#include "i18n/catalogue.h"
#include "link/xmit.h"


namespace {

// Track-bar tick marks, every 5 dB.
constexpr int kLevelTickSpacing = 5;

// Pairs a control id with the catalogue message that replaces its template text. InitSettingsPage
// applies each pair in the chosen language, and one key may serve several ids, as MSG_ID and
// MSG_NAME do.
struct CatalogueLabel {
  int id;
  MessageKey key;
};

// Labels that show a catalogue text in the chosen language instead of the template's.
const CatalogueLabel kCatalogueLabels[] = {
    // control id, message key
    {IDC_LABEL_FREQUENCY, MSG_FREQUENCY},
    {IDC_LABEL_TS_ID, MSG_TS_ID},
    {IDC_LABEL_MODE, MSG_MODE},
    {IDC_LABEL_CONSTELLATION, MSG_CONSTELLATION},
    {IDC_LABEL_BANDWIDTH, MSG_BANDWIDTH},
    {IDC_LABEL_FEC, MSG_FEC},
    {IDC_LABEL_GUARD, MSG_GUARD_INTERVAL},
    {IDC_LABEL_LEVEL, MSG_LEVEL_ATTENUATION},
    {IDC_LABEL_NETWORK, MSG_NETWORK},
    {IDC_LABEL_ORIGINAL_ID, MSG_ORIGINAL_ID},
    {IDC_LABEL_NETWORK_ID, MSG_ID},
    {IDC_LABEL_SERVICE_ID, MSG_ID},
    {IDC_LABEL_NETWORK_NAME, MSG_NAME},
    {IDC_LABEL_SERVICE_NAME, MSG_NAME},
    {IDC_LABEL_SERVICE, MSG_SERVICE},
    {IDC_LABEL_LCN_KIND, MSG_LCN_ID},
    {IDC_LABEL_LCN, MSG_LCN},
    {IDC_LABEL_HD_LCN, MSG_HD_LCN},
    {IDC_LABEL_PMT_PID, MSG_PMT_PID},
    {IDC_LABEL_VIDEO_PID, MSG_VIDEO_PID},
    {IDC_LABEL_AUDIO_PID, MSG_AUDIO_PID},
    {IDC_LABEL_HDMI_PCM_VOLUME, MSG_HDMI_PCM_VOLUME},
    {IDC_LABEL_EIT_NAME, MSG_EIT_NAME},
    {IDC_LABEL_EIT_TEXT, MSG_EIT_TEXT},
    {IDC_CHECK_ALLOW_VBR, MSG_ALLOW_VBR},
    {IDC_LABEL_SYMBOL_RATE, MSG_SYMBOL_RATE},
    {IDC_LABEL_ADDRESS, MSG_ADDRESS},
    {IDC_LABEL_PORT, MSG_PORT},
};

// The manufacturer's buttons.
constexpr int kManufacturerButtons[] = {IDC_BUTTON_SET_DEFAULT, IDC_BUTTON_LOAD, IDC_BUTTON_SAVE,
                                        IDC_BUTTON_FIRMWARE_RELOAD};
// Shown in either service mode.
constexpr int kServiceControls[] = {
    IDC_LABEL_REFERENCE, IDC_EDIT_REFERENCE, IDC_LABEL_COUNTRY, IDC_LIST_COUNTRY,
    IDC_LABEL_HARDWARE_TYPE, IDC_LIST_HARDWARE_TYPE,
    IDC_LABEL_MAC, IDC_LABEL_IP_ADDRESS, IDC_LABEL_IP_MASK, IDC_LABEL_IP_GATEWAY,
    IDC_EDIT_MAC0, IDC_EDIT_MAC1, IDC_EDIT_MAC2, IDC_EDIT_MAC3, IDC_EDIT_MAC4, IDC_EDIT_MAC5,
    IDC_EDIT_IP_ADDRESS, IDC_EDIT_IP_MASK, IDC_EDIT_IP_GATEWAY, IDC_CHECK_DHCP,
    IDC_COMBO_LOGO, IDC_LABEL_LOGO};
// Editable by the manufacturer only; read-only in the advanced mode.
constexpr int kManufacturerControls[] = {
    IDC_LABEL_REFERENCE,     IDC_EDIT_REFERENCE,     IDC_LABEL_COUNTRY, IDC_LIST_COUNTRY,
    IDC_LABEL_HARDWARE_TYPE, IDC_LIST_HARDWARE_TYPE, IDC_LABEL_LOGO,    IDC_COMBO_LOGO};
// Lists whose change only arms the countdown.
constexpr int kPlainLists[] = {
    IDC_LIST_MODE,          IDC_LIST_DVBT_CONSTELLATION, IDC_LIST_BANDWIDTH,
    IDC_LIST_FEC,           IDC_LIST_GUARD,              IDC_LIST_DVBC_CONSTELLATION,
    IDC_LIST_IP_PROTOCOL,   IDC_LIST_AUDIO_BITRATE,      IDC_LIST_VIDEO_INPUT,
    IDC_LIST_AUDIO_INPUT,   IDC_LIST_LCN_KIND,           IDC_LIST_HDMI_PCM_VOLUME,
    IDC_LIST_HARDWARE_TYPE, IDC_LIST_H264_PROFILE,       IDC_LIST_AUDIO_CODEC,
    IDC_LIST_VIDEO_CODEC};
// Text boxes with a typing limit (SettingTypingLimit).
constexpr int kLimitedTexts[] = {IDC_EDIT_NETWORK_NAME, IDC_EDIT_SERVICE_NAME, IDC_EDIT_REFERENCE,
                                 IDC_EDIT_EIT_NAME,     IDC_EDIT_EIT_TEXT,     IDC_EDIT_IP_DEST_ADDRESS,
                                 IDC_EDIT_IP_ADDRESS,   IDC_EDIT_IP_MASK,      IDC_EDIT_IP_GATEWAY,
                                 IDC_COMBO_LOGO};

}  // namespace

CSetting::CSetting() = default;

// The window's handlers point at this object, so the window goes with it.
CSetting::~CSetting() { delete m_pPage.data(); }

// Rebuilds the page from scratch. Any earlier page is deleted and the id map cleared before
// BuildDialog fills m_Ids, so Control never hands out widgets of the old page. The timer is
// parented to the page and is deleted along with it.
void CSetting::Create(QWidget* parent) {
  delete m_pPage.data();
  m_Ids.clear();
  m_pPage = new QWidget(parent);
  BuildDialog(m_pPage, kSettingTemplate, m_Ids);
  m_pPage->hide();
  m_pTimer = new QTimer(m_pPage);
  m_pTimer->setSingleShot(true);
  QObject::connect(m_pTimer, &QTimer::timeout, m_pPage, [this] { TimerFired(); });
  // The page manages the three output radios itself, so that a mode outside the three can
  // leave all of them clear.
  for (int id : {IDC_RADIO_DVBT, IDC_RADIO_DVBC, IDC_RADIO_IP})
    if (auto* radio = qobject_cast<QAbstractButton*>(Control(id))) radio->setAutoExclusive(false);
  // FillLists blocks each list's signals, so filling the lists arms no countdown. The handlers
  // that would react are connected only at the end of Create.
  FillLists();
  // The logo box is a combo, so its limit goes on the combo's own line edit. A combo that is not
  // editable has no line edit and gets no validator.
  for (int id : kLimitedTexts) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(Control(id));
    if (auto* combo = qobject_cast<QComboBox*>(Control(id))) edit = combo->lineEdit();
    if (edit) edit->setValidator(new TypingLimitValidator(SettingTypingLimit(id), edit));
  }
  ConnectHandlers();
}

QWidget* CSetting::Widget() const { return m_pPage; }

// Null before Create and for ids the template lacks. Every helper below checks for that, so an
// absent control makes them do nothing.
QWidget* CSetting::Control(int id) const {
  if (!m_pPage) return nullptr;
  return m_Ids.value(id, nullptr);
}

// Gives an invalid QSize when the template has no reduced frame.
QSize CSetting::ReducedSize() const {
  QWidget* frame = Control(IDC_FRAME_REDUCED);
  return frame ? frame->size() : QSize();
}

// Stops the program through qFatal instead of dereferencing null, so m_pWindow must be set before
// InitSettingsPage runs or before the firmware, load or save buttons are used.
WindowSession& CSetting::Window() const {
  if (!m_pWindow) qFatal("the settings page is used before the main window attached it");
  return *m_pWindow;
}

// Entries come from kSettingLists. Setting the index to -1 leaves each list with no selection
// until a record is shown, and the blocker keeps clearing and filling from emitting change
// signals.
void CSetting::FillLists() {
  for (const ListContent& list : kSettingLists) {
    auto* combo = qobject_cast<QComboBox*>(Control(list.id));
    if (!combo) continue;
    const QSignalBlocker block(combo);
    combo->clear();
    for (const char16_t* entry : list.entries) AddListItem(combo, QString::fromUtf16(entry));
    combo->setCurrentIndex(-1);
  }
}

// Manufacturer buttons appear only in manufacturer mode. Service controls appear in advanced or
// manufacturer mode. The manufacturer controls are visible in both modes but enabled only for the
// manufacturer, so advanced mode sees them read-only. The logo list is rebuilt from the folder on
// each run.
void CSetting::InitSettingsPage() {
  for (const CatalogueLabel& label : kCatalogueLabels)
    SetText(label.id, QString::fromStdU16String(GetMessageText(label.key, Env().LanguageIndex)));
  const bool manufacturer = Env().ManufacturerMode != 0;
  for (int id : kManufacturerButtons) ShowControl(id, manufacturer);
  const bool service = Env().AdvancedMode || manufacturer;
  for (int id : kServiceControls) ShowControl(id, service);
  for (int id : kManufacturerControls) Enable(id, manufacturer);
  if (auto* track = qobject_cast<QSlider*>(Control(IDC_TRACK_LEVEL)))
    track->setTickInterval(kLevelTickSpacing);
  if (auto* logo = qobject_cast<QComboBox*>(Control(IDC_COMBO_LOGO))) {
    const QSignalBlocker block(logo);
    // The typed text is saved before clear() and written back afterwards, so re-listing the folder
    // keeps the record's logo name even when no file of that name exists.
    const QString text = logo->currentText();
    logo->clear();
    // The combo keeps the names sorted without regard to case.
    for (const std::string& name : ListLogoNames(Window().options.LogosFolder))
      AddListItem(logo, QString::fromStdString(name));
    logo->setCurrentIndex(-1);
    // With NoInsert, pressing Enter does not add the typed name to the list.
    logo->setInsertPolicy(QComboBox::NoInsert);
    // The box takes exactly what is typed: no completion to a listed name.
    logo->setCompleter(nullptr);
    if (logo->lineEdit()) SetProgramText(logo->lineEdit(), text);
  }
}

void CSetting::ConnectHandlers() {
  QWidget* page = m_pPage;
  // Every QLineEdit in m_Ids arms the countdown on any text change. textChanged also fires for
  // changes made by the program unless its signals are blocked.
  for (auto it = m_Ids.cbegin(); it != m_Ids.cend(); ++it) {
    if (auto* edit = qobject_cast<QLineEdit*>(it.value()))
      QObject::connect(edit, &QLineEdit::textChanged, page, [this] { ArmCountdown(); });
  }
  // activated fires only on a user's choice, not on setCurrentIndex, so showing a record does not
  // arm the countdown.
  for (int id : kPlainLists) {
    if (auto* list = qobject_cast<QComboBox*>(Control(id)))
      QObject::connect(list, &QComboBox::activated, page, [this] { ArmCountdown(); });
  }
  if (auto* country = qobject_cast<QComboBox*>(Control(IDC_LIST_COUNTRY)))
    QObject::connect(country, &QComboBox::activated, page, [this] { OnCountryChanged(); });
  if (auto* track = qobject_cast<QSlider*>(Control(IDC_TRACK_LEVEL))) {
    // Programmatic range and value changes are made with the signals blocked.
    QObject::connect(track, &QSlider::valueChanged, page, [this] { UpdateLevelLabel(); });
    // The countdown is armed only on release, so dragging does not re-arm it at every step, while
    // valueChanged keeps the label current during the drag.
    QObject::connect(track, &QSlider::sliderReleased, page, [this] { ArmCountdown(); });
  }
  const auto onClick = [&](int id, auto handler) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
      QObject::connect(button, &QAbstractButton::clicked, page, handler);
  };
  // Mode numbers are IP 0, DVB-T 1 and DVB-C 2, the same numbering SetOutputRadios uses.
  onClick(IDC_RADIO_DVBT, [this] { OnOutputModeClicked(1); });
  onClick(IDC_RADIO_DVBC, [this] { OnOutputModeClicked(2); });
  onClick(IDC_RADIO_IP, [this] { OnOutputModeClicked(0); });
  onClick(IDC_CHECK_ALLOW_VBR, [this] { ArmCountdown(); });
  onClick(IDC_CHECK_STRICT_CBR, [this] { ArmCountdown(); });
  onClick(IDC_CHECK_DHCP, [this] {
    ApplyDhcpRule();
    ArmCountdown();
  });
  onClick(IDC_BUTTON_SET_DEFAULT, [this] { ArmApplyAsDefault(); });
  // Only sets a request flag in the window's options; nothing is sent from here.
  onClick(IDC_BUTTON_FIRMWARE_RELOAD, [this] { Window().options.FirmwareReloadRequested = 1; });
  onClick(IDC_BUTTON_LOAD, [this] { OnLoadOrSave(true); });
  onClick(IDC_BUTTON_SAVE, [this] { OnLoadOrSave(false); });
}

// Each radio is set on its own, and auto-exclusivity was switched off in Create, so a mode outside
// 0 to 2 leaves all three unchecked.
void CSetting::SetOutputRadios(std::int32_t mode) {
  SetChecked(IDC_RADIO_IP, mode == 0);
  SetChecked(IDC_RADIO_DVBT, mode == 1);
  SetChecked(IDC_RADIO_DVBC, mode == 2);
}

// A click does not pull: the mode lives in the record until the next pull.
void CSetting::OnOutputModeClicked(std::int32_t mode) {
  m_Record.outputMode = mode;
  // With auto-exclusivity off, the other radios are cleared here; otherwise the one checked before
  // the click would stay checked.
  SetOutputRadios(mode);
  ApplyOutputModeRules();
  ArmCountdown();
}

void CSetting::OnCountryChanged() {
  // The pull runs first so that defaultCountry holds the list's new value before it is copied into
  // country.
  Pull();
  m_Record.country = m_Record.defaultCountry;
  ArmCountdown();
}

void CSetting::OnLoadOrSave(bool load) {
  // While the dialog is open the page goes on polling and writing, and a lost device is
  // noticed; only the work on the page after the choice is guarded.
  const std::string chosen = ChooseConfigFile(!load, Layout(), Env().ConfigFolder());
  // An empty path returns before the guard exists, so nothing is guarded, loaded or saved.
  if (chosen.empty()) return;
  // The guard lives until the function returns, so it covers only the load or save.
  const DeviceWorkGuard guard;
  if (load)
    LoadConfigurationFrom(*this, Layout(), chosen);
  else
    SaveConfigurationAs(*this, Layout(), chosen);
}

// An editable combo's current text is whatever was typed, so a name missing from the list comes
// back as typed. The result is empty when the page has no logo box.
std::u16string CSetting::LogoBoxText() {
  auto* logo = qobject_cast<QComboBox*>(Control(IDC_COMBO_LOGO));
  return logo ? logo->currentText().toStdU16String() : std::u16string();
}

void CSetting::ArmApplyAsDefault() {
  m_bApplyAsDefault = 1;
  m_nChangeCountdown = 1;
}

// Like the other control helpers, this ignores an id that has no control.
void CSetting::Enable(int id, bool on) const {
  if (QWidget* control = Control(id)) control->setEnabled(on);
}

void CSetting::ShowControl(int id, bool on) const {
  if (QWidget* control = Control(id)) control->setVisible(on);
}

// The casts are tried in the order line edit, label, button, combo. A combo gives its current
// text, and any other widget an empty string.
QString CSetting::Text(int id) const {
  QWidget* control = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
  return QString();
}

// Line edits go through SetProgramText, and labels and buttons are set directly. A combo or any
// other widget is left as it is.
void CSetting::SetText(int id, const QString& text) const {
  QWidget* control = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    SetProgramText(edit, text);
  else if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(text);
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(text);
}

// False both when the button is unchecked and when the id is not a button.
bool CSetting::Checked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  return button && button->isChecked();
}

void CSetting::SetChecked(int id, bool on) const {
  if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(on);
}
