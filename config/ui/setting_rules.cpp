// Which controls of the settings page are enabled and shown, by model, output mode,
// hardware type, DHCP and the service modes.
#include <QCheckBox>
#include <QSignalBlocker>
#include <QSlider>
#include <initializer_list>

#include "config/page_rules.h"
#include "config/ui/setting_page.h"

// Three tiers, checked on the model code only: only model 0 gets the encoder controls, the network
// and MAC controls also need advanced or manufacturer mode, and the hardware type needs
// manufacturer mode. The last loop runs after the one that already enabled the hardware-type pair,
// so it wins: with advanced mode on and manufacturer mode off, the pair ends disabled.
void CSetting::ApplyModelRules() {
  const bool m = ModelCode() == 0;
  const bool manufacturer = Env().ManufacturerMode != 0;
  const bool service = Env().AdvancedMode || manufacturer;
  for (int id : {IDC_RADIO_DVBC, IDC_LIST_VIDEO_CODEC, IDC_LIST_VIDEO_INPUT, IDC_LIST_H264_PROFILE,
                 IDC_CHECK_ALLOW_VBR, IDC_CHECK_STRICT_CBR, IDC_LIST_AUDIO_INPUT,
                 IDC_LIST_HDMI_PCM_VOLUME, IDC_EDIT_HD_LCN, IDC_EDIT_EIT_NAME, IDC_EDIT_EIT_TEXT})
    Enable(id, m);
  for (int id : {IDC_LABEL_HARDWARE_TYPE, IDC_LIST_HARDWARE_TYPE, IDC_LABEL_MAC,
                 IDC_LABEL_IP_ADDRESS, IDC_LABEL_IP_MASK, IDC_LABEL_IP_GATEWAY, IDC_EDIT_IP_ADDRESS,
                 IDC_EDIT_IP_MASK, IDC_EDIT_IP_GATEWAY, IDC_CHECK_DHCP})
    Enable(id, m && service);
  for (int id : kMacBoxIds) Enable(id, m && service);
  // The hardware type is the manufacturer's alone.
  for (int id : {IDC_LABEL_HARDWARE_TYPE, IDC_LIST_HARDWARE_TYPE})
    Enable(id, m && manufacturer);
}

// Output modes are 0 for IP, 1 for DVB-T and 2 for DVB-C. Any other value, for example 3, enables
// the RF controls, enables neither family and shows the DVB-T constellation list disabled.
void CSetting::ApplyOutputModeRules() {
  const std::int32_t mode = m_Record.outputMode;
  const bool rf = mode != 0;
  const bool dvbt = mode == 1;
  const bool dvbc = mode == 2;
  const bool ip = mode == 0;
  for (int id : {IDC_LABEL_FREQUENCY, IDC_EDIT_FREQUENCY, IDC_LABEL_BANDWIDTH, IDC_LIST_BANDWIDTH,
                 IDC_LABEL_CONSTELLATION, IDC_LABEL_LEVEL, IDC_LABEL_LEVEL_DB, IDC_TRACK_LEVEL})
    Enable(id, rf);
  for (int id : {IDC_LIST_DVBT_CONSTELLATION, IDC_LABEL_MODE, IDC_LIST_MODE, IDC_LABEL_FEC,
                 IDC_LIST_FEC, IDC_LABEL_GUARD, IDC_LIST_GUARD})
    Enable(id, dvbt);
  // The two constellation lists share one place: DVB-C shows its own.
  ShowControl(IDC_LIST_DVBT_CONSTELLATION, !dvbc);
  for (int id : {IDC_LIST_DVBC_CONSTELLATION, IDC_LABEL_SYMBOL_RATE, IDC_EDIT_SYMBOL_RATE})
    Enable(id, dvbc);
  ShowControl(IDC_LIST_DVBC_CONSTELLATION, dvbc);
  for (int id : {IDC_LIST_IP_PROTOCOL, IDC_LABEL_ADDRESS, IDC_EDIT_IP_DEST_ADDRESS, IDC_LABEL_PORT,
                 IDC_EDIT_IP_DEST_PORT})
    Enable(id, ip);
  // A LITE unit has no IP output and only the HDMI inputs.
  const bool full = m_Record.hardwareType == 0;
  // When this runs after ApplyModelRules, it alone decides the input lists: with model 0 and
  // hardwareType 1 they end disabled, and with another model and hardwareType 0 they end enabled.
  for (int id : {IDC_RADIO_IP, IDC_LIST_VIDEO_INPUT, IDC_LIST_AUDIO_INPUT}) Enable(id, full);
}

void CSetting::ApplyDhcpRule() {
  const bool manual = !Checked(IDC_CHECK_DHCP);
  for (int id : {IDC_EDIT_IP_ADDRESS, IDC_EDIT_IP_MASK, IDC_EDIT_IP_GATEWAY}) Enable(id, manual);
}

// Blocking keeps the range change, which moves an out-of-range value inside the new range, from
// raising a change notification.
void CSetting::SetTrackBarRange() {
  auto* track = qobject_cast<QSlider*>(Control(IDC_TRACK_LEVEL));
  if (!track) return;
  const QSignalBlocker block(track);
  track->setRange(0, LevelAttenuationTop(ModelCode()));
}
