#pragma once
// Reads the user's iTunes library file (an XML property list) once, on a thread of its own, into
// its tracks and playlists, so that the "/iTunes/" root shows the playlists as folders and their
// file tracks as songs. The file is streamed token by token; only the "Tracks" dictionary and the
// "Playlists" array are looked at, everything else is skipped. To read the file again, make a new
// reader.
//
// Threads: run parses on the reader's thread and holds _lock from start to end; the queries take
// the same lock on the callers' threads (the GUI thread, workers on provider clones) and wait until
// the reading has ended, so they never see half-built lists, also when they come before the thread
// has begun. status and hasPlaylists may be read at any time. The destructor (or stop) may run on
// any thread but the reader's own.

#include "app/library/Folder.h"
#include "app/library/Song.h"
#include "common/state/Property.h"
#include "platform/threads/HandOver.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QThread>
#include <QVector>
#include <QXmlStreamReader>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

/// One track dictionary of the library, as far as the browser uses it.
struct ITunesTrack {
  /// "Track Type" values; a track without the key keeps Unknown.
  enum Type { File = 0, Url = 1, Unknown = 2 };

  int trackId = -1;
  /// The file path for "file://localhost" locations, else the location's URL text.
  QString location;
  QString name;
  QString artist;
  QString album;
  QString genre;
  /// Carriage returns removed, line feeds turned into blanks.
  QString comments;
  QString kind;
  int trackType = Unknown;
  int bitRate = -1;
  /// Milliseconds.
  int totalTime = 0;
  int year = -1;
  QString trackNumber;
};

/// One playlist: its name and its tracks, which the reader's track list owns.
struct ITunesPlaylist {
  QString name;
  QList<const ITunesTrack*> items;
};

class iTunesLibraryReader : public QThread {
public:
  enum Status { NotStarted = 0, Reading = 1, Read = 2, Corrupt = 3, NoFile = 4, Stopped = 5 };

  /// A reader of the file at libraryPath that counts itself on busy ("/Engine/Browser/Busy", may be
  /// null) while it reads.
  iTunesLibraryReader(const QString& libraryPath, Property* busy, QObject* parent = nullptr);
  /// Stops a running parse and waits for it, then frees the tracks and playlists.
  ~iTunesLibraryReader() override;
  /// A reader without parent whose last shared copy stops it and waits for its thread a moment
  /// only: a thread that does not end by then frees the reader itself when it does (from the event
  /// loop of the thread that made the reader). For readers dropped on the GUI thread.
  static QSharedPointer<iTunesLibraryReader> create(const QString& libraryPath, Property* busy);

  const QString& libraryPath() const { return _libraryPath; }
  /// A Status value.
  int status() const { return _status.load(std::memory_order_acquire); }
  /// Whether the parse has met the name of a playlist.
  bool hasPlaylists() const { return _hasPlaylists.load(std::memory_order_acquire); }

  /// Asks a running parse to end (status Stopped at its next check) and waits for the thread.
  void stop();
  /// Asks a running parse to end, without waiting. Any thread.
  void requestStop();
  /// Waits until the reading has ended (or the reader was stopped); the final status.
  int waitForEnd();

  // ---- Queries: each waits until the reading has ended (waitForEnd) --------------------------

  /// Appends one folder per playlist, in file order: "/iTunes/" + name, named after the playlist.
  bool readPlaylistFolders(QVector<FolderPtr>& folders);
  /// Appends new songs of the file tracks of the playlist named playlist (exact match), those ending
  /// in "mpg" left out: all of them from the first (start null), or those following the track at
  /// start's path (none when the playlist holds no such file track); at most count songs when count
  /// is above 0. False, with a warning, when there is no such playlist.
  bool readPlaylistSongs(QVector<SongPtr>& songs, const QString& playlist, const SongPtr& start, int count);

  /// The file path of a library location: "file://localhost" removed, keeping the '/' that follows
  /// unless a drive letter comes next, percent escapes decoded; other URLs in their decoded form.
  static QString decodeLocation(const QString& location);

protected:
  void run() override;

private:
  class Utf8Repair;

