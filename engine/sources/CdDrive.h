#pragma once
// Whether a file lies on a CD-ROM drive: the mount that holds it (the longest mount point of
// /proc/self/mountinfo that contains the path) is an iso9660 or udf file system, or is mounted from
// /dev/sr*. Audio CD tracks are told apart by the CD reader cache.

#include <QByteArray>
#include <QString>

namespace Velk {

/// The test on a given mountinfo text.
bool isOnCdDrive(const QByteArray& mountInfo, const QString& path);
/// The test on this process's mounts.
bool isOnCdDrive(const QString& path);

}  // namespace Velk
