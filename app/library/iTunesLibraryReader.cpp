#include "app/library/iTunesLibraryReader.h"

#include "app/library/BusyGuard.h"
#include "app/library/SongLength.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kReaderITunesRoot = QStringLiteral("/iTunes/");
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

/// What the file is read in: as much as one read gives the XML reader at a time.
constexpr qint64 kChunkBytes = 1 << 16;
/// How long releasing a reader waits for its thread before leaving it to free itself.
constexpr int kReleaseWaitMs = 2000;

/// The length of the valid UTF-8 sequence at bytes[at]; 0 when the bytes there are not one, -1
/// when they may be the start of one that the end of the bytes cuts.
int utf8SequenceAt(const char* bytes, int size, int at) {
  const auto byte = [&](int index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return 1;
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  for (int index = 1; index < length; ++index) {
    if (at + index >= size)
      return -1;
    const unsigned char next = byte(at + index);
    if (next < (index == 1 ? low : 0x80) || next > (index == 1 ? high : 0xBF))
      return 0;
  }
  return length;
}

/// Whether the start of a file is UTF-8 to the XML reader: no byte-order mark or zero byte of a
/// wider encoding, and a declaration that names UTF-8 or no encoding.
bool declaresUtf8(const QByteArray& start) {
  if (start.startsWith("\xFE\xFF") || start.startsWith("\xFF\xFE") || start.left(4).contains('\0'))
    return false;
  if (!start.startsWith("<?xml"))
    return true;
  const QByteArray declaration = start.left(start.indexOf("?>")).toLower();
  const int encoding = declaration.indexOf("encoding");
  if (encoding < 0)
    return true;
  const QByteArray value = declaration.mid(encoding + 8).trimmed();
  return value.startsWith("=") &&
         (value.mid(1).trimmed().mid(1).startsWith("utf-8") || value.mid(1).trimmed().mid(1).startsWith("utf8"));
}

}  // namespace

/// Gives the bytes of a UTF-8 file on, chunk by chunk, with each byte that is no part of a valid
/// sequence replaced by U+FFFD: one bad byte costs one character, not the library. A sequence cut
/// by the end of a chunk is kept for the next one.
class iTunesLibraryReader::Utf8Repair {
public:
  QByteArray repair(const QByteArray& chunk, bool last) {
    QByteArray bytes = _carried + chunk;
    _carried.clear();
    const int size = bytes.size();
    QByteArray out;
    int copiedTo = 0;
    for (int at = 0; at < size;) {
      const int length = utf8SequenceAt(bytes.constData(), size, at);
      if (length > 0) {
        at += length;
        continue;
      }
      if (out.isNull())
        out.reserve(size + 16);
      out.append(bytes.constData() + copiedTo, at - copiedTo);
      if (length < 0 && !last) {
        _carried = bytes.mid(at);
        return out;
      }
      out.append("\xEF\xBF\xBD");
      copiedTo = length < 0 ? size : at + 1;
      at = copiedTo;
    }
    if (out.isNull())
      return bytes;
    out.append(bytes.constData() + copiedTo, size - copiedTo);
    return out;
  }

private:
  QByteArray _carried;
};

iTunesLibraryReader::iTunesLibraryReader(const QString& libraryPath, Property* busy, QObject* parent)
    : QThread(parent), _libraryPath(libraryPath), _busy(busy) {}

iTunesLibraryReader::~iTunesLibraryReader() {
  stop();
}

QSharedPointer<iTunesLibraryReader> iTunesLibraryReader::create(const QString& libraryPath, Property* busy) {
  return QSharedPointer<iTunesLibraryReader>(new iTunesLibraryReader(libraryPath, busy),
                                             &iTunesLibraryReader::_release);
}

void iTunesLibraryReader::requestStop() {
  _stopRequest.store(true, std::memory_order_relaxed);
}

void iTunesLibraryReader::stop() {
  requestStop();
  wait();
  Velk::HandOver::acquire(_runEndedHandOver);
  // A reader stopped before its thread ran has nothing more to wait for.
  _finish();
}

void iTunesLibraryReader::_release(iTunesLibraryReader* reader) {
  reader->requestStop();
  if (reader->wait(QDeadlineTimer(kReleaseWaitMs))) {
    delete reader;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(reader->_releaseMutex);
    if (!reader->_runEnded) {
      // The thread is held in a system call: it frees the reader once it gets out, and nobody
      // waits for that.
      reader->_released = true;
      qWarning().noquote() << "iTunesLibraryReader. The reading of" << reader->_libraryPath
                           << "does not end; it is left to end on its own.";
      return;
    }
  }
  // Its run ended between the two looks: the thread is only finishing.
  reader->wait();
  delete reader;
}

int iTunesLibraryReader::waitForEnd() {
  std::unique_lock<std::mutex> locker(_lock);
  _awaitEnd(locker);
  return status();
}

void iTunesLibraryReader::_finish() {
  const std::lock_guard<std::mutex> locker(_lock);
  _done = true;
  _ended.notify_all();
}

