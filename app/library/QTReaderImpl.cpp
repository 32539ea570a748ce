/*
 * Answers the tag reader's questions about one file and feeds it decoded sound. A successful open
 * fills the item list and the bit rate; tag then turns a number into a key and searches that list,
 * or derives its answer from the path, the length or the bit rate. For sound, openForDecoding has
 * to come before readData, which walks a byte position through the session and scales the samples
 * to floats. Byte counts are those of the session's 16-bit format, not of the floats handed out.
 */
#include "app/library/QTReaderImpl.h"

#include <QDebug>
#include <algorithm>
#include <cstring>

#include "app/library/QuickTime.h"
#include "platform/files/NativeNames.h"

namespace {

/// The metadata key asked for each tag number; "none" names no item.
const char* const kQtTagKeys[] = {
    "\xA9"
    "art",
    "\xA9"
    "nam",
    "\xA9"
    "alb",
    "trkn",
    "tmpo",
    "none",
    "gnre",
    "none",
    "\xA9"
    "cmt",
    "none",
    "none",
    "none",
    "none",
    "\xA9"
    "day",
    "cprt",
    "none"};

/// The bytes up to the first zero byte.
QByteArray untilZero(const QByteArray& bytes) {
  const int end = bytes.indexOf('\0');
  return end < 0 ? bytes : bytes.left(end);
}

/// The value's bytes as a big-endian unsigned number.
uint64_t bigEndian(const QByteArray& value) {
  uint64_t number = 0;
  // The cast stops a byte of 0x80 or more from being sign-extended over the bits already gathered.
  // The bytes 01 02 give 258, and an empty value gives 0.
  for (const char byte : value)
    number = number << 8 | uint8_t(byte);
  return number;
}

// Latin-1 turns each byte into one character, so the 0xA9 byte survives and compares equal to the
// one in kQtTagKeys. Lower-casing lets a stored "\xA9ART" match the table's "\xA9art".
QString keyText(const QTMetadataItem& item) {
  return QString::fromLatin1(untilZero(item.key)).toLower();
}

}  // namespace

QTReaderImpl::QTReaderImpl(bool quickTimePresent) : _quickTimePresent(quickTimePresent) {
  _items.reserve(8);
}

QTReaderImpl::~QTReaderImpl() = default;

bool QTReaderImpl::open(const QString& path) {
  _bitrate = 0;
  // New helpers replace those of the previous file, so no open file or extraction carries over.
  _extractor = std::make_unique<QTAudioSession>();
  _metadata = std::make_unique<QTMovieMetadata>();
  qDebug() << "QT meatdata for:" << path;
  _items.clear();
  // The tests run left to right and stop at the first failure, so the file type is settled before
  // anything opens the path.
  if (_quickTimePresent && Velk::isRegularFile(path) && _extractor->open(path) && _metadata->readItems(path, _items)) {
    _currentPath = path;
    _readPosition = 0;
    // 128000 bit/s becomes 128. The −1 for a file without sound rounds to 0, the same as an
    // unknown rate.
    _bitrate = qRound(_metadata->readBitRate(path) * 0.001);
    qDebug() << "QT meatdata for:" << path << "loaded";
    return true;
  }
  _items.clear();
  // The session object still exists after a failure; the empty path is what makes openForDecoding
  // refuse.
  _currentPath.clear();
  return false;
}

void QTReaderImpl::close() {
  qDebug() << "QT: closing" << _currentPath;
  // Without a session the format and length getters answer 0, and both decoding calls fail early.
  _extractor.reset();
  _metadata.reset();
  _items.clear();
  _currentPath.clear();
  _readPosition = 0;
}

QString QTReaderImpl::valueText(const QTMetadataItem& item) {
  const QByteArray& value = item.value;
  switch (item.dataType) {
    case 0: {
      // Type 0 says nothing about the layout, so the key has to decide how the bytes are read.
      const QByteArray key = untilZero(item.key).toLower();
      // The genre code is stored one above the ID3v1 genre number.
      if (key == "gnre" && value.size() >= 2)
        return QString::number(int(bigEndian(value.left(2))) - 1);
      // Track and total are big-endian 16-bit numbers at bytes 2 and 4, so their low bytes are at
      // 3 and 5: 00 00 00 03 00 0C reads "3/12".
      if (key == "trkn" && value.size() >= 6)
        return QString::number(uint8_t(value[3])) + '/' + QString::number(uint8_t(value[5]));
      return {};
    }
    case 1:
      return QString::fromUtf8(untilZero(value));
    case 2: {
      QString text;
      // Big-endian UTF-16, so 00 41 is "A". A single byte left at the end is ignored, and a zero
      // unit ends the text.
      for (int i = 0; i + 1 < value.size(); i += 2) {
        const char16_t unit = char16_t(uint8_t(value[i]) << 8 | uint8_t(value[i + 1]));
        if (unit == 0)
          break;
        text.append(QChar(unit));
      }
      return text;
    }
    case 3:
      return QString::fromLocal8Bit(untilZero(value));
    case 21:
    case 22: {
      const int size = value.size();
      if (size != 1 && size != 2 && size != 4 && size != 8)
        return {};
      const uint64_t bits = bigEndian(value);
      if (item.dataType == 22)
        return QString::number(bits);
      // Moves the value's sign bit to the top of 64 bits; shifting back then copies it downwards.
      // The single byte FF has a shift of 56 and comes out as −1, while eight bytes need no shift.
      const int shift = 64 - size * 8;
      return QString::number(int64_t(bits << shift) >> shift);
    }
    case 23: {
      if (value.size() != 4)
        return {};
      const uint32_t bits = uint32_t(bigEndian(value));
      float number;
      // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1, not
      // 1065353216.
      std::memcpy(&number, &bits, sizeof number);
      return QString::number(double(number), 'g', 6);
    }
    case 24: {
      if (value.size() != 8)
        return {};
      const uint64_t bits = bigEndian(value);
      double number;
      std::memcpy(&number, &bits, sizeof number);
      return QString::number(number, 'g', 6);
    }
    default:
      qWarning() << "GUI(Browser):"
                 << "static QString QTReaderImpl::valueText(const QTMetadataItem&)"
                 << " Unsupported data type: " << item.dataType << "key: " << item.key;
      return {};
  }
}

