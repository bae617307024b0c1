// The tone of the prompt seam: a sine on the sound card, blocking for its duration.
#pragma once

#include <cstdint>
#include <vector>

// Mono 16-bit samples of a sine of freqHz lasting ms at rate samples per second, with a
// short fade at both ends so the tone starts and stops without a click.
std::vector<std::int16_t> SineSamples(int freqHz, int ms, int rate);

// Plays the tone on the "default" playback device and returns when it has sounded. When no
// playback device opens (busy, or none at all), rings the desktop's bell and returns at once.
void PlayTone(int freqHz, int ms);
