#pragma once
// One track as the music browser knows it: the browser root that listed it, its file path below
// that root, its row in the song database, its fifteen text fields of metainfo (numbers included,
// all held as text) and how far that metainfo has been read. Every part of the browser passes songs
// around as SongPtr; a null SongPtr means "no song".
//
// Threads: a song has no lock of its own. Songs are made on worker threads (database reads, folder
// scans) and travel to the GUI thread through queued signals; the shared pointer's count is atomic,
// the fields are not, so one thread at a time writes a song, and the thread that hands a song over
// stops writing it. Once a song is shared (a row of the song list, a job's report), only the GUI
// thread changes it; jobs that need other fields work on copies. The song list's filter jobs read
// its rows' songs on pool threads: they hold the read side of sharedFieldsLock while they read, and
// a GUI-thread change of a song that a row may show holds its write side.

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>
#include <shared_mutex>

class Song {
public:
  /// How far the text fields have been read (metainfoState).
  enum MetainfoState {
    NothingRead = 0,
    /// Loaded from the database, and at least one field was not empty.
    ReadFromDatabase = 1,
    /// Filled from the song's source: the file's tags, an iTunes track or an iPod track.
    ReadFromSource = 2
  };

  /// A song of that root at that path (see setSource).
  Song(const QString& providerRoot, const QString& path);
  /// A song at that browser location (see setLocation).
  explicit Song(const QString& location);
  virtual ~Song();
  Song(const Song&) = default;
  Song& operator=(const Song&) = default;

  /// Guards the fields of shared songs between the GUI thread, their only writer, and the jobs that
  /// read them elsewhere (see above). The GUI thread's own reads take no lock. A standard lock, whose
  /// ordering the thread sanitizer sees, unlike that of Qt's uninstrumented one.
  static std::shared_mutex& sharedFieldsLock();

  // ---- Where the song lies ---------------------------------------------------------------------

  /// The prefix of the browser root that listed the song, such as "/FileSystem/".
  const QString& providerRoot() const { return _providerRoot; }
  /// The file path below the root, with '/' separators, such as "/music/a.mp3".
  const QString& path() const { return _path; }
  /// Root + path, such as "/FileSystem//music/a.mp3": the song's browser path and its identity in
  /// browser lists.
  const QString& location() const { return _location; }

  /// Stores root and path ('\' turned into '/') and sets the location to their concatenation. A
  /// root that is not exactly one of the browser's root prefixes is logged and stored all the same.
  void setSource(const QString& providerRoot, const QString& path);
  /// Splits a location after its second '/' into root and path (setSource). A location that does
  /// not begin with '/' is logged and only kept as the location; root and path stay as they were.
  void setLocation(const QString& location);

  // ---- Database row and reading state -----------------------------------------------------------

  /// Row id in the song database; -1 while the song has not been read from it.
  qint64 id() const { return _id; }
  void setId(qint64 id) { _id = id; }
  /// A MetainfoState value.
  qint32 metainfoState() const { return _metainfoState; }
  void setMetainfoState(qint32 state) { _metainfoState = state; }
  /// When the database row was last written, in local time; null when not read from the database.
  const QDateTime& timestamp() const { return _timestamp; }
  void setTimestamp(const QDateTime& timestamp) { _timestamp = timestamp; }
  /// The song's place in the listing of the folder it was read from, 0 for the first: the next
  /// page of that listing starts right after it, however often the song repeats there and whatever
  /// its id. -1 when the song was not read from a listing.
  qint64 listIndex() const { return _listIndex; }
  void setListIndex(qint64 index) { _listIndex = index; }

  // ---- The fifteen text fields ------------------------------------------------------------------

  const QString& title() const { return _title; }
  void setTitle(const QString& text) { _title = text; }
  const QString& artist() const { return _artist; }
  void setArtist(const QString& text) { _artist = text; }
  const QString& album() const { return _album; }
  void setAlbum(const QString& text) { _album = text; }
  const QString& year() const { return _year; }
  void setYear(const QString& text) { _year = text; }
  const QString& track() const { return _track; }
  void setTrack(const QString& text) { _track = text; }
  const QString& genre() const { return _genre; }
  void setGenre(const QString& text) { _genre = text; }
  const QString& type() const { return _type; }
  void setType(const QString& text) { _type = text; }
  const QString& label() const { return _label; }
  void setLabel(const QString& text) { _label = text; }
  /// The duration, formatted.
  const QString& length() const { return _length; }
  void setLength(const QString& text) { _length = text; }
  const QString& bitrate() const { return _bitrate; }
  void setBitrate(const QString& text) { _bitrate = text; }
  const QString& key() const { return _key; }
  void setKey(const QString& text) { _key = text; }
  const QString& bpm() const { return _bpm; }
  void setBpm(const QString& text) { _bpm = text; }
  /// The tag reader puts the file's comment here.
  const QString& custom1() const { return _custom1; }
  void setCustom1(const QString& text) { _custom1 = text; }
  const QString& custom2() const { return _custom2; }
  void setCustom2(const QString& text) { _custom2 = text; }
  const QString& custom3() const { return _custom3; }
  void setCustom3(const QString& text) { _custom3 = text; }

private:
  void _setSource(const QString& providerRoot, const QString& path);
  void _setLocation(const QString& location);

  QString _providerRoot;
  QString _path;
  QString _location;
  qint64 _id = -1;
  qint64 _listIndex = -1;
  qint32 _metainfoState = NothingRead;
  QString _title;
  QString _artist;
  QString _album;
  QString _year;
  QString _track;
  QString _genre;
  QString _type;
  QString _label;
  QString _length;
  QString _bitrate;
  QString _key;
  QString _bpm;
  QString _custom1;
  QString _custom2;
  QString _custom3;
  QDateTime _timestamp;
};

using SongPtr = QSharedPointer<Song>;

Q_DECLARE_METATYPE(SongPtr)
