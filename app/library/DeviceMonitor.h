#pragma once
// Tells the music browser when a drive is plugged in or removed, so that the file-system and iPod
// roots can refresh themselves. One monitor serves the panel (instance). It hears of drives from
// its DriveEventSource (on Linux the mount table) and announces each with deviceStatusChanged,
// except a drive event that follows the previous one within a second: a device that brings several
// volumes, or one that flickers, is announced once.
//
// Threads: GUI thread; the signal is emitted there.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

class DriveEventSource;

class DeviceMonitor : public QObject {
  Q_OBJECT
public:
  /// The status of drive announcements (1, 2) and of the providers' data updates (3, 4).
  enum eStatus {
    /// A drive was plugged in.
    Plugged = 1,
    /// A drive was removed.
    Unplugged = 2,
    /// A provider's root moved to another place.
    RootChanged = 3,
    /// A folder was found to have subfolders.
    ItemChanged = 4
  };
  Q_ENUM(eStatus)

  /// The time of a drive event; the system clock unless a test gives its own.
  using Clock = std::function<QDateTime()>;

  /// The panel's monitor, made on first use over the mount table; it lives until the program ends.
  static DeviceMonitor* instance();
  /// Registers eStatus with Qt's meta types as "DeviceMonitor::eStatus", for queued signals.
  static void registerStatusType();

  /// A monitor over source (taken over; the mount table when null) and clock.
  explicit DeviceMonitor(DriveEventSource* source = nullptr, Clock clock = Clock());
  ~DeviceMonitor() override;

  /// Starts listening for drives. The window handle, which other systems send their notices to,
  /// is not needed here. True when the source started ("Device monitor registered").
  bool registerForDevices(quintptr windowHandle);

signals:
  /// status 1 (Plugged) or 2 (Unplugged), with the drive's mount directory.
  void deviceStatusChanged(int status, const QString& mountPoint);

private:
  void _driveChanged(int status, const QString& mountPoint);
  void _announce(int status, const QString& mountPoint);

  DriveEventSource* _source;
  Clock _clock;
  QDateTime _lastVolumeEvent;
};
