/*
 * Turns successive readings of the mount table into plug and unplug signals by comparing each new
 * list of mount points with the last one kept. start takes the first list as the baseline; from
 * then on the notifier, or a direct call, leads to rescan, which does the comparing. Both get
 * their list through the same prefix filter, so other mounts never reach a signal.
 */
#include "app/library/MountTableWatcher.h"

#include "app/library/DeviceMonitor.h"
#include "platform/mounts/MountTable.h"

#include <QDebug>
#include <QSocketNotifier>

QStringList MountTableWatcher::defaultRemovablePrefixes() {
  // The closing slash keeps out /media itself and neighbours such as /media2.
  return {QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};
}

QStringList MountTableWatcher::removableMountPoints(const QByteArray& mountInfo, const QStringList& prefixes) {
  QStringList points;
  for (const QString& point : Velk::mountPoints(mountInfo)) {
    // A path can be listed twice, as when one mount is stacked on another.
    if (points.contains(point))
      continue;
    for (const QString& prefix : prefixes)
      if (point.startsWith(prefix)) {
        points.append(point);
        break;
      }
  }
  return points;
}

MountTableWatcher::MountTableWatcher(const QString& tablePath, const QStringList& removablePrefixes, QObject* parent)
    : DriveEventSource(parent),
      _tablePath(tablePath.isEmpty() ? Velk::processMountInfoPath() : tablePath),
      _prefixes(removablePrefixes),
      _watched(_tablePath) {}

MountTableWatcher::~MountTableWatcher() = default;

bool MountTableWatcher::start() {
  if (_started) {
    rescan();
    return true;
  }
  // Filled without signals: drives mounted before the start are not reported as plugged.
  if (!_read(_known))
    return false;
  // A mount table marks a change as an exceptional condition; a plain file never does, so a table
  // the tests write is read again through rescan.
  if (_watched.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    _notifier = new QSocketNotifier(_watched.handle(), QSocketNotifier::Exception, this);
    connect(_notifier, &QSocketNotifier::activated, this, &MountTableWatcher::rescan);
  }
  _started = true;
  return true;
}

void MountTableWatcher::rescan() {
  QStringList now;
  if (!_read(now)) {
    if (!_warnedUnreadable)
      qWarning().noquote() << "Device monitor: the mount table" << _tablePath
                           << "cannot be read; the drives last seen are kept";
    _warnedUnreadable = true;
    return;
  }
  _warnedUnreadable = false;
  // The new set is stored before the signals go out, so a slot that calls rescan does not report
  // the same change twice.
  const QStringList before = _known;
  _known = now;
  for (const QString& point : before)
    if (!now.contains(point))
      emit driveChanged(DeviceMonitor::Unplugged, point);
  for (const QString& point : now)
    if (!before.contains(point))
      emit driveChanged(DeviceMonitor::Plugged, point);
}

bool MountTableWatcher::_read(QStringList& points) const {
  QByteArray text;
  if (!Velk::readMountInfo(_tablePath, text))
    return false;
  points = removableMountPoints(text, _prefixes);
  return true;
}
