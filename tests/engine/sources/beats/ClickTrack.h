#pragma once
// Click tracks for the beat analysis tests, written as float WAV: a decaying 60 Hz kick of 40 ms on
// every beat (louder on the first beat of each bar), a short noise hat on every off-beat. The tempo
// may drift linearly over the track; the true beat frames come back with the file.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/sources/AudioFixtures.h"

namespace ClickTrack {

struct Track {
  std::vector<int32_t> beats;  // frame of every beat; beats[k] starts bar k / 4 when k % 4 == 0
  int32_t frames = 0;
};

/// seconds of audio at bpm (drift: the tempo at the end is bpm × (1 + drift)), first beat at
/// offset seconds.
inline Track beatsOf(double seconds, double bpm, double drift = 0.0, double offset = 0.0, double rate = 44100.0) {
  Track track;
  track.frames = static_cast<int32_t>(seconds * rate);
  double t = offset;
  while (t < seconds) {
    track.beats.push_back(static_cast<int32_t>(std::lround(t * rate)));
    const double tempo = bpm * (1.0 + drift * t / seconds);
    t += 60.0 / tempo;
  }
  return track;
}

/// The mono samples of track's clicks.
inline std::vector<float> samples(const Track& track, double rate = 44100.0) {
  std::vector<float> mono(static_cast<size_t>(track.frames), 0.0f);
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  const int32_t kick = static_cast<int32_t>(0.040 * rate);
  const int32_t hat = static_cast<int32_t>(0.015 * rate);
  for (size_t k = 0; k < track.beats.size(); ++k) {
    const int32_t start = track.beats[k];
    const float level = k % 4 == 0 ? 0.9f : 0.5f;
    for (int32_t i = 0; i < kick && start + i < track.frames; ++i) {
      const double t = i / rate;
      mono[start + i] += level * static_cast<float>(std::sin(2.0 * M_PI * 60.0 * t) * std::exp(-t / 0.015));
    }
    const int32_t next =
        k + 1 < track.beats.size() ? track.beats[k + 1] : start + (start - (k ? track.beats[k - 1] : 0));
    const int32_t offBeat = start + (next - start) / 2;
    for (int32_t i = 0; i < hat && offBeat + i < track.frames; ++i)
      mono[offBeat + i] += 0.12f * uniform(noise) * static_cast<float>(std::exp(-i / (0.004 * rate)));
  }
  return mono;
}

/// Writes the click track of track to file (both channels alike).
inline bool write(const juce::File& file, const Track& track, double rate = 44100.0) {
  const std::vector<float> mono = samples(track, rate);
  return Fixtures::write(file, track.frames, 2, rate, 32, [&](int, int frame) { return mono[frame]; });
}

}  // namespace ClickTrack
