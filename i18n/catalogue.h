// The six-language message catalogue.
#pragma once

#include <string>

enum MessageKey {
  MSG_WAITING_CONNECTION = 0,
  MSG_HARDWARE_CONNECTED,
  MSG_CONFIGURATION_ERROR,
  MSG_UPGRADE_TO_RELEASE,
  MSG_WRITE_ERROR,
  MSG_VERIFICATION_ERROR,
  MSG_VERIFYING,
  MSG_REBOOTING,
  MSG_FREQUENCY,
  MSG_TS_ID,
  MSG_MODE,
  MSG_CONSTELLATION,
  MSG_BANDWIDTH,
  MSG_FEC,
  MSG_GUARD_INTERVAL,
  MSG_LEVEL_ATTENUATION,
  MSG_NETWORK,
  MSG_ORIGINAL_ID,
  MSG_ID,
  MSG_NAME,
  MSG_SERVICE,
  MSG_LCN_ID,
  MSG_LCN,
  MSG_HD_LCN,
  MSG_PMT_PID,
  MSG_VIDEO_PID,
  MSG_AUDIO_PID,
  MSG_SYMBOL_RATE,
  MSG_ADDRESS,
  MSG_PORT,
  MSG_HALF_FRAME,
  MSG_HDMI_PCM_VOLUME,
  MSG_ALLOW_VBR,
  MSG_EIT_NAME,
  MSG_EIT_TEXT,
  MSG_WAIT_NO_POWER_OFF,
  MSG_KEY_COUNT
};

inline constexpr int kLanguageCount = 6;  // EN, FR, IT, DE, PO, ES

// The text of key in a language (0..5, the LanguageIndex order); empty for an index or key
// outside the table.
std::u16string GetMessageText(MessageKey key, int language);
