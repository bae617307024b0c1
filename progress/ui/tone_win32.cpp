// Windows plays the tone itself: Beep sounds it at the asked pitch and length and returns
// when it has sounded, as the ALSA tone does on Linux. Where Beep cannot sound (no sound
// device, or a remote session), the system's default sound rings instead and the call
// returns at once, as the desktop's bell does on Linux.
#include "progress/ui/tone.h"

#include <windows.h>

void PlayTone(int freqHz, int ms) {
  if (freqHz < 37 || freqHz > 32767 || ms <= 0) return;  // the range Beep accepts
  if (!::Beep(static_cast<DWORD>(freqHz), static_cast<DWORD>(ms))) ::MessageBeep(MB_OK);
}
