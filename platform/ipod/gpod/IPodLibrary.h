#pragma once
// The iPod access library of the music library: attached iPods and the tracks and playlists of
// their databases, read through libgpod. An iPod is a mount point whose iPod_Control folder holds
// an iTunesDB. Texts are UTF-8; numbers are unsigned, as the browser's iPod root expects them.
//
// libgpod crashes on some damaged databases, so a database is read by the program "VelkGpodParse"
// (IPodReader), which sends the records back over a pipe; they are checked here frame by frame. A
// reader that crashes, ends with an error, hangs past its time limit or sends a malformed stream
// leaves the iPod unread, with a warning; nothing of its stream is used. Discovery only looks for
// the database file and stays in this process.
//
// Field numbers: track texts 1 title, 3 album, 4 artist, 5 genre, 6 file kind, 3000 the track's
// file path (its file on the iPod, or, when that file is missing, the mount path followed by the
// database's location with ':' turned into '/'); track attributes 2008 length in ms, 2011 year,
// 2012 bit rate; playlist text 1 the name; track-item attribute 4002 the track id.
//
// Threads: an IPod and the values it hands out may be used from several threads at once: the
// records are fixed when the database is read, before the IPod is shared, and only read afterwards.

#include <memory>
#include <string>
#include <vector>

namespace Velk {

class IPodTrack;
class IPodPlaylist;
class IPodTrackItem;

namespace Gpod {
struct Database;
}

/// How databases are read: the reader program and how long one reading may take.
struct IPodReader {
  /// The path of the program "VelkGpodParse".
  std::string program;
  /// A reader still running after this is ended, and its iPod left unread. Generous: a large
  /// database on a slow drive takes seconds.
  int timeLimitMs = 30000;
  /// A reader whose resident memory passes this is ended, and its iPod left unread: far above what
  /// the largest database takes, far below what the machine has.
  long long memoryLimitBytes = 2LL << 30;
  /// "VelkGpodParse" in the folder of the setting "ApplicationPath", beside the program.
  static IPodReader ofProcess();
};

class IPod {
public:
  /// Appends to mountPaths those of drives (mount points, in their order) that hold an iTunesDB;
  /// the number appended.
  static int Discover(std::vector<std::string>& mountPaths, const std::vector<std::string>& drives);

  /// Reads the database of the iPod mounted at mountPath with the reader's program, which gets the
  /// mount path as its one argument. A database that cannot be read gives an iPod without tracks
  /// and playlists, and a warning (see isRead). A track whose file path leaves the mount path is
  /// left out, with a warning.
  explicit IPod(const std::string& mountPath, const IPodReader& reader = IPodReader::ofProcess());
  ~IPod();
  IPod(const IPod&) = delete;
  IPod& operator=(const IPod&) = delete;

  /// The mount path the iPod was made with.
  const std::string& path() const { return _path; }
  /// Whether the database could be read.
  bool isRead() const;

  unsigned TrackCount() const;
  /// The track at index (0..TrackCount-1); an empty track out of range.
  IPodTrack TrackByIndex(unsigned index) const;
  /// The track with that id; an empty track when none has it.
  IPodTrack TrackByTrackID(unsigned id) const;
  /// The index of the first track whose text 3000 is path; -1 when none.
  int TrackIndexByPath(const std::string& path) const;

  /// The playlists in database order, the master playlist (every track) included.
  unsigned PlaylistCount() const;
  IPodPlaylist PlaylistByIndex(unsigned index) const;

private:
  std::string _path;
  std::shared_ptr<const Gpod::Database> _database;
};

/// One track of a database; keeps the database alive. An empty track answers "" and 0.
class IPodTrack {
public:
  IPodTrack() = default;
  bool isValid() const { return _database != nullptr; }
  std::string GetText(int field) const;
  unsigned GetAttribute(int attribute) const;

private:
  friend class IPod;
  IPodTrack(std::shared_ptr<const Gpod::Database> database, unsigned index);
  std::shared_ptr<const Gpod::Database> _database;
  unsigned _index = 0;
};

/// One playlist of a database; keeps the database alive.
class IPodPlaylist {
public:
  IPodPlaylist() = default;
  bool isValid() const { return _database != nullptr; }
  std::string GetText(int field) const;
  /// Whether this is the master playlist, which lists every track of the iPod.
  bool isMaster() const;
  unsigned TrackItemCount() const;
  /// The item at index (0..TrackItemCount-1), in playlist order.
  IPodTrackItem TrackItemByIndex(unsigned index) const;

private:
  friend class IPod;
  IPodPlaylist(std::shared_ptr<const Gpod::Database> database, unsigned index);
  std::shared_ptr<const Gpod::Database> _database;
  unsigned _index = 0;
};

/// One entry of a playlist: the id of its track.
class IPodTrackItem {
public:
  explicit IPodTrackItem(unsigned trackId = 0) : _trackId(trackId) {}
  unsigned GetAttribute(int attribute) const;

private:
  unsigned _trackId;
};

}  // namespace Velk