  /// The deleter of create's readers.
  static void _release(iTunesLibraryReader* reader);
  /// The whole parse, under _lock; its result is the final status.
  int _parse();
  /// Gives xml the next chunk of the file, repaired when it is UTF-8; false at its end or on a
  /// reading error.
  bool _feed(QXmlStreamReader& xml);
  /// The next token, the file fed to xml as it asks for more.
  QXmlStreamReader::TokenType _readNext(QXmlStreamReader& xml);
  /// Marks the reading ended and wakes the waiting queries.
  void _finish();
  /// The queries' wait for the end of the reading; locker holds _lock.
  void _awaitEnd(std::unique_lock<std::mutex>& locker);
  // The parts of the parse: each stands on the start of its element and reads it to its end;
  // false on a reading error or a stop request.
  bool _parseTracks(QXmlStreamReader& xml);
  /// One track dictionary (the reader stands on its start); null when the stream failed.
  std::unique_ptr<ITunesTrack> _parseTrack(QXmlStreamReader& xml);
  bool _parsePlaylists(QXmlStreamReader& xml);
  bool _parsePlaylist(QXmlStreamReader& xml);
  bool _parsePlaylistItems(QXmlStreamReader& xml, ITunesPlaylist* playlist);
  /// What _nextDict and _nextPair met.
  enum class Pair { Found, End, Failed };
  /// In a dictionary or array: moves to the start of the next "dict" element (passing others);
  /// End at the container's end, Failed on a reading error or a stop request.
  Pair _nextDict(QXmlStreamReader& xml);
  /// In a dictionary: reads the next key (passing other elements) into key and moves to the start
  /// of its value (Found); End at the dictionary's end, Failed on a reading error or a stop request.
  Pair _nextPair(QXmlStreamReader& xml, QString& key);
  /// Moves to the next start or end element, passing text, comments and the like. False on a
  /// reading error or a stop request (_failure tells which).
  bool _nextElement(QXmlStreamReader& xml);
  /// The text directly inside the element the reader stands on, its child elements skipped; the
  /// reader ends on the element's end. False on a reading error or a stop request.
  bool _readText(QXmlStreamReader& xml, QString& text);
  /// Passes the element the reader stands on up to its end. False on a reading error or a stop.
  bool _skipElement(QXmlStreamReader& xml);
  /// Passes the element the reader stands on up to its end, adding its direct text to text when
  /// given. False on a reading error or a stop request.
  bool _passElement(QXmlStreamReader& xml, QString* text);
  /// The status a failed step ends with: Stopped on request, else Corrupt.
  int _failure() const;
  bool _stopRequested() const { return _stopRequest.load(std::memory_order_relaxed); }
  void _fillSong(Song& song, const ITunesTrack& track) const;

  const QString _libraryPath;
  // Taken by the watch's GUI thread at construction; the reader thread counts on it.
  ilx::RefPtr<Property> _busy;

  // The lists, the index and _done are written by the parse (_done also by stop) and read by the
  // queries, all under _lock. Standard lock and condition, whose hand-over the thread sanitizer
  // sees: a query woken inside Qt's wait would look unordered with the parse that woke it.
  std::mutex _lock;
  std::vector<std::unique_ptr<ITunesTrack>> _tracks;
  std::vector<std::unique_ptr<ITunesPlaylist>> _playlists;
  // Track id to the first accepted track with that id: playlist items find their track in one step
  // (a linear search per item is quadratic on large libraries).
  QHash<int, const ITunesTrack*> _tracksById;
  // Set when the reading has ended, or when the reader was stopped before it read; queries wait on
  // _ended for it.
  bool _done = false;
  std::condition_variable _ended;

  // Written by the parse on the reader thread, read by any thread; release/acquire, so a reader of
  // a final status after finished also sees the lists (which it reads under _lock anyway).
  std::atomic<int> _status{NotStarted};
  std::atomic<bool> _hasPlaylists{false};
  // Written by the stopping thread, polled by the parse; relaxed, as it only asks to end early.
  std::atomic<bool> _stopRequest{false};

  // The file being parsed and its repair; set and used by the parse only, under _lock.
  QIODevice* _source = nullptr;
  std::unique_ptr<Utf8Repair> _repair;

  // The hand-over of a reader released while its run is held: _runEnded is set by the reader
  // thread when its run ends, _released by the releasing thread when it gave up waiting; whichever
  // comes second frees the reader. Both under _releaseMutex.
  std::mutex _releaseMutex;
  bool _runEnded = false;
  bool _released = false;
  /// Orders the end of run before stop's return, for the thread sanitizer, which does not see
  /// QThread::wait's own hand-over from a thread that has finished already.
  Velk::HandOver::Token _runEndedHandOver;
};
