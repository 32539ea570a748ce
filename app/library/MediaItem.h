#pragma once
// One row of the music browser: the tree of roots and folders holds folder rows, the song list
// holds song rows. A row holds a folder or a song, its display columns, its parent row, the child
// rows it owns and the data provider that produced it.
//
// Threads: rows are made, changed and destroyed on the GUI thread only. The folder and song they
// hold are shared with the job queue and the worker pools (see Folder and Song).

#include "app/library/Folder.h"
#include "app/library/Song.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVector>

class IDataProvider;

class MediaItem : public QObject {
public:
  /// The columns of a song row, with the song list's titles.
  enum Column {
    ArtistColumn = 0,     // "ARTIST"
    TitleColumn = 1,      // "SONG"
    AlbumColumn = 2,      // "ALBUM"
    TrackColumn = 3,      // "TRACK #"
    BpmColumn = 4,        // "BPM"
    KeyColumn = 5,        // "KEY"
    GenreColumn = 6,      // "GENRE"
    LengthColumn = 7,     // "LENGTH"
    Custom1Column = 8,    // "COMMENT"
    Custom2Column = 9,    // "COMMENT 1"
    Custom3Column = 10,   // "COMMENT 2"
    TypeColumn = 11,      // "TYPE"
    BitrateColumn = 12,   // "BITRATE"
    YearColumn = 13,      // "YEAR"
    LabelColumn = 14,     // "LABEL"
    FileNameColumn = 15,  // "FILENAME": display only
    SongColumnCount = 16
  };

  /// A row of a folder or a song (the other null). It takes the parent's provider when provider is
  /// null. It does not add itself to the parent: the caller hands it to the parent's appendChild.
  MediaItem(const FolderPtr& folder, const SongPtr& song, IDataProvider* provider, MediaItem* parent);
  /// Destroys the child rows.
  ~MediaItem() override;

  FolderPtr folder() const { return _folder; }
  SongPtr song() const { return _song; }
  /// The folder's path, or the song's location; "" for neither.
  QString path() const;
  /// The folder's name, or the song's file name (its location after the last '/'); "" for neither.
  QString name() const;
  /// The theme's folder icon for a file-system folder, its drive icon for a drive; null otherwise.
  QIcon icon() const;

  // ---- Children ---------------------------------------------------------------------------------

  int childCount() const { return _children.size(); }
  /// The child at row, or null when there is none.
  MediaItem* child(int row) const;
  /// This row's index among its parent's children; 0 without a parent.
  int row() const;
  /// Takes child over in every case. A child whose folder path, or whose song location, equals
  /// that of an existing child (exactly, letter case included) is destroyed: false. Otherwise it
  /// is appended, a folder row is marked as having children, and the answer is true.
  bool appendChild(MediaItem* child);
  /// Takes count rows from first out of the list without destroying them (the caller owns them
  /// then); false, taking nothing, when the range is not within the children or count is negative.
  bool removeChildren(int first, int count);
  /// For a folder row, whether its folder has children; false otherwise.
  bool hasChildren() const;
  /// Sets the folder's flag; only for folder rows.
  void setHasChildren(bool has);

  // ---- Columns ----------------------------------------------------------------------------------

  /// The value of column, or an invalid variant out of range.
  QVariant data(int column) const;
  /// The same value without a copy, for a pass over many rows; valid until the row changes.
  const QVariant& cell(int column) const;
  int columnCount() const { return _columns.size(); }
  /// Builds the columns: a folder row has its name, a song row the sixteen song columns.
  void updateColumns();
  /// An edited value: it replaces the column's value and, for song columns 0..14, the song's field.
  /// Columns out of range are ignored.
  void setColumnData(int column, const QVariant& value);

  // ---- Flags, parent and provider (read and written by the models and workers) -----------------

  /// The subfolders have been read, or there is nothing to read.
  bool fetched() const { return _fetched; }
  void setFetched(bool on) { _fetched = on; }
  /// The song's tags are known.
  bool metadataValid() const { return _metadataValid; }
  void setMetadataValid(bool on) { _metadataValid = on; }
  /// The song has been loaded onto a deck.
  bool played() const { return _played; }
  void setPlayed(bool on) { _played = on; }
  /// The song's analysis file exists.
  bool analysed() const { return _analysed; }
  void setAnalysed(bool on) { _analysed = on; }
  /// A worker is reading the subfolders.
  bool fetching() const { return _fetching; }
  void setFetching(bool on) { _fetching = on; }

  MediaItem* parentItem() const { return _parent; }
  void setParentItem(MediaItem* parent) { _parent = parent; }
  IDataProvider* provider() const { return _provider; }
  void setProvider(IDataProvider* provider) { _provider = provider; }

private:
  bool _isFolderRow() const { return _folder && !_song; }
  /// The index keys of a row: its folder path and its song location, each when set.
  static QString _folderKey(const MediaItem& item);
  static QString _songKey(const MediaItem& item);
  void _rebuildIndexIfStale();

  FolderPtr _folder;
  SongPtr _song;
  bool _fetched : 1;
  bool _metadataValid : 1;
  bool _played : 1;
  bool _analysed : 1;
  bool _fetching : 1;
  QVector<QVariant> _columns;
  MediaItem* _parent;
  QList<MediaItem*> _children;
  IDataProvider* _provider;
  // How many children have each folder path and each song location, so that appendChild answers
  // without searching the whole list; made again when a record's path changed since (PathEdits).
  QHash<QString, int> _folderPaths;
  QHash<QString, int> _songLocations;
  quint64 _indexedAtEdit = 0;
};
