/*
 * Picks the iPods out of the mount points and routes a file path to the one holding it. Mount
 * points that are no iPod are kept too, because the longest match decides: a disk mounted below an
 * iPod claims its own files.
 */
#include "engine/sources/metadata/IPodDatabase.h"

#include "engine/sources/metadata/IPod.h"
#include "platform/ipod/IPodMounts.h"
#include "platform/mounts/MountTable.h"

IPodDatabase::IPodDatabase(const QByteArray& mountInfo) {
  for (const QString& point : Velk::mountPoints(mountInfo)) {
    if (_mountPoints.contains(point))
      continue;
    _mountPoints.append(point);
    if (Velk::holdsIPodDatabase(point))
      _iPods.push_back(std::make_unique<IPod>(point));
  }
}

// Defined here, where IPod is a complete type, as destroying the unique_ptrs requires.
IPodDatabase::~IPodDatabase() = default;

IPod* IPodDatabase::_iPodOf(const QString& path) const {
  if (_iPods.empty())
    return nullptr;
  QString root;
  for (const QString& point : _mountPoints) {
    // The added slash keeps /media/ipod2/a.mp3 from matching /media/ipod.
    const bool below = point == QLatin1String("/") ? path.startsWith(QLatin1Char('/'))
                                                   : path == point || path.startsWith(point + QLatin1Char('/'));
    if (below && point.size() > root.size())
      root = point;
  }
  for (const auto& iPod : _iPods)
    if (!root.isEmpty() && iPod->root() == root)
      return iPod.get();
  return nullptr;
}

bool IPodDatabase::isOnIPod(const QString& path) const {
  return _iPodOf(path) != nullptr;
}

std::optional<IPodTrack> IPodDatabase::findTrack(const QString& path) {
  IPod* iPod = _iPodOf(path);
  if (!iPod)
    return std::nullopt;
  const IPodTrack* track = iPod->findTrack(path);
  // Returns a copy, which stays valid when the iPod reads its database again.
  return track ? std::optional<IPodTrack>(*track) : std::nullopt;
}
