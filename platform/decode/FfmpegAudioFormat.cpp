/*
 * Gives the format layers one path from a claimed file to an FFmpeg reader. canHandleFile has to
 * be called first with the same file, because createVelkReader passes on the remembered file and
 * does not ask the stream for its own. createReaderFor ends in the same method.
 */
#include "platform/decode/FfmpegAudioFormat.h"

#include <QtGlobal>

#include "platform/decode/FfmpegFormatReader.h"
#include "platform/files/JuceFileNames.h"

namespace Velk {

FfmpegAudioFormat::FfmpegAudioFormat(const juce::String& name, const juce::StringArray& declared, juce::String claimed,
                                     FfmpegDecoder::Layer layer, bool mono)
    : juce::AudioFormat(name, declared), _claimed(std::move(claimed)), _layer(layer), _mono(mono) {}

bool FfmpegAudioFormat::canHandleFile(const juce::File& file) {
  // Remembered even when the extension is not claimed, so a refused file replaces the earlier one
  // too.
  _lastFile = file;
  return file.hasFileExtension(_claimed);
}

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates() {
  return {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths() {
  return {8, 16, 24, 32};
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor(juce::InputStream* stream, bool) {
  return createVelkReader(stream);
}

VelkFormatReader* FfmpegAudioFormat::createVelkReader(juce::InputStream* stream) {
  if (!_accepts()) {
    // No reader exists yet to take the stream, so it is freed here; callers must not touch it
    // after a null result.
    delete stream;
    return nullptr;
  }
  auto reader = std::make_unique<FfmpegFormatReader>(stream, getFormatName(), _lastFile, _layer);
  if (!reader->isOpen()) {
    qDebug("%s: %s: %s", getFormatName().toRawUTF8(), qUtf8Printable(Velk::shownFileName(_lastFile)),
           reader->openError().c_str());
    return nullptr;
  }
  return reader.release();
}

}  // namespace Velk
