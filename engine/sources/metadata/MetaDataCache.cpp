#include "engine/sources/metadata/MetaDataCache.h"

#include <juce_core/juce_core.h>

#include "common/analysis/PeakFileManager.h"
#include "common/assert/EngineAssert.h"
#include "engine/sources/metadata/IPodDatabase.h"
#include "engine/sources/metadata/MetadataReader.h"

namespace {

/// The process's cache with the iPod database and reader it reads through.
struct ProcessMetadata {
  ProcessMetadata(PeakFileManager& peakFiles, const QByteArray& mountInfo)
      : iPods(mountInfo), reader(&iPods), cache(peakFiles, iPods, reader) {}
  IPodDatabase iPods;
  MetadataReader reader;
  MetaDataCache cache;
};

/// Made and ended on the engine thread at start-up and shut-down, while no loader thread runs;
/// read by any thread in between.
std::unique_ptr<ProcessMetadata> gInstance;

QString pathOf(const juce::File& file) {
  return QString::fromUtf8(file.getFullPathName().toRawUTF8());
}

/// Versions from this one on hold all thirteen header strings as the tags would give them.
constexpr int32_t kCurrentHeader = 9;
/// Files of this version and older hold nine strings: no type and bitrate.
constexpr int32_t kNineStrings = 5;

}  // namespace

MetaDataCache::MetaDataCache(PeakFileManager& peakFiles, IPodDatabase& iPods, MetadataReader& reader)
    : _peakFiles(peakFiles), _iPods(iPods), _reader(reader) {}

MetaDataCache::~MetaDataCache() = default;

MetaDataCache* MetaDataCache::instance() {
  return gInstance ? &gInstance->cache : nullptr;
}

void MetaDataCache::createInstance(PeakFileManager& peakFiles, const QByteArray& mountInfo) {
  gInstance = std::make_unique<ProcessMetadata>(peakFiles, mountInfo);
}

void MetaDataCache::destroyInstance() {
  gInstance.reset();
}

TrackMetaData MetaDataCache::getMetaData(const juce::File& audioFile) {
  VELK_ASSERT(audioFile != juce::File());
  if (audioFile == juce::File())
    return TrackMetaData();
  std::lock_guard<std::mutex> guard(_lock);
  return _recordOf(audioFile);
}

QString MetaDataCache::getField(const juce::File& audioFile, int field) {
  VELK_ASSERT(field >= 0 && field < TrackMetaData::kFields);
  if (field < 0 || field >= TrackMetaData::kFields)
    return QString();
  return getMetaData(audioFile).fields[field];
}

void MetaDataCache::setField(const juce::File& audioFile, int field, const QString& text, bool writeToFile) {
  VELK_ASSERT(field >= 0 && field < TrackMetaData::kFields);
  if (field < 0 || field >= TrackMetaData::kFields)
    return;
  std::lock_guard<std::mutex> guard(_lock);
  const auto it = _cachedData.find(pathOf(audioFile));
  // Callers ask for the record first; without one there is nothing to change.
  VELK_ASSERT(it != _cachedData.end());
  if (it == _cachedData.end() || it->second.fields[field] == text)
    return;
  it->second.fields[field] = text;
  if (writeToFile)
    _peakFiles.rewriteHeader(audioFile, it->second.fields);
}

const TrackMetaData& MetaDataCache::_recordOf(const juce::File& audioFile) {
  const QString path = pathOf(audioFile);
  auto it = _cachedData.find(path);
  if (it == _cachedData.end())
    it = _cachedData.emplace(path, _build(audioFile)).first;
  return it->second;
}

TrackMetaData MetaDataCache::_build(const juce::File& audioFile) {
  const QString path = pathOf(audioFile);
  TrackMetaData record;
  record.fields[TrackMetaData::FileName] = path;
  // Audio CD tracks have no tags and no analysis file beside them.
  if (audioFile.getFileExtension() == ".cda") {
    record.fields[TrackMetaData::Artist] = QString::fromUtf8(audioFile.getFileNameWithoutExtension().toRawUTF8());
    return record;
  }
  const int32_t version = _peakFiles.readHeader(audioFile, record, false);
  if (version >= kCurrentHeader)
    return record;
  if (version > 0) {
    // An older header: the fields it lacks or held differently come from the tags.
    TrackMetaData tags;
    _reader.readMetaData(path, tags);
    if (version <= kNineStrings) {
      record.fields[TrackMetaData::Type] = tags.fields[TrackMetaData::Type];
      record.fields[TrackMetaData::Bitrate] = tags.fields[TrackMetaData::Bitrate];
    }
    record.fields[TrackMetaData::Year] = tags.fields[TrackMetaData::Year];
    record.fields[TrackMetaData::Label] = tags.fields[TrackMetaData::Label];
  } else {
    const bool result = _reader.readMetaData(path, record);
    VELK_ASSERT(result);
  }
  if (!_iPods.isOnIPod(path))
    _peakFiles.rewriteHeader(audioFile, record.fields);
  return record;
}
