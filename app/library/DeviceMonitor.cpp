#include "app/library/DeviceMonitor.h"

#include "app/library/MountTableWatcher.h"

#include <QDebug>
#include <QMetaType>

namespace {
// The panel's monitor; made, used and cleared on the GUI thread only.
DeviceMonitor* theInstance = nullptr;
}  // namespace

DeviceMonitor* DeviceMonitor::instance() {
  if (!theInstance)
    theInstance = new DeviceMonitor();
  return theInstance;
}

void DeviceMonitor::registerStatusType() {
  qRegisterMetaType<DeviceMonitor::eStatus>("DeviceMonitor::eStatus");
}

DeviceMonitor::DeviceMonitor(DriveEventSource* source, Clock clock)
    : _source(source ? source : new MountTableWatcher()),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
  registerStatusType();
  _source->setParent(this);
  connect(_source, &DriveEventSource::driveChanged, this, &DeviceMonitor::_driveChanged);
}

DeviceMonitor::~DeviceMonitor() {
  if (theInstance == this)
    theInstance = nullptr;
}

bool DeviceMonitor::registerForDevices(quintptr) {
  // The second that a drive event must keep from the previous one counts from here at the latest.
  if (_lastVolumeEvent.isNull())
    _lastVolumeEvent = _clock();
  if (!_source->start()) {
    qDebug() << "Device monitor NOT registered";
    return false;
  }
  qDebug() << "Device monitor registered";
  return true;
}

void DeviceMonitor::_driveChanged(int status, const QString& mountPoint) {
  if (status == Plugged)
    qDebug().noquote() << "Drive plugged:" << mountPoint;
  else
    qDebug().noquote().nospace() << "Drive unplugged: " << mountPoint;
  // Either direction: a clock set back counts as far away, not as a burst.
  const QDateTime now = _clock();
  if (qAbs(_lastVolumeEvent.msecsTo(now)) > 1000)
    _announce(status, mountPoint);
  _lastVolumeEvent = now;
}

void DeviceMonitor::_announce(int status, const QString& mountPoint) {
  if (mountPoint.isEmpty())
    return;
  qDebug().noquote() << "mount point" << mountPoint;
  emit deviceStatusChanged(status, mountPoint);
}
