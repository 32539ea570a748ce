#pragma once
// The engine's metadata records, one per audio file it was asked about, keyed by the file's full
// path (compared with regard to case). A record is built at the first request: from the analysis
// file's header when that is recent enough, otherwise from the file's tags, after which the
// analysis file's header is brought up to date (never for files on an iPod). Records change only
// through setField and are never dropped while the engine runs.
//
// Threads: the loader threads and the engine thread ask for records. One mutex guards the map,
// the building of a record (with the tag and header reads it does, and the iPod lookups under
// it) and setField; getMetaData and getField hand out copies, so no caller holds a reference
// into the map while another thread changes it.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

#include "common/analysis/TrackMetaData.h"

namespace juce {
class File;
}
class IPodDatabase;
class MetadataReader;
class PeakFileManager;

class MetaDataCache {
public:
  MetaDataCache(PeakFileManager& peakFiles, IPodDatabase& iPods, MetadataReader& reader);
  ~MetaDataCache();

  /// The process's instance (null before the engine start-up made it and after shut-down).
  static MetaDataCache* instance();
  /// Makes the process's iPod database (finding the iPods among the mount points of mountInfo,
  /// the text of /proc/self/mountinfo), its tag reader and then its cache, which reads through
  /// both; destroyInstance ends them in reverse order.
  static void createInstance(PeakFileManager& peakFiles, const QByteArray& mountInfo);
  static void destroyInstance();

  /// The file's record, built at the first request. The empty (nonexistent) file is a caller's
  /// error: it is reported and answered with an empty record.
  TrackMetaData getMetaData(const juce::File& audioFile);
  /// Field 0 to 13 of the file's record (TrackMetaData::Field); empty for another index.
  QString getField(const juce::File& audioFile, int field);
  /// Sets a field of a record that exists (asked for before); with writeToFile the analysis file's
  /// header is rewritten from the whole record. Text equal to the stored one changes nothing.
  void setField(const juce::File& audioFile, int field, const QString& text, bool writeToFile);

private:
  /// The record of path, built when missing; the caller holds _lock.
  const TrackMetaData& _recordOf(const juce::File& audioFile);
  TrackMetaData _build(const juce::File& audioFile);

  PeakFileManager& _peakFiles;
  IPodDatabase& _iPods;
  MetadataReader& _reader;
  /// Guards _cachedData and every read or write of a record, on any thread.
  std::mutex _lock;
  std::map<QString, TrackMetaData> _cachedData;
};
