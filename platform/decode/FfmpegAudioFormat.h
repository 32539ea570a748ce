#pragma once
// The JUCE audio format the FFmpeg-backed layers share: a name, the extensions it declares, the
// extensions it claims (remembering the file last asked about, which the next createReaderFor
// opens by path), the rate and depth lists of the layers, and no writer. Each layer
// (FModAudioFormat, WMAAudioFormat, QTAudioFormat) fills in its decoder use and may refuse a
// file before anything is opened.

#include "platform/decode/FfmpegDecoder.h"
#include "platform/readers/VelkFormatReader.h"

namespace Velk {

class FfmpegAudioFormat : public juce::AudioFormat {
public:
  bool canHandleFile(const juce::File& file) override;
  juce::Array<int> getPossibleSampleRates() override;
  juce::Array<int> getPossibleBitDepths() override;
  bool canDoStereo() override { return true; }
  bool canDoMono() override { return _mono; }
  juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
  juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                           int) override {
    return nullptr;
  }

  /// A reader for the file last given to canHandleFile, or null; takes the stream either way.
  VelkFormatReader* createVelkReader(juce::InputStream* stream);
  const juce::File& lastFile() const { return _lastFile; }

protected:
  FfmpegAudioFormat(const juce::String& name, const juce::StringArray& declared, juce::String claimed,
                    FfmpegDecoder::Layer layer, bool mono);
  /// Whether the layer can open lastFile() at all; a refusal opens nothing.
  virtual bool _accepts() { return true; }

private:
  juce::String _claimed;  // "mp3;wma", as juce::File::hasFileExtension takes it
  FfmpegDecoder::Layer _layer;
  bool _mono;
  juce::File _lastFile;
};

}  // namespace Velk
