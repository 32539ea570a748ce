/*
 * Adapts one FfmpegDecoder to JUCE's reader interface: the constructor copies the decoder's format
 * into the reader's fields, and readSamples hands the caller's buffers to the decoder as float
 * channels.
 */
#include "platform/decode/FfmpegFormatReader.h"

#include <algorithm>

#include "platform/files/JuceFileNames.h"

namespace Velk {

FfmpegFormatReader::FfmpegFormatReader(juce::InputStream* stream, const juce::String& formatName,
                                       const juce::File& file, const FfmpegDecoder::Layer& layer)
    : VelkFormatReader(stream, formatName) {
  _decoder = FfmpegDecoder::open(nativePath(file).toStdString(), layer, &_openError);
  // After a failed open the format fields keep what the base class gave them, and _openError holds
  // the reason.
  if (!_decoder)
    return;
  sampleRate = _decoder->sampleRate();
  numChannels = static_cast<unsigned int>(_decoder->channels());
  lengthInSamples = _decoder->length();
  // Together with the next line this tells JUCE that the int buffers carry 32-bit floats, which
  // the cast in readSamples relies on.
  bitsPerSample = 32;
  usesFloatingPointData = true;
}

FfmpegFormatReader::~FfmpegFormatReader() = default;

void FfmpegFormatReader::setMaxBufferSize(int) {
  // Nothing to size: frames are decoded straight into the caller's channels, so a read of any
  // length, before or after this call, never writes past them.
}

bool FfmpegFormatReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples) {
  // At most two channels are served: with numDestChannels at 6, channels 2 to 5 stay untouched.
  float* destination[2] = {nullptr, nullptr};
  const int channels = std::min(numDestChannels, 2);
  for (int c = 0; c < channels; ++c)
    if (destChannels[c])
      destination[c] = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
  if (!_decoder) {
    // The max turns a negative count into an empty fill; otherwise the end would lie before the
    // start.
    for (float* channel : destination)
      if (channel)
        std::fill(channel, channel + std::max(numSamples, 0), 0.0f);
    return false;
  }
  const bool read = _decoder->read(destination, channels, startSampleInFile, numSamples);
  zeroNonFinite(destChannels, channels, startOffsetInDestBuffer, numSamples);
  return read;
}

}  // namespace Velk
