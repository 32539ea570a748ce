#pragma once
// The engine's iPods: found once, when it is made (an iPod attached later is seen at the next
// start; one detached stays listed and its lookups find nothing), and asked for the track of a
// file. A file's root is the longest mount point its path lies below; the file is on an iPod when
// that mount point is one. The path below the root compares without regard to case, as iPods keep
// their music on a file system that ignores case.
//
// One engine-wide instance, made at engine start-up. Threads: the metadata cache calls it under
// its lock; nothing else does, so it takes none.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sources/metadata/IPodRecords.h"

class IPod;

class IPodDatabase {
public:
  /// Finds the iPods among the mount points of mountInfo (the text of /proc/self/mountinfo).
  explicit IPodDatabase(const QByteArray& mountInfo);
  ~IPodDatabase();

  /// Whether the file at the full path lies on a found iPod.
  bool isOnIPod(const QString& path) const;
  /// The file's track in its iPod's database (read at the first lookup), or none.
  std::optional<IPodTrack> findTrack(const QString& path);

  const std::vector<std::unique_ptr<IPod>>& iPods() const { return _iPods; }

private:
  IPod* _iPodOf(const QString& path) const;

  QStringList _mountPoints;
  std::vector<std::unique_ptr<IPod>> _iPods;
};
