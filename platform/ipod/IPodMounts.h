#pragma once
// Finding attached iPods: an iPod is a mounted file system whose root holds the iPod's music
// database, "iPod_Control/iTunes/iTunesDB". The mount points come from platform/mounts.

#include <QString>

namespace Velk {

/// The database file below an iPod's root.
inline QString iPodDatabaseFile(const QString& root) {
  return root + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
}

/// Whether the mount point holds an iPod database file.
bool holdsIPodDatabase(const QString& mountPoint);

}  // namespace Velk
