#include "app/library/iTunesLibraryReader.h"

#include "app/library/BusyGuard.h"
#include "app/library/SongLength.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

const QString kITunesRoot = QStringLiteral("/iTunes/");
const QString kFileLocalhost = QStringLiteral("file://localhost");

/// Base-10 integer text; anything else gives 0.
int integerOf(const QString& text) {
  return text.toInt(nullptr, 10);
}

bool isElement(const QXmlStreamReader& xml, const char* name) {
  return xml.name() == QLatin1String(name);
}

void assignField(ITunesTrack& track, const QString& key, const QString& value) {
  if (key == QLatin1String("Track ID"))
    track.trackId = integerOf(value);
  else if (key == QLatin1String("Location"))
    track.location = value;
  else if (key == QLatin1String("Name"))
    track.name = value;
  else if (key == QLatin1String("Artist"))
    track.artist = value;
  else if (key == QLatin1String("Album"))
    track.album = value;
  else if (key == QLatin1String("Genre"))
    track.genre = value;
  else if (key == QLatin1String("Comments"))
    track.comments = QString(value).remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  else if (key == QLatin1String("Kind"))
    track.kind = value;
  else if (key == QLatin1String("Track Type")) {
    if (value == QLatin1String("File"))
      track.trackType = ITunesTrack::File;
    else if (value == QLatin1String("URL"))
      track.trackType = ITunesTrack::Url;
  } else if (key == QLatin1String("Bit Rate"))
    track.bitRate = integerOf(value);
  else if (key == QLatin1String("Total Time"))
    track.totalTime = integerOf(value);
  else if (key == QLatin1String("Year"))
    track.year = integerOf(value);
  else if (key == QLatin1String("Track Number"))
    track.trackNumber = value;
}

}  // namespace

iTunesLibraryReader::iTunesLibraryReader(const QString& libraryPath, Property* busy, QObject* parent)
    : QThread(parent), _libraryPath(libraryPath), _busy(busy) {}

iTunesLibraryReader::~iTunesLibraryReader() {
  stop();
}

void iTunesLibraryReader::stop() {
  _stopRequest.store(true, std::memory_order_relaxed);
  wait();
  // A reader stopped before its thread ran has nothing more to wait for.
  _finish();
}

int iTunesLibraryReader::waitForEnd() {
  const QMutexLocker locker(&_lock);
  _awaitEnd();
  return status();
}

void iTunesLibraryReader::_finish() {
  const QMutexLocker locker(&_lock);
  _done = true;
  _ended.wakeAll();
}

void iTunesLibraryReader::_awaitEnd() {
  while (!_done)
    _ended.wait(&_lock);
}

// ---- the parse ---------------------------------------------------------------------------------

void iTunesLibraryReader::run() {
  if (status() != NotStarted) {
    qCritical("iTunesLibraryReader can't start reading");
    return;
  }
  const BusyGuard busy(_busy.get());
  QElapsedTimer timer;
  timer.start();
  _status.store(Reading, std::memory_order_release);
  _status.store(_parse(), std::memory_order_release);
  _finish();
  qDebug() << "iTunes library reading finished:" << timer.elapsed();
}

int iTunesLibraryReader::_parse() {
  const QMutexLocker locker(&_lock);
  QFile file(_libraryPath);
  if (!file.exists()) {
    qDebug("COULDN'T FIND DB FILE!");
    return NoFile;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug("COULDN'T OPEN DB FILE!");
    return NoFile;
  }
  if (file.atEnd())
    return Read;
  // QXmlStreamReader fetches no external entity, and its default limit on entity expansion ends a
  // nested-entity bomb with a reading error.
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (_stopRequested())
      return Stopped;
    if (xml.readNext() == QXmlStreamReader::Invalid)
      return Corrupt;
    if (!xml.isStartElement() || !isElement(xml, "key"))
      continue;
    QString key;
    if (!_readText(xml, key))
      return _failure();
    const bool tracks = key == QLatin1String("Tracks");
    if (!tracks && key != QLatin1String("Playlists"))
      continue;
    if (!_nextElement(xml))
      return _failure();
    if (!xml.isStartElement())
      continue;
    bool read;
    if (tracks && isElement(xml, "dict"))
      read = _parseTracks(xml);
    else if (!tracks && isElement(xml, "array"))
      read = _parsePlaylists(xml);
    else
      read = _skipElement(xml);
    if (!read)
      return _failure();
  }
  return Read;
}

