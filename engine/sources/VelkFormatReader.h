#pragma once
// The audio format reader every engine reader is: JUCE's reader with one added operation,
// setMaxBufferSize, called before the first read. The readers over the decoding kits size their
// decode buffers with it; JUCE's own WAV and AIFF readers need nothing (JuceFormatReader).

#include <juce_audio_formats/juce_audio_formats.h>

class VelkFormatReader : public juce::AudioFormatReader {
public:
  using juce::AudioFormatReader::AudioFormatReader;

  /// Prepares for reads of at most frames frames (sources pass 88200, the track loader its slice).
  virtual void setMaxBufferSize(int frames) { (void)frames; }
};
