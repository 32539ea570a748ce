#pragma once
// Where the drive monitor hears of drives coming and going. On Linux a drive is a mount point; the
// default source is MountTableWatcher.
//
// Threads: made and run on the GUI thread; driveChanged is emitted there.

#include <QObject>
#include <QString>

class DriveEventSource : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  ~DriveEventSource() override = default;

  /// Starts watching; false when the drives cannot be watched. Starting again only re-reads.
  virtual bool start() = 0;

signals:
  /// A drive was mounted (DeviceMonitor::Plugged) or unmounted (DeviceMonitor::Unplugged) at
  /// mountPoint, a mount directory such as "/media/u/STICK".
  void driveChanged(int status, const QString& mountPoint);
};
