#pragma once
// The reader the FFmpeg-backed layers share: a VelkFormatReader over one FfmpegDecoder. It
// delivers 32-bit float frames, honours the destination offset JUCE passes for reads that start
// before frame 0, skips a null channel and zero-fills every frame the file does not deliver. It
// opens the file by path; the stream the format hands it is kept only so that it is released
// with the reader.

#include <memory>
#include <string>

#include "platform/decode/FfmpegDecoder.h"
#include "platform/readers/VelkFormatReader.h"

namespace Velk {

class FfmpegFormatReader : public VelkFormatReader {
public:
  /// A reader named formatName over the file; check isOpen() before use. Takes stream.
  FfmpegFormatReader(juce::InputStream* stream, const juce::String& formatName, const juce::File& file,
                     const FfmpegDecoder::Layer& layer);
  ~FfmpegFormatReader() override;

  /// Whether the file opened and decodes; the reason otherwise.
  bool isOpen() const { return _decoder != nullptr; }
  const std::string& openError() const { return _openError; }

  void setMaxBufferSize(int frames) override;
  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override;

private:
  std::unique_ptr<FfmpegDecoder> _decoder;
  std::string _openError;
};

}  // namespace Velk
