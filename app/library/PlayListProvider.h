#pragma once
// The browser root "/PlayLists/": playlists are database folders directly under the root, their
// songs the folders' relations in stored order. Each playlist also has an M3U file in the user's
// playlist folder ("/Engine/Locations/PlaylistPath"), rewritten whenever songs are added and
// renamed with the playlist; removals leave the files alone, the database stays the reference.
// The browser's own provider (the one built with a Qt parent) makes a fresh session playlist named
// after the day at every start; songs added while the root is current go there.
//
// Threads: the browser's provider and its location observer run on the GUI thread; clones run
// the editing calls on pool threads, each with its own copy of the playlist folder and of the
// session playlist pointer, and never observe the location.

#include "app/library/SqlDataProvider.h"
#include "common/state/Property.h"
#include "common/state/StateMap.h"

#include <QDate>
#include <functional>

class PlayListProvider : public SqlDataProvider, public Property::Observer {
  Q_OBJECT
public:
  /// Today's date, for the session playlist's name.
  using DateSource = std::function<QDate()>;

  /// Stores the root when the database lacks it, names it and enters it; with a Qt parent it also
  /// makes the session playlist.
  PlayListProvider(StateMap* stateMap, DatabaseController* database, QObject* parent = nullptr,
                   DateSource today = &QDate::currentDate);
  ~PlayListProvider() override;

  QString rootPath() const override;
  /// Over the same database, at the same folder, with this provider's session playlist and
  /// playlist folder; no Qt parent, so it makes no session playlist.
  IDataProvider* clone() const override;
  DataProviderStateWatch* stateWatch() const override { return nullptr; }
  /// As the base, and with a Qt parent the session playlist is made in the new library.
  bool reopenRoot() override;

  /// Follows "/Engine/Locations/PlaylistPath" of stateMap (its current value at once).
  void attach(StateMap* stateMap);
  void detach(StateMap* stateMap);

  void stateChanged(Property* property) override;

  /// Writes the playlist's M3U file, as UTF-8, replacing the old one only once the new one is
  /// complete; nothing (a debug line) while the playlist folder is unknown.
  void exportPlaylist(const QString& name, const QVector<SongPtr>& songs);
  /// The M3U text of the songs.
  static QByteArray m3uText(const QVector<SongPtr>& songs);

  FolderPtr sessionPlaylist() const { return _sessionPlaylist; }
  void setSessionPlaylist(const FolderPtr& folder) { _sessionPlaylist = folder; }
  /// With '/' separators and a trailing '/'; empty until the location arrives.
  const QString& playlistFolder() const { return _playlistFolder; }

  /// Every playlist lies directly under the root: only the last component of path counts.
  FolderPtr addFolder(const QString& path) override;
  FolderPtr uniqueFolderName(const QString& path) override;
  /// The session playlist is never removed; the M3U files stay on disk.
  bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
  /// The M3U file follows only a rename the database took.
  bool renameFolder(const FolderPtr& folder, const QString& path) override;
  /// Appends to the current playlist (the session playlist with the root current) and rewrites
  /// its file.
  void addSongs(const QVector<SongPtr>& songs) override;
  /// Takes the songs out of the current playlist; its file is left as it was.
  bool removeSongs(const QVector<SongPtr>& songs) override;
  /// The stored song; null when the target holds it already, when there is no target, or when
  /// storing failed.
  SongPtr addSong(const QString& location) override;

private:
  /// The playlist songs are added to.
  FolderPtr _target() const;
  /// Runs create with the root current, on rootPath() + the last component of path, and returns
  /// to the folder that was current.
  FolderPtr _createUnderRoot(const QString& path, const std::function<FolderPtr(const QString&)>& create);
  /// Rewrites the playlist's file from its stored songs.
  void _exportStored(const FolderPtr& playlist);
  void _chooseSessionPlaylist();

  ilx::RefPtr<StateMap> _stateMap;
  // Written and read on the thread that uses this provider (the GUI thread for the browser's own,
  // whose observer the property calls there).
  ilx::RefPtr<Property> _playlistPathProperty;
  FolderPtr _sessionPlaylist;
  QString _playlistFolder;
  DateSource _today;
};
