/*
 * Answers tag numbers and basic audio properties for one open file. open puts the file in _file,
 * which tag and the property getters read until close or the next open. tag goes through its
 * sources in a fixed order: the generic tag, the format's name, an ID3v2 frame, the generic
 * numbers, then the audio properties. Text taken from the file passes through toQString.
 */
#include "app/library/TagLibReaderImpl.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <QDebug>
#include <map>

#include "platform/decode/EightBitText.h"
#include "platform/files/NativeNames.h"

namespace {

/// The ID3v2 frame asked for each of these tag numbers.
const std::map<int, TagLib::ByteVector>& id3FrameIds() {
  // Built once, on first use. When the frame is missing, tag() has another source for 3, 7 and 13,
  // but none for 4 and 5, which are then empty.
  static const std::map<int, TagLib::ByteVector> ids{{3, "TRCK"}, {4, "TBPM"}, {5, "TKEY"}, {7, "TLEN"}, {13, "TYER"}};
  return ids;
}

}  // namespace

bool TagLibReaderImpl::open(const QString& path) {
  // Opening the same path again keeps the file as it was read; a change on disk is seen only after
  // close.
  if (!_currentPath.isEmpty() && path == _currentPath)
    return true;
  _file = Velk::isRegularFile(path)
              ? TagLib::FileRef(Velk::encodeFileName(path).constData(), true, TagLib::AudioProperties::Fast)
              : TagLib::FileRef();
  if (_file.isNull()) {
    qDebug() << "taglib failed on" << path;
    return false;
  }
  _currentPath = path;
  return true;
}

void TagLibReaderImpl::close() {
  // Without this, the next open of the same path would report success with no file behind it.
  _currentPath.clear();
  _file = TagLib::FileRef();
}

QString TagLibReaderImpl::tag(int number) {
  if (_file.isNull())
    return {};
  TagLib::Tag* generic = _file.tag();
  if (generic != nullptr) {
    // These numbers end here even when the text is empty; for an empty 0, TagReader::tag falls
    // back on the file name.
    switch (number) {
      case 0:
        return toQString(generic->artist());
      case 1:
        return toQString(generic->title());
      case 2:
        return toQString(generic->album());
      case 6:
        return toQString(generic->genre());
      case 8:
        return toQString(generic->comment());
      default:
        break;
    }
  }
  // The chain answers 11 with the format's name and otherwise finds the ID3v2 tag. Vorbis, MP4 and
  // ASF leave id3 null, and a format not listed here gives an empty text for 11.
  TagLib::File* file = _file.file();
  TagLib::ID3v2::Tag* id3 = nullptr;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (number == 11)
      return QStringLiteral("MP3");
    // With false no tag is created, so the pointer may be null and is checked before use.
    id3 = mpeg->ID3v2Tag(false);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (number == 11)
      return QStringLiteral("FLAC");
    id3 = flac->ID3v2Tag(false);
  } else if (dynamic_cast<TagLib::Vorbis::File*>(file) != nullptr) {
    if (number == 11)
      return QStringLiteral("OGG vorbis");
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    if (number == 11)
      return QStringLiteral("AIFF");
    id3 = aiff->tag();
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (number == 11)
      return QStringLiteral("WAV");
    id3 = wav->ID3v2Tag();
  } else if (dynamic_cast<TagLib::MP4::File*>(file) != nullptr) {
    if (number == 11)
      return QStringLiteral("MP4");
  } else if (dynamic_cast<TagLib::ASF::File*>(file) != nullptr) {
    if (number == 11)
      return QStringLiteral("WMA/ASF");
  }
  const auto frameId = id3FrameIds().find(number);
  if (id3 != nullptr && frameId != id3FrameIds().end()) {
    // The first frame counts when there are several.
    const TagLib::ID3v2::FrameList& frames = id3->frameListMap()[frameId->second];
    if (!frames.isEmpty())
      return toQString(frames.front()->toString());
  }
  // Reached only without a frame, whose text may say more, such as "3/12" for a track. TagLib
  // gives 0 for an unset track or year, so the text is then "0", not empty.
  if (generic != nullptr && number == 3)
    return QString::number(generic->track());
  if (generic != nullptr && number == 13)
    return QString::number(generic->year());
  if (number == 14)
    return {};
  const TagLib::AudioProperties* properties = _file.audioProperties();
  if (properties == nullptr)
    return {};
  // Whole seconds turned into milliseconds: 215 gives "215000". The cast comes before the
  // multiplication so that a very long file does not overflow int.
  if (number == 7)
    return QString::number(int64_t(properties->lengthInSeconds()) * 1000);
  if (number == 12)
    return QString::number(properties->bitrate());
  return {};
}

QString TagLibReaderImpl::tagByName(const QString&, int) {
  return {};
}

QStringList TagLibReaderImpl::tagNames() {
  return {};
}

bool TagLibReaderImpl::openForDecoding() {
  return false;
}

int TagLibReaderImpl::readData(float*, float*, int) {
  return 0;
}

int TagLibReaderImpl::channels() {
  return _file.audioProperties() != nullptr ? _file.audioProperties()->channels() : 0;
}

// The length is offered only as text, through tag(7); 0 here says nothing about the file.
int TagLibReaderImpl::lengthMs() {
  return 0;
}

int64_t TagLibReaderImpl::lengthBytes() {
  return 0;
}

int64_t TagLibReaderImpl::lengthFrames() {
  return 0;
}

int TagLibReaderImpl::bitsPerSample() {
  return _file.audioProperties() != nullptr ? _file.audioProperties()->bitrate() : 0;
}

int TagLibReaderImpl::sampleRate() {
  return _file.audioProperties() != nullptr ? _file.audioProperties()->sampleRate() : 0;
}

QString TagLibReaderImpl::toQString(const TagLib::String& text) {
  // True when every character fits in one byte, whatever the encoding in the file. The bytes C3 A9
  // are valid UTF-8 and become "é"; a lone E9 is not, and becomes "é" as Windows-1252.
  if (text.isLatin1()) {
    const std::string bytes = text.to8Bit(false);
    return Velk::decodeEightBitText(QByteArray(bytes.data(), int(bytes.size())));
  }
  // Characters beyond Latin-1 were already decoded by TagLib, so UTF-8 carries them over without
  // loss.
  const std::string utf8 = text.to8Bit(true);
  return QString::fromUtf8(utf8.data(), int(utf8.size()));
}
