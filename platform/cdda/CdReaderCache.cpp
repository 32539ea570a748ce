/*
 * Turns a ".cda" path into a drive index and a zero-based track, and opens a drive's reader on
 * demand. The index is a position in the drive list fixed at construction, so what parseCdaPath
 * returns fits getReader and trackStart, which both go through _reader. Callers own the readers:
 * the map holds weak pointers alone.
 */
#include "platform/cdda/CdReaderCache.h"

#include <juce_core/juce_core.h>

#include "platform/cdda/CdDiscReader.h"
#include "platform/cdda/CdDriveList.h"

namespace Velk {

namespace {
// Owned by the engine thread between start-up and shut-down.
std::unique_ptr<CdReaderCache> processCache;
}  // namespace

CdReaderCache::CdReaderCache(std::vector<std::string> drives, ReaderFactory open)
    : _drives(std::move(drives)), _open(std::move(open)) {}

void CdReaderCache::createInstance() {
  processCache = std::make_unique<CdReaderCache>(systemCdDrives(), &CdDiscReader::open);
  AudioCDReaderCache::setProcess(processCache.get());
}

void CdReaderCache::destroyInstance() {
  // Unregistered before it is freed, so the registered pointer does not outlive the cache.
  AudioCDReaderCache::setProcess(nullptr);
  processCache.reset();
}

bool CdReaderCache::parseCdaPath(const juce::String& path, int& drive, int& track) {
  const juce::File file(path);
  if (file.getFileExtension() != ".cda")
    return false;
  // The track's folder is the drive: "/dev/sr1/Track12.cda" lies on "/dev/sr1".
  const juce::String folder = file.getParentDirectory().getFullPathName();
  int index = -1;
  for (size_t i = 0; i < _drives.size() && index < 0; ++i)
    if (folder == juce::String(_drives[i]))
      index = int(i);
  const juce::String name = file.getFileNameWithoutExtension();
  // The last two characters alone count: "Track12" gives 12, returned as track 11.
  const int number = name.getLastCharacters(2).getIntValue();
  // "Track00" or a name without digits names no track.
  if (index < 0 || number < 1)
    return false;
  drive = index;
  track = number - 1;
  return true;
}

std::shared_ptr<CdAudioReader> CdReaderCache::_reader(int drive) {
  if (drive < 0 || drive >= int(_drives.size()))
    return nullptr;
  // Held across the open as well, so two threads asking for one drive cannot both open it.
  std::lock_guard<std::mutex> guard(_mapLock);
  if (auto reader = _readers[drive].lock())
    return reader;
  std::shared_ptr<CdAudioReader> reader = _open(_drives[size_t(drive)]);
  // A failed open is not stored, so the next request tries again.
  if (reader)
    _readers[drive] = reader;
  return reader;
}

std::shared_ptr<VelkFormatReader> CdReaderCache::getReader(int drive) {
  return _reader(drive);
}

int64_t CdReaderCache::trackStart(int drive, int track) {
  std::shared_ptr<CdAudioReader> reader = _reader(drive);
  return reader ? reader->trackStart(track) : 0;
}

}  // namespace Velk
