#pragma once
// The engine's metadata cache, as the start-up makes it, for the life of a test's scope.

#include <QByteArray>

#include "common/analysis/PeakFileManager.h"
#include "engine/sources/metadata/MetaDataCache.h"

struct MetadataCache {
  MetadataCache() {
    PeakFileManager::createInstance();
    MetaDataCache::createInstance(*PeakFileManager::instance(), QByteArray());
  }
  ~MetadataCache() {
    MetaDataCache::destroyInstance();
    PeakFileManager::destroyInstance();
  }
};
