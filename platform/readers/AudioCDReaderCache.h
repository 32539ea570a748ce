#pragma once
// The shared readers of audio CD drives, as the track loader uses them: which drive and track a CD
// track path names, the drive's reader, where a track starts, and the lock under which all loaders
// read from CD drives one at a time. The CD decoders register one instance for the process; without
// one no path is a CD track.

#include <atomic>
#include <memory>
#include <mutex>

namespace juce {
class String;
}  // namespace juce
class VelkFormatReader;

class AudioCDReaderCache {
public:
  virtual ~AudioCDReaderCache() = default;

  /// Drive and track index of a CD track path ("<device>/TrackNN.cda"); false for other paths.
  virtual bool parseCdaPath(const juce::String& path, int& drive, int& track) = 0;
  /// The drive's shared reader, or null.
  virtual std::shared_ptr<VelkFormatReader> getReader(int drive) = 0;
  /// The frame at which a track starts on the drive's reader (track count gives the end).
  virtual int64_t trackStart(int drive, int track) = 0;
  /// Held around every read from a CD reader.
  virtual std::mutex& readLock() = 0;

  /// The process's cache, or null. Registered on the engine thread at start-up, read by loaders.
  static AudioCDReaderCache* process() { return _process.load(std::memory_order_acquire); }
  /// Whether path names a track of a known CD drive: such a path counts as an existing file,
  /// although nothing of that name exists in the file system.
  static bool isCdTrackPath(const juce::String& path) {
    int drive = -1;
    int track = -1;
    AudioCDReaderCache* cache = process();
    return cache && cache->parseCdaPath(path, drive, track);
  }
  static void setProcess(AudioCDReaderCache* cache) { _process.store(cache, std::memory_order_release); }

private:
  static inline std::atomic<AudioCDReaderCache*> _process{nullptr};
};
