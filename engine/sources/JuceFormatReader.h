#pragma once
// A VelkFormatReader over one of JUCE's own readers (WAV, AIFF): it takes over the inner reader,
// copies its description and forwards every read; setMaxBufferSize keeps the no-op default.

#include <memory>

#include "platform/readers/VelkFormatReader.h"

class JuceFormatReader : public VelkFormatReader {
public:
  /// Owns inner (and through it the stream inner reads).
  explicit JuceFormatReader(juce::AudioFormatReader* inner);

  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override;

private:
  std::unique_ptr<juce::AudioFormatReader> _inner;
};
