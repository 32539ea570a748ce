/*
 * Serves the tags and the decoded samples of one sound file through a KitSound. open makes a sound
 * for tags and remembers its path; openForDecoding replaces it by a decoding sound, whose bytes
 * readData turns into floats. _mode records which kind _sound is: a decoding sound answers tag
 * requests too, while a tags sound is dropped once decoding or a format getter asks for it. Tag
 * requests make a dropped sound again from _currentPath, so the path, not the sound, tells which
 * file is current.
 */
#include "app/library/FMODReaderImpl.h"

#include <sys/stat.h>

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/decode/KitSound.h"
#include "platform/files/NativeNames.h"

namespace {

// A tag number is the row index into kTagNames, so the rows that tag() does not look up (9, 10,
// 12, 15 and 16) still have to keep their places.
constexpr int kTagNumbers = 17;

/// The size of the file in bytes; 0 when it cannot be read.
int64_t fileBytes(const QString& path) {
  // The name goes through encodeFileName so that stat gets the file's own bytes, also for names
  // that are no valid UTF-8.
  struct stat info {};
  return ::stat(Velk::encodeFileName(path).constData(), &info) == 0 ? int64_t(info.st_size) : 0;
}
constexpr int kColumns = 6;

/// The candidate names asked for each tag number, column by column; nullptr asks for an empty
/// name. "none" names no tag.
const char* const kTagNames[kTagNumbers][kColumns] = {
    {"TPE1", "TP1", "ARTIST", "WM/AlbumArtist", "AUTHOR", "artist"},
    {"TIT2", "TT2", "TITLE", "TITLE", nullptr, "title"},
    {"TALB", "TAL", "ALBUM", "WM/AlbumTitle", nullptr, "album"},
    {"TRCK", "TRK", "TRACK", "WM/TrackNumber", nullptr, "tracknumber"},
    {"TBPM", "BPM", "BPM", "WM/BeatsPerMinute", nullptr, "none"},
    {"TKEY", "TKE", "KEY", "WM/InitialKey", nullptr, "none"},
    {"TCON", "TCO", "GENRE", "WM/Genre", nullptr, "genre"},
    {"TLEN", "TLE", "LENGTH", "none", nullptr, "none"},
    {"COMM", "COM", "COMMENT", "DESCRIPTION", nullptr, "none"},
    {"none", "none", nullptr, "none", nullptr, "none"},
    {"none", "none", nullptr, "none", nullptr, "none"},
    {"TFLT", "TFT", "TYPE", "none", nullptr, "none"},
    {"none", "none", "BITRATE", "none", nullptr, "none"},
    {"TYER", "TOR", "YEAR", "WM/Year", nullptr, "date"},
    {"none", "none", "LABEL", "WM/Publisher", nullptr, "organization"},
    {"none", "none", nullptr, "none", nullptr, "none"},
    {"none", "none", nullptr, "none", nullptr, "none"},
};

// Indexed by KitSound::soundType(), so the order has to match its values: 13 gives "MP3". tag(11)
// checks the range before it looks here.
const char* const kSoundTypeNames[] = {
    "UNKNOWN", "AAC",  "AIFF", "WMA/ASF/WMV", "AT3",        "CDDA",     "DLS",     "FLAC", "FSB", "GCADPCM",
    "IT",      "MIDI", "MOD",  "MP3",         "OGG vorbis", "PLAYLIST", "Raw PCM", "S3M",  "SF2", "User created sound",
    "WAV",     "XM",   "XMA",  "VAG",         "AUDIOQUEUE", "XWMA"};

// The names in the order they are tried: the six columns, then the last one in capitals, so
// "artist" is followed by "ARTIST". A nullptr column becomes an empty name, which _tagValue
// answers with nothing. number is not checked and must be a row of the table.
QStringList candidatesOf(int number) {
  QStringList names;
  for (const char* name : kTagNames[number])
    names.append(QString::fromLatin1(name));
  names.append(names.last().toUpper());
  return names;
}

}  // namespace

FMODReaderImpl::FMODReaderImpl() = default;

FMODReaderImpl::~FMODReaderImpl() {
  // Waits for a tagByName still running on another thread; the lock is let go at the end of this
  // body, before the mutex itself is destroyed.
  QMutexLocker lock(&_mutex);
  _sound.reset();
}

// Only the little-endian mark FF FE is looked for, from byte 4 on, behind the encoding and
// language bytes. For 01 "eng" FF FE 00 00 FF FE 48 00 69 00 the marks are at 4 and 8, so start is
// 8 and units is (14 - 8) / 2 = 3; unit 0 is the mark itself, and units 1 and 2 give "Hi". An odd
// last byte is dropped, and the text ends at its first null.
QString FMODReaderImpl::commentFromFrame(const QByteArray& frame) {
  if (frame.size() < 5) {
    qDebug() << "ID3V2 comment tag must have at least 5 bytes size";
    return {};
  }
  // The first mark belongs to the content description, the second starts the text; a lone mark
  // is the text's.
  int first = -1;
  int second = -1;
  for (int i = 4; i + 1 < frame.size(); ++i) {
    if (uint8_t(frame[i]) == 0xFF && uint8_t(frame[i + 1]) == 0xFE) {
      if (first < 0) {
        first = i;
      } else {
        second = i;
        break;
      }
    }
  }
  const int start = second >= 0 ? second : first;
  if (start < 0)
    return {};
  const int units = (frame.size() - start) / 2;
  QString text;
  for (int i = 1; i < units; ++i) {
    const int at = start + 2 * i;
    text.append(QChar(char16_t(uint8_t(frame[at]) | uint8_t(frame[at + 1]) << 8)));
  }
  const int end = text.indexOf(QChar(0));
  return end < 0 ? text : text.left(end);
}

