#pragma once
// The watch of the "/iTunes/" root. It follows "/Engine/Locations/ITunesPath" (the folder of the
// user's iTunes library), finds the library file there ("iTunes Music Library.xml", else
// "iTunes Library.xml"), reads it with a new iTunesLibraryReader and watches it on disk, reading it
// again whenever it changes. A reading that produced playlists, or found the file corrupt, is
// announced as RootChanged for "/iTunes/", so that the browser rebuilds the branch.
//
// Threads: made, attached, told of changes and destroyed on the GUI thread, where the file watcher
// and the readers' finished notices run. The providers and their clones take the current reader on
// any thread (reader); each keeps its copy for the operation, so a reader replaced meanwhile lives
// until the last copy goes.

#include "app/library/DataProviderStateWatch.h"
#include "app/library/iTunesLibraryReader.h"
#include "common/state/Property.h"

#include <QSharedPointer>
#include <QString>
#include <mutex>

class QFileSystemWatcher;

class iTunesStateWatch : public DataProviderStateWatch, public Property::Observer {
  Q_OBJECT
public:
  iTunesStateWatch();
  /// Stops the current reader; a provider's copy may keep the stopped reader.
  ~iTunesStateWatch() override;

  /// Takes "/Engine/Browser/Busy" for the readers and follows "/Engine/Locations/ITunesPath" of
  /// stateMap (a value it already has starts the first reading); nothing for a null map.
  void attach(StateMap* stateMap) override;
  /// A new non-empty ITunesPath: the library file in that folder ('\' read as '/') is read.
  void stateChanged(Property* property) override;

  /// Reads the library file at path (empty: none found) unless that file is already read.
  void setITunesPath(const QString& path);
  /// Replaces the current reader (asked to stop) by a new one over the library path and starts it.
  void startReading();

  /// The library file being read and watched, with '/' separators; empty when none was found.
  const QString& libraryPath() const { return _libraryPath; }
  /// The current reader, null before the first reading; callable on any thread.
  QSharedPointer<iTunesLibraryReader> reader() const;

private slots:
  void fileChanged(const QString& path);
  /// The current reader has ended: announce what it read.
  void libraryReaded();

private:
  /// Watches the library path afresh (its file may have been replaced), or nothing when empty.
  void _watchLibraryFile();

  // GUI thread only.
  QString _libraryPath;
  QFileSystemWatcher* _fileWatcher;
  ilx::RefPtr<Property> _pathProperty;
  ilx::RefPtr<Property> _busyProperty;
  // Counts the readers started; a finished notice of an earlier one is stale.
  quint64 _readings = 0;

  // Written by the GUI thread, copied by any thread; under _readerLock, a standard lock whose
  // hand-over the thread sanitizer sees (it does not see into Qt's).
  mutable std::mutex _readerLock;
  QSharedPointer<iTunesLibraryReader> _reader;
};
