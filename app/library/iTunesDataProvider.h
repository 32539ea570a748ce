#pragma once
// The browser root "/iTunes/": the playlists of the user's iTunes library as folders directly below
// the root, and the file tracks of a playlist as songs, each matched with the song database (a
// stored song comes back with its fields, a new one is stored). The provider reads nothing itself:
// every operation asks the watch for its current reader, so it always shows the newest reading. A
// corrupt library shows a single marker folder, "iTunes library corrupt".
//
// Threads: one provider is used by one thread at a time (the GUI thread, or a worker on its own
// clone). Each operation holds its own copy of the reader, so the watch may replace the reader
// meanwhile.

#include "app/library/IDataProvider.h"

#include <QSharedPointer>

class DatabaseController;
class iTunesStateWatch;

class iTunesDataProvider : public IDataProvider {
  Q_OBJECT
public:
  /// database may be null (nothing is matched then).
  iTunesDataProvider(const QSharedPointer<iTunesStateWatch>& watch, DatabaseController* database,
                     QObject* parent = nullptr);
  ~iTunesDataProvider() override;

  QString rootPath() const override;
  /// Over the same watch and database, standing at the same folder.
  IDataProvider* clone() const override;
  DataProviderStateWatch* stateWatch() const override;
  /// At the root the playlists, in file order; nothing in a playlist; the marker folder alone when
  /// the library is corrupt. False without a reader or a current folder.
  bool readSubfolders(QVector<FolderPtr>& folders) override;
  FolderPtr currentFolder() const override;
  /// A folder without a path: playlists are not looked up by path.
  FolderPtr findFolder(const QString& path) override;
  /// Any folder, a null one too.
  bool cd(const FolderPtr& folder) override;
  /// "/iTunes/", named "iTunes"; made on the first call, with children when the reader of that
  /// moment found playlists or a corrupt file.
  FolderPtr rootFolder() const override;
  /// In a playlist: at most count songs (0 or less: all) following after (from the first when null;
  /// nothing when the playlist holds no such file track). True with nothing at the root or for a
  /// corrupt library; false without a reader, without a current folder, or for a playlist the
  /// library does not hold.
  bool readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) override;
  bool readAllSongs(QVector<SongPtr>& songs) override;

private:
  FolderPtr _currentFolder;
  QSharedPointer<iTunesStateWatch> _watch;
  DatabaseController* _database;
  mutable FolderPtr _root;
};