QString FMODReaderImpl::bitrateText(int64_t fileBytes, int64_t lengthMs) {
  if (lengthMs <= 0)
    return {};
  // Bits per millisecond equal kbit/s: 4,800,000 bytes over 200,000 ms give 38,400,000 / 200,000 =
  // 192. Adding 0.5 before floor rounds halves up.
  return QString::number(int64_t(std::floor(double(fileBytes) * 8 / double(lengthMs) + 0.5)));
}

bool FMODReaderImpl::open(const QString& path) {
  QMutexLocker lock(&_mutex);
  // The same path counts as open even if a format getter has dropped the sound since; the next tag
  // request makes it again.
  if (!_currentPath.isEmpty() && path == _currentPath)
    return true;
  if (!Velk::isRegularFile(path))
    return false;
  if (_openForTags(path)) {
    // Set only after success: _openForTags compares its argument with the old _currentPath to see
    // whether the present sound can be kept.
    _currentPath = path;
    return true;
  }
  _currentPath.clear();
  return false;
}

void FMODReaderImpl::close() {
  QMutexLocker lock(&_mutex);
  _currentPath.clear();
  _sound.reset();
  _mode = Closed;
}

// False means that the present sound fits and was kept; true means that _sound is now null and the
// caller has to open one. A decoding sound fits both uses, a tags sound only when forDecoding is
// false.
bool FMODReaderImpl::_releaseUnlessOpenFor(const QString& path, bool forDecoding) {
  if (path == _currentPath && _sound && (_mode == ForDecoding || (_mode == ForTags && !forDecoding)))
    return false;
  _sound.reset();
  return true;
}

bool FMODReaderImpl::_openForTags(const QString& path) {
  if (path == _currentPath && _sound && (_mode == ForTags || _mode == ForDecoding))
    return true;
  _sound.reset();
  if (path.isEmpty())
    return false;
  std::string error;
  _sound = Velk::KitSound::open(path, false, &error);
  if (!_sound) {
    qDebug() << "Error in FMOD system->createSound: " << error.c_str() << "for file:" << path;
    return false;
  }
  if (_sound->bits() != 0)
    selectReader(_sound->bits());
  _mode = ForTags;
  return true;
}

bool FMODReaderImpl::_reopenForDecoding(const QString& path) {
  if (!_releaseUnlessOpenFor(path, true))
    return true;
  if (_currentPath.isEmpty())
    return false;
  std::string error;
  _sound = Velk::KitSound::open(path, true, &error);
  if (!_sound) {
    qDebug() << "Error in FMOD system->createSound: " << error.c_str() << "for file:" << path;
    return false;
  }
  selectReader(_sound->bits());
  _mode = ForDecoding;
  return true;
}

QString FMODReaderImpl::tagByName(const QString& name, int index) {
  QMutexLocker lock(&_mutex);
  return _tagValue(name, index);
}

// Takes no lock, as tagByName already holds _mutex. A sound that was dropped is made again here
// from _currentPath; after close that path is empty and the answer is empty.
QString FMODReaderImpl::_tagValue(const QString& name, int index) {
  if ((_mode == Closed || !_sound) && !_openForTags(_currentPath))
    return {};
  QString text;
  if (!_sound || name.isEmpty() || !_sound->tag(name, index, &text))
    return {};
  return text;
}

QString FMODReaderImpl::_firstTag(int number) {
  for (const QString& name : candidatesOf(number)) {
    const QString text = tagByName(name, 0);
    if (!text.isEmpty())
      return text;
  }
  return {};
}

// Must run without _mutex held: _firstTag goes through tagByName, which locks it, and a QMutex is
// not recursive. The check below also ensures that _sound is there for the cases that use it
// directly.
QString FMODReaderImpl::tag(int number) {
  if (!_openForTags(_currentPath))
    return {};
  switch (number) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 14:
      return _firstTag(number);
    case 0: {
      const QString artist = _firstTag(number);
      if (!artist.isEmpty())
        return artist;
      return nameWithoutSuffix(_currentPath);
    }
    case 7: {
      const QString length = _firstTag(number);
      // The file's own length tag wins; the measured length in milliseconds only stands in for a
      // missing one.
      return !length.isEmpty() ? length : QString::number(_sound->lengthMs());
    }
    case 11: {
      const QString type = _firstTag(number);
      if (!type.isEmpty())
        return type;
      const int sound = _sound->soundType();
      return sound >= 0 && sound < int(std::size(kSoundTypeNames)) ? kSoundTypeNames[sound] : QString();
    }
    case 12:
      return bitrateText(fileBytes(_currentPath), _sound->lengthMs());
    case 13:
      return yearOrEmpty(_firstTag(number));
    default:
      warnUnknownTag(number);
      return {};
  }
}

