#pragma once
// One unit of work on the song database: it holds the controller's mutex and one open transaction
// from construction to destruction. What is not committed when it is destroyed is rolled back, so
// a unit is atomic and exclusive. Statements are prepared on first use and kept for the engine's
// life; every outside value (paths, names, tags, roots) is bound, never written into a statement.
//
// Threads: an engine is made, used and destroyed by one thread. Its statements are deleted before
// it lets the mutex go, as the connection has no lock of its own.

#include "app/library/Folder.h"
#include "app/library/Song.h"

#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>

class DatabaseController;

class DatabaseEngine {
public:
  virtual ~DatabaseEngine();
  DatabaseEngine(const DatabaseEngine&) = delete;
  DatabaseEngine& operator=(const DatabaseEngine&) = delete;

  /// Commits the transaction; on failure it is logged and rolled back, and the answer is false.
  /// Either way the unit is finished: later operations run outside a transaction.
  bool commit();

  // ---- Songs ------------------------------------------------------------------------------------

  /// Inserts the song's row (fields, path, timestamp now); false when the path is stored already.
  bool insertSong(const SongPtr& song);
  /// Rewrites the fields of the row with the song's path and renews its timestamp.
  bool updateSong(const SongPtr& song);
  /// The stored song at path, rebuilt under providerRoot; null when none.
  SongPtr songByPath(const QString& providerRoot, const QString& path);
  /// The id of the stored song at path; -1 when none.
  int songIdByPath(const QString& path);
  /// Renews the timestamps of the songs, in order; false at the first failure.
  bool touchSongs(const QVector<SongPtr>& songs);
  void insertSongs(const QVector<SongPtr>& songs);
  void updateSongs(const QVector<SongPtr>& songs);
  /// Replaces each stored song by its stored record and inserts the others.
  void resolveSongs(QVector<SongPtr>& songs);
  /// The stored id of each song, in order, storing the songs whose path is not stored yet; -1 for
  /// a song that could not be stored.
  QVector<int> storeSongs(const QVector<SongPtr>& songs);
  /// Deletes the songs no folder holds whose timestamp is more than two days old.
  bool cleanUpSongs();
  /// The same sweep over the given songs only, those an edit has just taken out of a folder: a
  /// lookup per song instead of a pass over the whole library, so that taking one song out of a
  /// crate does not cost a scan of every song. Songs left without a folder earlier go at the next
  /// whole sweep (removing a folder or a provider's songs).
  bool cleanUpSongs(const QVector<SongPtr>& songs);

  // ---- Songs of a folder ------------------------------------------------------------------------

  /// Appends at most count songs of folder, in position order, after start (from the first
  /// without); false for a null folder or a failed statement.
  bool readSongs(const FolderPtr& folder, const SongPtr& start, int count, QVector<SongPtr>& songs);
  bool readAllSongs(const FolderPtr& folder, QVector<SongPtr>& songs);
  /// -1 for a null folder or a failure.
  int songCount(const FolderPtr& folder);
  /// The highest position in folder, 0 when empty, -1 on failure. Positions are 64-bit: a damaged
  /// file may hold any value SQLite can.
  qint64 maxPosition(const FolderPtr& folder);
  /// -1 when the folder does not hold the song.
  qint64 songPosition(int idFolder, int idSong);

  // ---- Folders ----------------------------------------------------------------------------------

  /// False when the path is stored already.
  bool insertFolder(const QString& path, int idParent);
  FolderPtr folderById(int idFolder);
  FolderPtr folderByPath(const QString& path);
  /// Appends the folders whose parent is idParent, ordered by path.
  bool readSubfolders(int idParent, QVector<FolderPtr>& folders);
  /// Appends every folder below idFolder, each followed by the folders below it, siblings ordered by
  /// path as readSubfolders gives them; read in one statement, however many folders there are. The
  /// folder idLeftOut is left out with everything below it.
  bool readFolderTree(int idFolder, QVector<FolderPtr>& folders, qint64 idLeftOut = -1);
  /// Appends the folders that hold song under its own root.
  bool foldersOfSong(const SongPtr& song, QVector<FolderPtr>& folders);
  /// Gives the folder the new path and every folder below it the new prefix, in one statement.
  /// False when the new path names another parent than the old one, or collides with a stored
  /// path.
  bool updateFolderPath(int idFolder, const QString& path);
  /// False while the folder still holds songs.
  bool deleteFolder(int idFolder);

  // ---- Relations --------------------------------------------------------------------------------

