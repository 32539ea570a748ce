#include "app/library/TagReader.h"

#include <sys/stat.h>

#include <juce_core/juce_core.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <QtEndian>

#include "app/library/FMODReaderImpl.h"
#include "app/library/QTReaderImpl.h"
#include "app/library/TagLibReaderImpl.h"
#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "platform/decode/GenreNames.h"
#include "platform/decode/PlaylistFile.h"

namespace {

constexpr int kBpmTag = 4;
constexpr int kGenreTag = 6;

juce::File juceFile(const QString& path) {
  return juce::File(juce::String::fromUTF8(path.toUtf8().constData()));
}

/// Strings an analysis file of this version holds.
int stringsOf(int32_t version) {
  return version == 5 ? 9 : version == 6 ? 11 : 13;
}

/// A stored BPM as the browser shows it: one leading '-' goes, a number gets one decimal, anything
/// else is empty.
QString normalisedBpm(QString text) {
  if (text.startsWith('-'))
    text.remove(0, 1);
  bool isNumber = false;
  const double bpm = text.toDouble(&isNumber);
  return isNumber ? QString::number(bpm, 'f', 1) : QString();
}

/// A genre as the browser shows it: "(17)", "(17)Rock" and "17" are "Rock"; a number outside the
/// list is empty, any other text stays.
QString genreText(QString value) {
  if (value.startsWith('(')) {
    value.remove(0, 1);
    const int close = value.indexOf(')');
    if (close >= 0)
      value.truncate(close);
  }
  bool isNumber = false;
  const int code = value.toInt(&isNumber);
  return isNumber ? genreName(code, GenreSpelling::Browser) : value;
}

/// The song's length text ("m:s", or "h:m:s" when longer than 5 characters) in milliseconds;
/// empty when it is no time.
QString lengthMs(const QString& text) {
  const QTime time = QTime::fromString(text, text.size() > 5 ? QStringLiteral("h:m:s") : QStringLiteral("m:s"));
  return time.isValid() ? QString::number(time.msecsSinceStartOfDay()) : QString();
}

}  // namespace

TagReader::TagReader(StateMap* map, const QStringList& audioFilePatterns)
    : _stateMap(map), _audioFilePatterns(audioFilePatterns), _tagLib(std::make_unique<TagLibReaderImpl>()) {
  _current = _tagLib.get();
}

TagReader::~TagReader() {
  QMutexLocker lock(&_mutex);
  _tagLib.reset();
  _fmod.reset();
  _quickTime.reset();
  _metainfo.clear();
}

// ---- the file and its tags ------------------------------------------------------------------------

bool TagReader::setFile(const QString& path, bool forDecoding) {
  QMutexLocker lock(&_mutex);
  if (path.isEmpty())
    return false;
  _metainfoValid = readVkdMetainfo(path);
  const bool decodes = _current != nullptr && _current != _tagLib.get();
  if (path == _currentPath && _current != nullptr && decodes == forDecoding)
    return true;
  AbstractReader* previous = _current;
  const auto take = [&](AbstractReader* reader) {
    if (previous != nullptr && previous != reader)
      previous->close();
    _current = reader;
    _currentPath = path;
    return true;
  };
  if (!forDecoding && _tagLib->open(path))
    return take(_tagLib.get());
  if (!_fmod)
    _fmod = std::make_unique<FMODReaderImpl>();
  if (_fmod->open(path)) {
    if (!forDecoding)
      qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "taglib failed on" << path << "using fmod";
    return take(_fmod.get());
  }
  if (!_quickTime)
    _quickTime = std::make_unique<QTReaderImpl>();
  if (_quickTime->open(path)) {
    if (!forDecoding)
      qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "taglib failed on" << path << "using QT";
    return take(_quickTime.get());
  }
  return false;
}

void TagReader::close() {
  if (_currentPath.isEmpty() && _current == nullptr)
    return;
  _currentPath.clear();
  if (_current != nullptr)
    _current->close();
  _current = nullptr;
}

QString TagReader::tag(int number) {
  if (number < 0 || number >= kTags)
    return {};
  QString value;
  if (_metainfoValid)
    value = metainfo(number);
  if (value.isEmpty() && _current != nullptr)
    value = _current->tag(number);
  value.remove('\r');
  value.replace('\n', ' ');
  if (number == kGenreTag)
    value = genreText(value);
  if (number == 0 && value.isEmpty())
    value = AbstractReader::nameWithoutSuffix(_currentPath);
  return value;
}

