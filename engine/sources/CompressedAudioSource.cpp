/*
 * Decodes stretches of a track file into two float arrays. Each calling thread keeps a format
 * reader of its own, so the lock covers finding or opening that reader and decoding runs outside
 * it.
 */
#include "engine/sources/CompressedAudioSource.h"

#include <algorithm>

#include "engine/sources/FormatReaders.h"
#include "platform/readers/VelkFormatReader.h"

namespace {
VelkFormatReader* prepared(VelkFormatReader* reader) {
  if (reader)
    reader->setMaxBufferSize(CompressedAudioSource::kMaxBufferSize);
  return reader;
}
}  // namespace

CompressedAudioSource::CompressedAudioSource(const juce::File& file)
    : _file(file), _initialReader(prepared(createFormatReader(file))) {}

CompressedAudioSource::~CompressedAudioSource() = default;

VelkFormatReader* CompressedAudioSource::_reader() {
  std::lock_guard<std::mutex> guard(_readersLock);
  std::unique_ptr<VelkFormatReader>& reader = _readers[std::this_thread::get_id()];
  // The first move leaves _initialReader null, so the next thread opens the file itself.
  if (!reader)
    reader = _initialReader ? std::move(_initialReader)
                            : std::unique_ptr<VelkFormatReader>(prepared(createFormatReader(_file)));
  return reader.get();
}

void CompressedAudioSource::read(int32_t startFrame, int32_t numFrames, float* left, float* right) {
  if (numFrames <= 0)
    return;
  VelkFormatReader* reader = _reader();
  float* channels[2] = {left, right};
  juce::AudioBuffer<float> buffer(channels, 2, numFrames);
  // The buffer wraps the caller's arrays, so samples land there directly; a missing reader or
  // failed read gives silence.
  if (!reader || !reader->read(&buffer, 0, numFrames, startFrame, true, true)) {
    std::fill(left, left + numFrames, 0.0f);
    std::fill(right, right + numFrames, 0.0f);
  }
}