  /// Puts the stored song with the song's path into the folder at position; true and nothing done
  /// when the path is not stored, false when the folder holds the song already.
  bool addSongToFolder(int idFolder, const SongPtr& song, qint64 position);
  /// Appends the songs after the folder's highest position.
  void appendSongs(const FolderPtr& folder, const QVector<SongPtr>& songs);
  /// As appendSongs, for songs whose stored ids storeSongs gave: no song is looked up again. A song
  /// with id -1 is left out, its position unused, as appendSongs leaves out a song not stored.
  void appendStoredSongs(const FolderPtr& folder, const QVector<SongPtr>& songs, const QVector<int>& ids);
  bool removeSongFromFolder(int idFolder, int idSong, const QString& providerRoot);
  bool removeProviderSongsFromFolder(int idFolder, const QString& providerRoot);
  bool clearFolder(int idFolder);
  /// Removes the folder's songs, and those of the root's that no other child of the root holds.
  bool removeFolderSongs(int idRoot, int idFolder);
  /// Removes the songs from the folder, and from the root those that no other child of the root
  /// holds; a few statements for the whole batch.
  bool removeSongsFromFolderAndRoot(int idRoot, int idFolder, const QVector<SongPtr>& songs);
  /// Removes the songs from the root and from every folder whose parent is the root.
  bool removeSongsFromRoot(int idRoot, const QVector<SongPtr>& songs);
  /// Every folder that held the old song holds the new one.
  bool replaceSong(int idOld, int idNew);
  /// Moves the song at position from to position to, shifting the songs between by one.
  bool moveSongPosition(int idFolder, qint64 from, qint64 to);

  /// The fifteen field column names, in field order.
  static QStringList columnNames();

protected:
  /// Takes the controller's mutex (blocking) and begins the transaction.
  explicit DatabaseEngine(DatabaseController& controller);
  /// The connection, for statements of a unit of work of its own (tests).
  QSqlDatabase& connection() { return _database; }

private:
  friend class DatabaseController;

  enum Slot {
    InsertSong,
    UpdateSong,
    SongByPath,
    SongIdByPath,
    CleanUpSongs,
    CleanUpSong,
    ReadSongs,
    StartRelation,
    SongCount,
    MaxPosition,
    SongPosition,
    InsertFolder,
    FolderById,
    FolderByPath,
    ReadSubfolders,
    ReadAllFolders,
    FoldersOfSong,
    UpdateFolderPath,
    DeleteFolder,
    AddSongToFolder,
    AddSongIdToFolder,
    RemoveSongFromFolder,
    ClearFolder,
    RemoveFolderSongs,
    MoveSongDown,
    MoveSongUp,
    SlotCount
  };

  /// The slot's statement, prepared from text on first use; null when preparation failed (logged).
  QSqlQuery* _prepared(Slot slot, const QString& text);
  /// Executes; logs any failure but a constraint violation.
  static bool _exec(QSqlQuery& query);
  static void _bindSongFields(QSqlQuery& query, const Song& song);
  static FolderPtr _folderFromRow(const QSqlQuery& query);
  static QString _folderSelectSql(const QString& condition);
  /// The statement removing relations from a folder and the root: all the folder's, or with a
  /// table of song ids those songs' of one provider root (":provider").
  static QString _removeRelationsSql(const QString& songsTable);
  FolderPtr _firstFolder(QSqlQuery* query);
  /// Executes and answers the column of the first row; -1 without a row or on failure.
  static qint64 _firstNumber(QSqlQuery& query, const QString& column);
  /// The first position appended to the folder after its highest, the folder renumbered 1, 2, ...
  /// first when count more would pass the largest position; -1 on failure.
  qint64 _appendStart(const FolderPtr& folder, int count);
  static void _bindRootAndFolder(QSqlQuery& query, int idRoot, int idFolder);
  /// The place in folder's order of the song after the relation at position; -1 on failure.
  qint64 _placeAfter(const FolderPtr& folder, qint64 position, qint64 relation);
  /// A new temporary table holding the ids; empty on failure.
  QString _createTempTable(const QVector<int>& ids);
  void _dropTempTable(const QString& table);
  void _deleteStatements();

  DatabaseController& _controller;
  QSqlDatabase& _database;
  // Set once commit ran: the destructor then rolls nothing back.
  bool _finished = false;
  std::array<std::unique_ptr<QSqlQuery>, SlotCount> _statements;
};

using DatabaseEnginePtr = QSharedPointer<DatabaseEngine>;
