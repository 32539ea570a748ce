/*
 * Tells whether a mount point holds the database file, links followed.
 */
#include "platform/ipod/IPodMounts.h"

#include <QFileInfo>

namespace Velk {

bool holdsIPodDatabase(const QString& mountPoint) {
  return QFileInfo(iPodDatabaseFile(mountPoint)).isFile();
}

}  // namespace Velk
