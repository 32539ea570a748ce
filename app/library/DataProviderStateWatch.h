#pragma once
// Tells the browser that the source of a data provider changed: a drive or iPod came or went, a
// root now stands for another place, or a folder turned out to have subfolders. Providers whose
// source can change have one; the tree model listens to dataUpdated.
//
// Threads: made on the GUI thread; a watch may emit dataUpdated from a pool thread (the search for
// subfolders), which Qt's automatic connections queue to the receiver's thread.

#include "app/library/DeviceMonitor.h"

#include <QObject>
#include <QString>

class StateMap;

class DataProviderStateWatch : public QObject {
  Q_OBJECT
public:
  explicit DataProviderStateWatch(QObject* parent = nullptr);
  ~DataProviderStateWatch() override;

  /// Starts observing the state properties the watch depends on; the base observes none.
  virtual void attach(StateMap* stateMap);

signals:
  /// status is DeviceMonitor::RootChanged with the root prefix and its new place, or ItemChanged
  /// with the browser path of a folder that has subfolders (Plugged and Unplugged for drives).
  void dataUpdated(DeviceMonitor::eStatus status, const QString& path);
};