QString TagReader::readTag(const QString& name, int index) {
  QMutexLocker lock(&_mutex);
  return _current != nullptr ? _current->tagByName(name, index) : QString();
}

QStringList TagReader::tagNames() {
  return _current != nullptr ? _current->tagNames() : QStringList();
}

bool TagReader::writeM3U(const QString& fileName, const QVector<SongPtr>& songs) {
  QString text = QStringLiteral("#EXTM3U\n\n");
  for (const SongPtr& song : songs) {
    if (!song)
      continue;
    // Tags and file names may hold line breaks: each would start a line, an entry of its own.
    text += QStringLiteral("#EXTINF:") + Velk::Playlist::infoText(song->length()) + ',' +
            Velk::Playlist::infoText(song->artist()) + QStringLiteral(" - ") + Velk::Playlist::infoText(song->title()) +
            '\n' + Velk::Playlist::entryLine(song->path()) + '\n';
  }
  // UTF-8 whatever the locale, whole or not at all.
  QSaveFile file(fileName);
  if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
    return true;
  qWarning().noquote() << "TagReader::writeM3U(). Cannot write" << fileName << ":" << file.errorString();
  return false;
}

// ---- the analysis file's metainfo -----------------------------------------------------------------

bool TagReader::readVkdMetainfo(const QString& audioPath) {
  if (audioPath.isEmpty())
    return false;
  const QString vkd = vkdPathFor(audioPath);
  struct stat info {};
  if (::stat(QFile::encodeName(vkd).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  // The file itself (a rename makes a new one), its size and its time to the nanosecond: a rewrite
  // within a millisecond of the last read is still seen.
  const FileStamp stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  if (audioPath == _metainfoPath && stamp == _metainfoStamp && !_metainfo.isEmpty())
    return true;
  // No lock: every writer replaces the file by a rename, so this sees the old or the new file whole.
  QFile file(vkd);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  _metainfoPath = audioPath;
  _metainfoStamp = stamp;
  _metainfo = QVector<QString>(kTags);
  const auto refuse = [this] {
    _metainfo.clear();
    return false;
  };
  int32_t version = 0;
  if (file.read(reinterpret_cast<char*>(&version), 4) != 4)
    return refuse();
  version = qFromLittleEndian(version);
  if (version < 5) {
    qDebug() << "invalid VKD file version:" << version;
    return refuse();
  }
  char flag = 0;
  if (!file.getChar(&flag)) {
    qDebug() << "cant read file" << vkd << "metainfo flag";
    return refuse();
  }
  if (flag == 0)
    return refuse();
  QByteArray text;
  for (int position = 0; position < stringsOf(version); ++position) {
    text.clear();
    char c = 0;
    bool ended = false;
    while (!ended) {
      if (!file.getChar(&c)) {
        if (file.atEnd())  // an unterminated last string is not stored
          return true;
        qDebug() << "cant read file(1)" << vkd << "at" << file.pos();
        return refuse();
      }
      ended = c == 0;
      if (!ended && text.size() == PeakFileManager::kLongestHeaderString) {
        qDebug() << "cant read file(1)" << vkd << "at" << file.pos() << ": a string longer than"
                 << PeakFileManager::kLongestHeaderString << "bytes";
        return refuse();
      }
      if (!ended)
        text.append(c);
    }
    const int number = kMetainfoKeys[position];
    const QString value = QString::fromUtf8(text);
    _metainfo[number] = number == kBpmTag ? normalisedBpm(value) : value;
  }
  return true;
}

QString TagReader::metainfo(int number) const {
  return _metainfo.isEmpty() ? QString() : _metainfo.value(number);
}

bool TagReader::rewriteVkdMetainfo(const SongPtr& song) {
  if (!song || song->location().isEmpty())
    return false;
  const QString strings[13] = {song->artist(),  song->title(), song->album(),   song->track(),
                               song->bpm(),     song->key(),   song->genre(),   lengthMs(song->length()),
                               song->custom1(), song->type(),  song->bitrate(), song->year(),
                               song->label()};
  PeakFileManager files;
  return files.rewriteHeader(juceFile(song->path()), strings, PeakFileManager::HeaderRules::Browser);
}

QString vkdPathFor(const QString& audioPath) {
  if (audioPath.isEmpty())
    return {};
  return QString::fromUtf8(PeakFileManager::analysisFileOf(juceFile(audioPath)).getFullPathName().toRawUTF8());
}

bool vkdFileExists(const QString& audioPath) {
  return !audioPath.isEmpty() && QFileInfo(vkdPathFor(audioPath)).isFile();
}
