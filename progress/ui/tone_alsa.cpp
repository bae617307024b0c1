// Plays tones through ALSA.
#include "progress/ui/tone.h"

#include <alsa/asoundlib.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

constexpr int kSampleRate = 48000;
constexpr unsigned kLatencyUs = 100000;                     // ALSA buffer the tone asks for
constexpr std::chrono::milliseconds kWaitSlice{50};         // one wait for room in the buffer
constexpr std::chrono::milliseconds kExtraPlayTime{500};    // beyond the tone, before giving up
constexpr double kAmplitude = 0.4 * 32767;
constexpr int kFadeMs = 5;

// ALSA prints its own complaints (no card, no configuration) to stderr unless told not to.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Writes every sample, waiting for room in the non-blocking device; false when the device
// fails or stops taking samples before the deadline.
bool WriteAll(snd_pcm_t* pcm, const std::vector<std::int16_t>& samples,
              std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < samples.size()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm, static_cast<int>(kWaitSlice.count()));
    } else if (n < 0) {
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  return true;
}

// Waits until what is still queued in the device has been played.
void WaitQueued(snd_pcm_t* pcm, std::chrono::steady_clock::time_point deadline) {
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0) return;
  const auto rest = std::chrono::milliseconds(delay * 1000 / kSampleRate);
  std::this_thread::sleep_until(std::min(std::chrono::steady_clock::now() + rest, deadline));
}

bool PlayOnSoundCard(int freqHz, int ms) {
  snd_lib_error_set_handler(SilentAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a device held by another program must not hang the tool.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  bool played = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                   kSampleRate, 1, kLatencyUs) == 0;
  if (played) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) + kExtraPlayTime;
    played = WriteAll(pcm, SineSamples(freqHz, ms, kSampleRate), deadline);
    if (played) WaitQueued(pcm, deadline);
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  return played;
}

}  // namespace

std::vector<std::int16_t> SineSamples(int freqHz, int ms, int rate) {
  if (freqHz <= 0 || ms <= 0 || rate <= 0) return {};
  const std::size_t count = static_cast<std::size_t>(static_cast<std::int64_t>(ms) * rate / 1000);
  const std::size_t fade = std::min<std::size_t>(count / 2, static_cast<std::size_t>(rate) * kFadeMs / 1000);
  std::vector<std::int16_t> samples(count);
  const double step = 2.0 * std::numbers::pi * freqHz / rate;
  for (std::size_t i = 0; i < count; ++i) {
    double gain = 1.0;
    if (i < fade) gain = static_cast<double>(i) / fade;
    if (count - 1 - i < fade) gain = static_cast<double>(count - 1 - i) / fade;
    samples[i] = static_cast<std::int16_t>(std::lround(kAmplitude * gain * std::sin(step * i)));
  }
  return samples;
}

void PlayTone(int freqHz, int ms) {
  if (ms <= 0) return;
  if (PlayOnSoundCard(freqHz, ms)) return;
  // No sound card: the desktop's bell is all there is, and it does not block. Waiting the
  // tone's length here would only stall the window (a lost device costs a tone per failed
  // read) without anything to hear.
  QApplication::beep();
}