bool iTunesLibraryReader::_parseTracks(QXmlStreamReader& xml) {
  for (;;) {
    // The track's id keys are passed: the dictionaries carry the ids.
    const Pair found = _nextDict(xml);
    if (found != Pair::Found)
      return found == Pair::End;
    std::unique_ptr<ITunesTrack> track = _parseTrack(xml);
    if (!track)
      return false;
    if (track->kind.toLower().contains(QLatin1String("video")))
      continue;
    // A later track with the same id stays unreachable from playlists, as with a search from the
    // first track.
    if (!_tracksById.contains(track->trackId))
      _tracksById.insert(track->trackId, track.get());
    _tracks.push_back(std::move(track));
  }
}

std::unique_ptr<ITunesTrack> iTunesLibraryReader::_parseTrack(QXmlStreamReader& xml) {
  auto track = std::make_unique<ITunesTrack>();
  QString key;
  QString value;
  for (;;) {
    const Pair pair = _nextPair(xml, key);
    if (pair == Pair::Failed)
      return nullptr;
    if (pair == Pair::End)
      break;
    if (!_readText(xml, value))
      return nullptr;
    assignField(*track, key, value);
  }
  track->location = decodeLocation(track->location);
  return track;
}

bool iTunesLibraryReader::_parsePlaylists(QXmlStreamReader& xml) {
  for (;;) {
    const Pair found = _nextDict(xml);
    if (found != Pair::Found)
      return found == Pair::End;
    if (!_parsePlaylist(xml))
      return false;
  }
}

bool iTunesLibraryReader::_parsePlaylist(QXmlStreamReader& xml) {
  // Items belong to the playlist whose name came before them; items met without one are dropped.
  ITunesPlaylist* current = nullptr;
  QString key;
  for (;;) {
    const Pair pair = _nextPair(xml, key);
    if (pair != Pair::Found)
      return pair == Pair::End;
    if (key == QLatin1String("Name")) {
      auto playlist = std::make_unique<ITunesPlaylist>();
      if (!_readText(xml, playlist->name))
        return false;
      current = playlist.get();
      _playlists.push_back(std::move(playlist));
      _hasPlaylists.store(true, std::memory_order_release);
    } else if (key == QLatin1String("Playlist Items") && isElement(xml, "array")) {
      if (!_parsePlaylistItems(xml, current))
        return false;
      current = nullptr;
    } else if (!_skipElement(xml)) {
      return false;
    }
  }
}

bool iTunesLibraryReader::_parsePlaylistItems(QXmlStreamReader& xml, ITunesPlaylist* playlist) {
  QString key;
  QString value;
  for (;;) {
    const Pair found = _nextDict(xml);
    if (found != Pair::Found)
      return found == Pair::End;
    // One item: its "Track ID" names the track.
    for (;;) {
      const Pair pair = _nextPair(xml, key);
      if (pair == Pair::Failed)
        return false;
      if (pair == Pair::End)
        break;
      if (!_readText(xml, value))
        return false;
      if (key != QLatin1String("Track ID") || !playlist)
        continue;
      if (const ITunesTrack* track = _tracksById.value(integerOf(value)))
        playlist->items.append(track);
    }
  }
}

// ---- token steps -------------------------------------------------------------------------------

bool iTunesLibraryReader::_nextElement(QXmlStreamReader& xml) {
  for (;;) {
    if (_stopRequested())
      return false;
    switch (xml.readNext()) {
      case QXmlStreamReader::Invalid:
      case QXmlStreamReader::EndDocument:
        return false;
      case QXmlStreamReader::StartElement:
      case QXmlStreamReader::EndElement:
        return true;
      default:
        break;
    }
  }
}

iTunesLibraryReader::Pair iTunesLibraryReader::_nextDict(QXmlStreamReader& xml) {
  for (;;) {
    if (!_nextElement(xml))
      return Pair::Failed;
    // Every start element met is read to its end, so an end element closes the container.
    if (xml.isEndElement())
      return Pair::End;
    if (isElement(xml, "dict"))
      return Pair::Found;
    if (!_skipElement(xml))
      return Pair::Failed;
  }
}

iTunesLibraryReader::Pair iTunesLibraryReader::_nextPair(QXmlStreamReader& xml, QString& key) {
  for (;;) {
    if (!_nextElement(xml))
      return Pair::Failed;
    if (xml.isEndElement())
      return Pair::End;
    if (!isElement(xml, "key")) {
      if (!_skipElement(xml))
        return Pair::Failed;
      continue;
    }
    if (!_readText(xml, key) || !_nextElement(xml))
      return Pair::Failed;
    // A key without value at the end of the dictionary ends it as well.
    return xml.isEndElement() ? Pair::End : Pair::Found;
  }
}

