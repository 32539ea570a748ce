#pragma once
// Stands in for the audio CD reader cache (built later with the CD decoders): one "disc" in drive
// 0 whose reader is a WAV file, with track start frames set by the test. A path counts as a CD
// track when it is the one the test names. Registers itself for the process while it lives and
// counts the reads made under its lock.

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sources/FormatReaders.h"
#include "platform/readers/AudioCDReaderCache.h"
#include "platform/readers/VelkFormatReader.h"

class FakeAudioCDReaderCache : public AudioCDReaderCache {
public:
  FakeAudioCDReaderCache(const juce::File& disc, std::vector<int64_t> trackStarts)
      : _reader(createFormatReader(disc)), _starts(std::move(trackStarts)) {
    AudioCDReaderCache::setProcess(this);
  }
  ~FakeAudioCDReaderCache() override { AudioCDReaderCache::setProcess(nullptr); }

  bool parseCdaPath(const juce::String& path, int& drive, int& track) override {
    if (path != trackPath)
      return false;
    drive = 0;
    track = trackIndex;
    return true;
  }
  std::shared_ptr<VelkFormatReader> getReader(int drive) override { return drive == 0 ? _reader : nullptr; }
  int64_t trackStart(int, int track) override {
    return track >= 0 && track < static_cast<int>(_starts.size()) ? _starts[track] : _reader->lengthInSamples;
  }
  std::mutex& readLock() override {
    ++lockedReads;
    return _lock;
  }

  juce::String trackPath;
  int trackIndex = 0;
  std::atomic<int> lockedReads{0};

private:
  std::shared_ptr<VelkFormatReader> _reader;
  std::vector<int64_t> _starts;
  std::mutex _lock;
};