QString QTReaderImpl::tagByName(const QString& name, int) {
  for (const QTMetadataItem& item : _items) {
    if (keyText(item) != name)
      continue;
    const QString text = valueText(item);
    // A match without readable text does not end the search, so a later item with the same key can
    // still answer.
    if (!text.isEmpty())
      return text;
  }
  return {};
}

QString QTReaderImpl::tag(int number) {
  // The range check keeps the index inside the table's sixteen entries; other numbers get a null
  // key and end in the default case.
  const QString key = number >= 0 && number <= 15 ? QString::fromLatin1(kQtTagKeys[number]) : QString();
  switch (number) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 14:
      return tagByName(key, 0);
    case 1: {
      const QString title = tagByName(key, 0);
      if (!title.isEmpty())
        return title;
      // An untitled song shows its file name instead.
      return nameWithoutSuffix(_currentPath);
    }
    case 7:
      return QString::number(uint(lengthMs()));
    case 11: {
      const int dot = _currentPath.lastIndexOf('.');
      return (dot < 0 ? _currentPath : _currentPath.mid(dot + 1)).toUpper();
    }
    case 12:
      return _bitrate >= 1 ? QString::number(_bitrate) : QString();
    case 13:
      return yearOrEmpty(tagByName(key, 0));
    default:
      warnUnknownTag(number);
      return {};
  }
}

// Gives one lower-cased name per item in list order, repeats included.
QStringList QTReaderImpl::tagNames() {
  QStringList names;
  for (const QTMetadataItem& item : _items)
    names.append(keyText(item));
  return names;
}

bool QTReaderImpl::openForDecoding() {
  if (!_extractor || _currentPath.isEmpty())
    return false;
  // Ending any earlier extraction first lets a caller start again from the beginning at any time.
  _extractor->endExtraction();
  _readPosition = 0;
  return _extractor->beginExtraction(0, _extractor->sampleCount()) == 0;
}

// Returns the bytes consumed, rounded down to whole frames. With 4 bytes per stereo frame, a
// request for 4098 yields 1024 floats per channel and returns 4096.
int QTReaderImpl::readData(float* left, float* right, int bytes) {
  if (!_extractor || _extractor->channels() == 0 || _extractor->sampleSize() == 0 || left == nullptr)
    return 0;
  const int frameBytes = _extractor->channels() * _extractor->sampleSize() / 8;
  _extractor->setPosition(_readPosition / frameBytes);
  const int64_t remaining = lengthBytes() - _readPosition;
  if (bytes > remaining)
    bytes = int(std::max<int64_t>(remaining, 0));
  const int frames = bytes / frameBytes;
  if (frames <= 0)
    return 0;
  // Whole frames keep _readPosition on a frame boundary, which the division in setPosition's
  // argument and the test for the last read both rely on.
  bytes = frames * frameBytes;
  _left.resize(size_t(frames));
  _right.resize(size_t(frames));
  // Only a bad argument stops the read. When the file can no longer be positioned the arrays hold
  // zeros, so silence is delivered and the position still advances.
  if (_extractor->read(bytes, _readPosition + bytes == lengthBytes(), _left.data(), _right.data()) == kQTBadArgument)
    return 0;
  _readPosition += bytes;
  for (int i = 0; i < frames; ++i) {
    // Dividing by 2^31 fits samples held in the upper half of an int32: 16384 arrives as
    // 1073741824 and becomes 0.5.
    left[i] = float(double(_left[size_t(i)]) / 2147483648.0);
    if (right != nullptr)
      right[i] = float(double(_right[size_t(i)]) / 2147483648.0);
  }
  return bytes;
}

int QTReaderImpl::channels() {
  return _extractor ? _extractor->channels() : 0;
}

int QTReaderImpl::bitsPerSample() {
  return _extractor ? _extractor->sampleSize() : 0;
}

int64_t QTReaderImpl::lengthFrames() {
  return _extractor ? _extractor->sampleCount() : 0;
}

int QTReaderImpl::sampleRate() {
  return _extractor ? _extractor->destination().sampleRate : 0;
}

int QTReaderImpl::lengthMs() {
  const int rate = sampleRate();
  // The frame count is 64-bit, so the multiplication happens in 64 bits before the narrowing;
  // 441000 frames at 44100 give 10000.
  return rate > 0 ? int(lengthFrames() * 1000 / rate) : 0;
}

int64_t QTReaderImpl::lengthBytes() {
  return int64_t(bitsPerSample() / 8) * channels() * lengthFrames();
}
