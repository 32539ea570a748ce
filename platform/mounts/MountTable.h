#pragma once
// The kernel's mount table. Mount points stand for the drives of the machine; the text comes from
// mountinfo files (/proc/self/mountinfo), which callers may also hand in (tests describe their own
// mounts that way).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Velk {

/// The mount table of this process.
inline QString processMountInfoPath() {
  return QStringLiteral("/proc/self/mountinfo");
}

/// The mount points of mountinfo text (the fifth field of each line, with the kernel's octal
/// escapes of blanks and backslashes decoded), in the order listed. Lines too short are skipped.
QStringList mountPoints(const QByteArray& mountInfo);

/// Reads a mountinfo file whole into text; false when it cannot be opened or read.
bool readMountInfo(const QString& path, QByteArray& text);

/// The text of /proc/self/mountinfo (empty when it cannot be read).
QByteArray processMountInfo();

}  // namespace Velk
