#pragma once
// Lines of a mountinfo file as the kernel writes them, for tests that describe their own mounts.

#include <QByteArray>
#include <QString>

namespace TestSupport {

/// One mountinfo line mounting fsType at point, with the kernel's escapes of backslash and blank.
inline QByteArray mountLine(const QString& point, const QByteArray& fsType = "vfat") {
  QByteArray escaped = point.toUtf8();
  escaped.replace("\\", "\\134").replace(" ", "\\040");
  return "41 29 0:52 / " + escaped + " rw,relatime shared:1 - " + fsType + " /dev/sdb1 rw\n";
}

}  // namespace TestSupport
