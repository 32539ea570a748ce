#pragma once
// The click tracks of the sync tests: on every beat of one channel a 60 Hz click that starts at its
// full height on the beat's first frame and dies away within 40 ms, every click alike, so that a
// click's onset in a recording marks its beat to a frame whatever else the deck played.

#include <QString>
#include <cmath>

#include "engine/sources/AudioFixtures.h"

namespace SyncClicks {

constexpr double kRate = 44100.0;

/// One sample of channel (0 left, 1 right) of a track at bpm whose clicks sound on clickChannel.
inline float sample(int channel, int frame, double bpm, int clickChannel) {
  if (channel != clickChannel)
    return 0.0f;
  const double beatFrames = kRate * 60.0 / bpm;
  const double beat = std::floor((frame + 1e-6) / beatFrames);
  const double since = (frame - beat * beatFrames) / kRate;
  if (since >= 0.040)
    return 0.0f;
  return static_cast<float>(0.5 * std::exp(-since / 0.010) * std::cos(2.0 * M_PI * 60.0 * since));
}

/// Writes seconds of such a track as a 16-bit stereo WAV file.
inline bool write(const QString& path, double bpm, int clickChannel, int seconds) {
  return Fixtures::write(
      juce::File(path.toStdString()), seconds * static_cast<int>(kRate), 2, kRate, 16,
      [bpm, clickChannel](int channel, int frame) { return sample(channel, frame, bpm, clickChannel); });
}

}  // namespace SyncClicks
