#pragma once
// Small audio files the source tests write with JUCE's writers, and the expected samples of each.
// The long fixture is 65 s of 44.1 kHz stereo float: left a 440 Hz sine, right the ramp
// frame / 2^24, so every frame's right sample names its frame.

#include <juce_audio_formats/juce_audio_formats.h>

#include <QString>
#include <cmath>
#include <functional>
#include <memory>

namespace Fixtures {

constexpr int kLongFrames = 2866500;  // 65 s at 44.1 kHz

inline float sine(int frame, double rate = 44100.0) {
  return static_cast<float>(std::sin(2.0 * M_PI * 440.0 * frame / rate));
}
inline float ramp(int frame) {
  return static_cast<float>(frame / 16777216.0);
}

/// Writes a WAV (".wav") or AIFF (".aif", ".aiff") file; sample(channel, frame) gives the values.
inline bool write(const juce::File& file, int frames, int channels, double rate, int bits,
                  const std::function<float(int, int)>& sample) {
  file.deleteFile();
  std::unique_ptr<juce::AudioFormat> format;
  if (file.hasFileExtension("aif;aiff"))
    format = std::make_unique<juce::AiffAudioFormat>();
  else
    format = std::make_unique<juce::WavAudioFormat>();
  auto* stream = new juce::FileOutputStream(file);
  if (!stream->openedOk()) {
    delete stream;
    return false;
  }
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format->createWriterFor(stream, rate, static_cast<unsigned>(channels), bits, {}, 0));
  if (!writer) {
    delete stream;
    return false;
  }
  constexpr int kChunk = 65536;
  juce::AudioBuffer<float> buffer(channels, kChunk);
  for (int start = 0; start < frames; start += kChunk) {
    const int n = std::min(kChunk, frames - start);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i)
        buffer.setSample(c, i, sample(c, start + i));
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, n))
      return false;
  }
  return true;
}

/// The long stereo float fixture (or a shorter one of the same signal).
inline bool writeLong(const juce::File& file, int frames = kLongFrames) {
  return write(file, frames, 2, 44100.0, 32, [](int c, int f) { return c == 0 ? sine(f) : ramp(f); });
}

/// A mono fixture of the sine.
inline bool writeMono(const juce::File& file, int frames, double rate = 44100.0, int bits = 32) {
  return write(file, frames, 1, rate, bits, [rate](int, int f) { return sine(f, rate) * 0.5f; });
}

inline juce::File fileIn(const QString& folder, const char* name) {
  return juce::File(juce::String::fromUTF8(folder.toUtf8().constData())).getChildFile(name);
}

}  // namespace Fixtures