QStringList FMODReaderImpl::tagNames() {
  QStringList names;
  if (!_openForTags(_currentPath))
    return names;
  for (int i = 0; i < _sound->tagCount(); ++i) {
    names.append(_sound->tagName(i));
    qDebug() << names.last();
  }
  return names;
}

bool FMODReaderImpl::openForDecoding() {
  if (!_reopenForDecoding(_currentPath))
    return false;
  // A sound already open for decoding is kept together with its read position, so it is rewound
  // for every call to start at the first sample.
  _sound->seekData(0);
  return true;
}

// Returns the bytes decoded, not the values written. It needs openForDecoding first; otherwise it
// gives 0. With 16-bit stereo a frame is 4 bytes and a piece 16,384, so a request for 40,000 bytes
// is read as 16,384, 16,384 and 7,232, and at grows by 4,096, 4,096 and 1,808.
int FMODReaderImpl::readData(float* left, float* right, int bytes) {
  if (!_sound || _mode != ForDecoding || left == nullptr || bytes <= 0)
    return 0;
  const int bits = _sound->bits();
  if (_convert == nullptr || bytes < _sound->channels() * bits / 8)
    selectReader(bits);
  if (_convert == nullptr)
    return 0;
  // Decoded and converted a piece at a time: the bytes of a whole long read would have left the
  // cache before their conversion. A piece holds whole frames, and an even number of samples, so
  // that the pairs below fall as they would in one piece.
  constexpr int kPieceFrames = 4096;
  const int frameBytes = std::max(1, _sound->channels() * (bits / 8));
  const int pieceBytes = kPieceFrames * frameBytes;
  _buffer.resize(size_t(std::min(bytes, pieceBytes)));
  int total = 0;
  int at = 0;  // the next value of left (and right)
  while (total < bytes) {
    const int wanted = std::min(pieceBytes, bytes - total);
    const int read = _sound->readData(_buffer.data(), wanted);
    if (read <= 0)
      break;
    at = _convertPiece(read / (bits / 8), left, right, at);
    total += read;
    // A short read is taken as the end of the sound; what it brought has already been converted
    // and counted.
    if (read < wanted)
      break;
  }
  return total;
}

int FMODReaderImpl::_convertPiece(int samples, float* left, float* right, int at) const {
  const char* data = _buffer.data();
  // Dividing by 32768 maps -32768 to -1.0 and 32767 to just below 1.0. With right given, samples
  // alternate between the two channels, so the step is two samples (4 bytes) per frame.
  if (_convert == &sampleFrom16Bit && (right != nullptr || _sound->channels() == 1)) {
    // The common width without a call per sample.
    const int frames = right != nullptr ? samples / 2 : samples;
    const int stride = right != nullptr ? 2 : 1;
    for (int k = 0; k < frames; ++k) {
      int16_t value;
      std::memcpy(&value, data + 2 * stride * k, 2);
      left[at + k] = float(value) * (1.0f / 32768.0f);
      if (right != nullptr) {
        std::memcpy(&value, data + 2 * stride * k + 2, 2);
        right[at + k] = float(value) * (1.0f / 32768.0f);
      }
    }
    return at + frames;
  }
  // j counts samples and at counts output places, so a pair moves j by two and at by one. The
  // second check of j keeps an odd last sample from reading past the piece: 5 samples fill three
  // left and two right values.
  for (int j = 0; j < samples; ++at) {
    left[at] = _convert(data, unsigned(j++));
    if (right != nullptr && j < samples)
      right[at] = _convert(data, unsigned(j++));
  }
  return at;
}

// Like the other format getters below, this answers only for a decoding sound: a sound open for
// tags is released and the result is 0, so openForDecoding has to come first.
int FMODReaderImpl::channels() {
  _releaseUnlessOpenFor(_currentPath, true);
  return _sound ? _sound->channels() : 0;
}

int FMODReaderImpl::bitsPerSample() {
  _releaseUnlessOpenFor(_currentPath, true);
  return _sound ? _sound->bits() : 0;
}

int FMODReaderImpl::lengthMs() {
  _releaseUnlessOpenFor(_currentPath, true);
  return _sound ? int(_sound->lengthMs()) : 0;
}

int64_t FMODReaderImpl::lengthBytes() {
  _releaseUnlessOpenFor(_currentPath, true);
  return _sound ? _sound->lengthBytes() : 0;
}

int64_t FMODReaderImpl::lengthFrames() {
  _releaseUnlessOpenFor(_currentPath, true);
  return _sound ? _sound->lengthFrames() : 0;
}

int FMODReaderImpl::sampleRate() {
  _releaseUnlessOpenFor(_currentPath, true);
  return _sound ? _sound->sampleRate() : 0;
}
