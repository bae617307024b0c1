// Windows plays the tone itself: Beep sounds it and returns when it has sounded.
#include "progress/ui/tone.h"

#include <windows.h>

void PlayTone(int freqHz, int ms) {
  if (freqHz < 37 || freqHz > 32767 || ms <= 0) return;  // the range Beep accepts
  ::Beep(static_cast<DWORD>(freqHz), static_cast<DWORD>(ms));
}