bool iTunesLibraryReader::_readText(QXmlStreamReader& xml, QString& text) {
  text.clear();
  return _passElement(xml, &text);
}

bool iTunesLibraryReader::_skipElement(QXmlStreamReader& xml) {
  return _passElement(xml, nullptr);
}

bool iTunesLibraryReader::_passElement(QXmlStreamReader& xml, QString* text) {
  // Iterative, so that deeply nested elements cost no stack.
  for (int depth = 1; depth > 0;) {
    if (_stopRequested())
      return false;
    switch (xml.readNext()) {
      case QXmlStreamReader::Invalid:
      case QXmlStreamReader::EndDocument:
        return false;
      case QXmlStreamReader::StartElement:
        ++depth;
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      case QXmlStreamReader::Characters:
        if (text && depth == 1)
          *text += xml.text();
        break;
      default:
        // Unresolved entity references add nothing: their replacement is never fetched.
        break;
    }
  }
  return true;
}

int iTunesLibraryReader::_failure() const {
  return _stopRequested() ? Stopped : Corrupt;
}

// ---- queries -----------------------------------------------------------------------------------

bool iTunesLibraryReader::readPlaylistFolders(QVector<FolderPtr>& folders) {
  const QMutexLocker locker(&_lock);
  _awaitEnd();
  for (const std::unique_ptr<ITunesPlaylist>& playlist : _playlists) {
    auto folder = FolderPtr::create(kITunesRoot + playlist->name);
    folder->setName(playlist->name);
    folders.append(folder);
  }
  return true;
}

bool iTunesLibraryReader::readPlaylistSongs(QVector<SongPtr>& songs, const QString& playlistName, const SongPtr& start,
                                            int count) {
  const QMutexLocker locker(&_lock);
  _awaitEnd();
  const ITunesPlaylist* playlist = nullptr;
  for (const std::unique_ptr<ITunesPlaylist>& candidate : _playlists) {
    if (candidate->name == playlistName) {
      playlist = candidate.get();
      break;
    }
  }
  if (!playlist) {
    qWarning() << "iTunes. Can't find playlist" << playlistName;
    return false;
  }
  bool started = !start;
  int added = 0;
  for (const ITunesTrack* track : playlist->items) {
    if (track->trackType != ITunesTrack::File)
      continue;
    if (!started) {
      started = track->location == start->path();
      continue;
    }
    if (track->location.endsWith(QLatin1String("mpg"), Qt::CaseInsensitive))
      continue;
    auto song = SongPtr::create(kITunesRoot, track->location);
    _fillSong(*song, *track);
    songs.append(song);
    if (count > 0 && ++added >= count)
      break;
  }
  return true;
}

void iTunesLibraryReader::_fillSong(Song& song, const ITunesTrack& track) const {
  song.setTitle(track.name);
  song.setArtist(track.artist);
  song.setAlbum(track.album);
  if (track.year > 0)
    song.setYear(QString::number(track.year));
  song.setTrack(track.trackNumber);
  song.setGenre(track.genre);
  const QString& location = song.location();
  const int dot = location.lastIndexOf(QLatin1Char('.'));
  song.setType((dot < 0 ? location : location.mid(dot + 1)).toUpper());
  song.setLabel(QString());
  song.setCustom1(track.comments);
  song.setLength(songLengthText(track.totalTime));
  song.setBitrate(QString::number(track.bitRate));
  song.setBpm(QString());
  song.setKey(QString());
  song.setMetainfoState(Song::ReadFromSource);
}

// ---- helpers -----------------------------------------------------------------------------------

QString iTunesLibraryReader::decodeLocation(const QString& location) {
  if (!location.startsWith(kFileLocalhost))
    return QUrl::fromEncoded(location.toUtf8()).toString();
  // "file://localhost/C:/Music/a.mp3" names a Windows file, "file://localhost/music/a.mp3" a POSIX
  // one, whose leading '/' must stay.
  QString path = QUrl::fromPercentEncoding(location.midRef(kFileLocalhost.size()).toUtf8());
  const bool driveLetter = path.size() >= 3 && path.at(0) == QLatin1Char('/') && path.at(1).isLetter() &&
                           path.at(2) == QLatin1Char(':') && (path.size() == 3 || path.at(3) == QLatin1Char('/'));
  if (driveLetter)
    path.remove(0, 1);
  return path;
}
