#pragma once
// The drive source of Linux: a watch of the mount table. The kernel marks /proc/self/mountinfo with
// an exceptional condition (POLLPRI) whenever a mount is added or removed; on each one the watcher
// reads the table again and reports the mount points of removable media that came and went. Those
// are the mount points below /media/, /run/media/ and /mnt/, where desktops and users mount sticks,
// cards and players. The table's path and the prefixes can be given (tests use their own).
//
// Threads: GUI thread (its notifier runs there).

#include "app/library/DriveEventSource.h"

#include <QFile>
#include <QStringList>

class QSocketNotifier;

class MountTableWatcher : public DriveEventSource {
  Q_OBJECT
public:
  /// "/media/", "/run/media/" and "/mnt/".
  static QStringList defaultRemovablePrefixes();
  /// The mount points of mountinfo text below one of the prefixes, once each, in table order.
  static QStringList removableMountPoints(const QByteArray& mountInfo, const QStringList& prefixes);

  explicit MountTableWatcher(const QString& tablePath = QString(),
                             const QStringList& removablePrefixes = defaultRemovablePrefixes(),
                             QObject* parent = nullptr);
  ~MountTableWatcher() override;

  /// Reads the table and arms the watch; false when the table cannot be read. Starting again only
  /// re-reads.
  bool start() override;
  /// Reads the table again and reports the removable mount points removed and added since the last
  /// reading, in table order. A table that cannot be read keeps the last set (warned once).
  void rescan();

private:
  bool _read(QStringList& points) const;

  QString _tablePath;
  QStringList _prefixes;
  QStringList _known;
  // Kept open for the kernel's notification; each reading opens the table anew.
  QFile _watched;
  QSocketNotifier* _notifier = nullptr;
  bool _started = false;
  bool _warnedUnreadable = false;
};
