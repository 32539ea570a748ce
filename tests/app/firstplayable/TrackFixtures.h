#pragma once
// The two tracks a DJ loads in the first-playable tests, written at test time: 60 s of 44.1 kHz
// stereo, a 40 ms decaying 60 Hz kick on every beat (0.5, the bar's downbeat 0.7) over a steady
// marker tone at -30 dBFS on both channels. deck1.wav is 16-bit at 120 BPM with a 440 Hz marker
// (JUCE's writer) and its kicks on the left channel only; deck2.mp3 is 126 BPM with a 2500 Hz
// marker and its kicks on the right channel only, encoded by lame at a constant 192 kb/s with an
// artist and a title in its tag. With both decks in the mix, each channel's kicks are one deck's beat.

#include <QProcess>
#include <QString>
#include <cmath>
#include <vector>

#include "engine/sources/AudioFixtures.h"
#include "support/SignalAnalysis.h"

namespace TrackFixtures {

constexpr double kRate = 44100.0;
constexpr int kSeconds = 60;
constexpr double kMarkerLevel = 0.031622777;  // -30 dBFS
constexpr double kDeck1Bpm = 120.0, kDeck1Marker = 440.0;
constexpr double kDeck2Bpm = 126.0, kDeck2Marker = 2500.0;
constexpr const char* kDeck2Artist = "The Fixture Band";
constexpr const char* kDeck2Title = "Kick at 126";

/// The channels a track's kicks sound on.
enum class Kicks { BothChannels, LeftOnly, RightOnly };

/// One sample of a channel (0 left, 1 right) of a track at bpm with a marker tone of markerHz.
inline float sample(int channel, int frame, double bpm, double markerHz, Kicks kicks = Kicks::BothChannels) {
  const double beatFrames = kRate * 60.0 / bpm;
  const long beat = static_cast<long>(frame / beatFrames);
  const double sinceBeat = (frame - beat * beatFrames) / kRate;
  double value = kMarkerLevel * std::sin(2.0 * M_PI * markerHz * frame / kRate);
  const bool kicking = kicks == Kicks::BothChannels || (kicks == Kicks::LeftOnly) == (channel == 0);
  if (kicking && sinceBeat < 0.040)
    value += (beat % 4 == 0 ? 0.7 : 0.5) * std::exp(-sinceBeat / 0.010) * std::sin(2.0 * M_PI * 60.0 * sinceBeat);
  return static_cast<float>(value);
}

/// Writes a track of seconds to a WAV file (16-bit).
inline bool writeWav(const QString& path, double bpm, double markerHz, int seconds = kSeconds,
                     Kicks kicks = Kicks::BothChannels) {
  return Fixtures::write(
      juce::File(path.toStdString()), seconds * static_cast<int>(kRate), 2, kRate, 16,
      [bpm, markerHz, kicks](int channel, int frame) { return sample(channel, frame, bpm, markerHz, kicks); });
}

/// deck1.wav and deck2.mp3 in folder; false when a tool failed.
inline bool writeDecks(const QString& folder) {
  if (!writeWav(folder + "/deck1.wav", kDeck1Bpm, kDeck1Marker, kSeconds, Kicks::LeftOnly) ||
      !writeWav(folder + "/deck2-source.wav", kDeck2Bpm, kDeck2Marker, kSeconds, Kicks::RightOnly))
    return false;
  QProcess lame;
  lame.start("lame", {"--quiet", "--cbr", "-b", "192", "--ta", kDeck2Artist, "--tt", kDeck2Title,
                      folder + "/deck2-source.wav", folder + "/deck2.mp3"});
  return lame.waitForFinished(120000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
}

/// The RMS over both channels of a WAV file as JUCE reads it; -1 when it cannot be read.
inline double fileRms(const QString& path) {
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> reader(
      wav.createReaderFor(new juce::FileInputStream(juce::File(path.toStdString())), true));
  if (!reader)
    return -1.0;
  const int frames = static_cast<int>(reader->lengthInSamples);
  juce::AudioBuffer<float> buffer(2, frames);
  reader->read(&buffer, 0, frames, 0, true, true);
  std::vector<float> samples(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
  samples.insert(samples.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
  return TestSupport::rms(samples, 0, static_cast<long>(samples.size()));
}

}  // namespace TrackFixtures
