#pragma once
// The audio format reader every engine reader is: JUCE's reader with one added operation,
// setMaxBufferSize, called before the first read. The readers over the decoding kits size their
// decode buffers with it; JUCE's own WAV and AIFF readers need nothing (JuceFormatReader).
//
// Decoded audio enters the engine only through these readers, on the loader and streaming threads,
// never on the audio thread. A reader of floating-point data passes what it read through
// zeroNonFinite once, so that no NaN or infinity of a damaged file reaches the streaming buffer,
// the analysis or the mixer.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

class VelkFormatReader : public juce::AudioFormatReader {
public:
  using juce::AudioFormatReader::AudioFormatReader;

  /// Prepares for reads of at most frames frames (sources pass 88200, the track loader its slice).
  virtual void setMaxBufferSize(int frames) { (void)frames; }

protected:
  /// Sets to 0 every sample of frames [offset, offset + count) of the float channels a readSamples
  /// call filled that is not a finite number; a null channel is skipped. Allocates nothing.
  static void zeroNonFinite(int* const* channels, int channelCount, int offset, int count) {
    for (int c = 0; c < channelCount; ++c) {
      if (!channels[c])
        continue;
      float* samples = reinterpret_cast<float*>(channels[c]) + offset;
      for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
          samples[i] = 0.0f;
    }
  }
};