void iTunesLibraryReader::_awaitEnd(std::unique_lock<std::mutex>& locker) {
  _ended.wait(locker, [this] { return _done; });
}

// ---- the parse ---------------------------------------------------------------------------------

void iTunesLibraryReader::run() {
  if (status() != NotStarted) {
    qCritical("iTunesLibraryReader can't start reading");
    return;
  }
  {
    const BusyGuard busy(_busy.get());
    QElapsedTimer timer;
    timer.start();
    _status.store(Reading, std::memory_order_release);
    _status.store(_parse(), std::memory_order_release);
    _finish();
    qDebug() << "iTunes library reading finished:" << timer.elapsed();
  }
  {
    const std::lock_guard<std::mutex> lock(_releaseMutex);
    _runEnded = true;
    // Released while the run was held: freed on the reader's own thread of affinity, whose deletion
    // waits for this thread to finish.
    if (_released)
      deleteLater();
  }
  Velk::HandOver::release(_runEndedHandOver);
}

int iTunesLibraryReader::_parse() {
  const std::lock_guard<std::mutex> locker(_lock);
  QFile file;
  if (!QFile::exists(_libraryPath)) {
    qDebug("COULDN'T FIND DB FILE!");
    return NoFile;
  }
  // Opened without waiting, and only a regular file is read: a pipe under the library's name would
  // hold the thread in open() or read() for as long as nobody writes to it.
  const int descriptor = ::open(QFile::encodeName(_libraryPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0 ||
      !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (descriptor >= 0)
      ::close(descriptor);
    qDebug("COULDN'T OPEN DB FILE!");
    return NoFile;
  }
  if (file.atEnd())
    return Read;
  // The file is handed to the reader chunk by chunk, so that a UTF-8 file can be repaired on the
  // way. QXmlStreamReader fetches no external entity, and its default limit on entity expansion
  // ends a nested-entity bomb with a reading error.
  QXmlStreamReader xml;
  _source = &file;
  _repair.reset();
  const QByteArray start = file.peek(256);
  if (declaresUtf8(start))
    _repair = std::make_unique<Utf8Repair>();
  const struct Reset {
    iTunesLibraryReader* reader;
    ~Reset() {
      reader->_source = nullptr;
      reader->_repair.reset();
    }
  } reset{this};
  if (!_feed(xml))
    return _failure();
  while (!xml.atEnd()) {
    if (_stopRequested())
      return Stopped;
    if (_readNext(xml) == QXmlStreamReader::Invalid)
      return _failure();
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

bool iTunesLibraryReader::_feed(QXmlStreamReader& xml) {
  if (!_source || _source->atEnd())
    return false;
  const QByteArray chunk = _source->read(kChunkBytes);
  if (chunk.isEmpty() && !_source->atEnd())
    return false;
  xml.addData(_repair ? _repair->repair(chunk, _source->atEnd()) : chunk);
  return true;
}

QXmlStreamReader::TokenType iTunesLibraryReader::_readNext(QXmlStreamReader& xml) {
  for (;;) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    // The reader asks for more only where the data given so far ends; the end of the file ends it.
    if (token != QXmlStreamReader::Invalid || xml.error() != QXmlStreamReader::PrematureEndOfDocumentError ||
        _stopRequested() || !_feed(xml))
      return token;
  }
}

bool iTunesLibraryReader::_nextElement(QXmlStreamReader& xml) {
  for (;;) {
    if (_stopRequested())
      return false;
    switch (_readNext(xml)) {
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
    switch (_readNext(xml)) {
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
  std::unique_lock<std::mutex> locker(_lock);
  _awaitEnd(locker);
  for (const std::unique_ptr<ITunesPlaylist>& playlist : _playlists) {
    auto folder = FolderPtr::create(kReaderITunesRoot + playlist->name);
    folder->setName(playlist->name);
    folders.append(folder);
  }
  return true;
}

bool iTunesLibraryReader::readPlaylistSongs(QVector<SongPtr>& songs, const QString& playlistName, const SongPtr& start,
                                            int count) {
  std::unique_lock<std::mutex> locker(_lock);
  _awaitEnd(locker);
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
  // A page goes on after the place of the last song of the one before: a track the playlist holds
  // twice must not send the reading back to its first place. A start song from elsewhere is found
  // by its path.
  const bool placed = start && start->listIndex() >= 0;
  bool started = !start || placed;
  int added = 0;
  for (int index = placed ? int(qMin<qint64>(start->listIndex() + 1, playlist->items.size())) : 0;
       index < playlist->items.size(); ++index) {
    const ITunesTrack* track = playlist->items.at(index);
    if (track->trackType != ITunesTrack::File)
      continue;
    if (!started) {
      started = track->location == start->path();
      continue;
    }
    if (track->location.endsWith(QLatin1String("mpg"), Qt::CaseInsensitive))
      continue;
    auto song = SongPtr::create(kReaderITunesRoot, track->location);
    _fillSong(*song, *track);
    song->setListIndex(index);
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
