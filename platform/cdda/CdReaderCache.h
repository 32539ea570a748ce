#pragma once
// The audio CD reader cache of the process: which drive and track a path "<device>/TrackNN.cda"
// names, and one shared reader per drive for as long as some track uses it. The drive list is
// taken once, at start-up; the map of readers only watches them, so a drive's reader goes with
// the last track that used it and the next request opens a new one. Both the drive list and the
// way a reader is opened can be given (tests have no drive).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cdda/CdAudioReader.h"
#include "platform/readers/AudioCDReaderCache.h"

namespace Velk {

class CdReaderCache : public AudioCDReaderCache {
public:
  using ReaderFactory = std::function<std::shared_ptr<CdAudioReader>(const std::string& drive)>;

  CdReaderCache(std::vector<std::string> drives, ReaderFactory open);

  /// The process's cache over this machine's drives and libcdio's readers, registered for the
  /// process; start-up and shut-down, on the engine thread.
  static void createInstance();
  static void destroyInstance();

  bool parseCdaPath(const juce::String& path, int& drive, int& track) override;
  std::shared_ptr<VelkFormatReader> getReader(int drive) override;
  int64_t trackStart(int drive, int track) override;
  std::mutex& readLock() override { return _readLock; }

private:
  std::shared_ptr<CdAudioReader> _reader(int drive);

  const std::vector<std::string> _drives;  // fixed after construction: read by any thread
  const ReaderFactory _open;
  std::mutex _mapLock;  // guards _readers; loader threads ask for readers at the same time
  std::map<int, std::weak_ptr<CdAudioReader>> _readers;
  std::mutex _readLock;  // held by the loaders around every read from a CD reader
};

}  // namespace Velk
