#pragma once
// Finding attached iPods: an iPod is a mounted file system whose root holds the iPod's music
// database, "iPod_Control/iTunes/iTunesDB". The mount list comes from the kernel's mountinfo text,
// which callers may hand in (tests describe their own mounts that way).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Velk {

/// The database file below an iPod's root.
inline QString iPodDatabaseFile(const QString& root) {
  return root + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
}

/// The mount points of mountinfo text (the fifth field of each line, with the kernel's octal
/// escapes of blanks and backslashes decoded), in the order listed. Lines too short are skipped.
QStringList mountPoints(const QByteArray& mountInfo);

/// The text of /proc/self/mountinfo (empty when it cannot be read).
QByteArray processMountInfo();

/// Whether the mount point holds an iPod database file.
bool holdsIPodDatabase(const QString& mountPoint);

}  // namespace Velk
