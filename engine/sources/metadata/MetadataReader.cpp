#include "engine/sources/metadata/MetadataReader.h"

#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <QtGlobal>
#include <cmath>

#include "common/analysis/TrackMetaData.h"
#include "engine/sources/metadata/IPodDatabase.h"
#include "platform/decode/GenreNames.h"
#include "platform/decode/Mp4Items.h"
#include "platform/decode/QuickTimeMovie.h"
#include "platform/files/NativeNames.h"

namespace {

using Velk::Mp4Item;
using Velk::QuickTimeMovie;
using Velk::readMp4Items;
using Velk::readQuickTimeMovie;

constexpr int kLongestValue = 255;

/// At most 255 bytes of UTF-8, never cutting a character.
QString limited(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= kLongestValue)
    return text;
  // Byte 255 is the first one to go. If it continues a character, the cut moves back to that
  // character's lead byte: 128 two-byte characters take 256 bytes, the cut falls to 254, and 127
  // characters remain.
  int end = kLongestValue;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
    --end;
  utf8.truncate(end);
  return QString::fromUtf8(utf8);
}

// toCString(true) gives UTF-8, which fromUtf8 copies before the TagLib string can go away.
QString text(const TagLib::String& value) {
  return limited(QString::fromUtf8(value.toCString(true)));
}

// TagLib reports a missing track number or year as 0, which becomes empty text here.
QString number(unsigned int value) {
  return value ? QString::number(value) : QString();
}

/// A genre that is only a list code, "17" or "(17)", by our list; any other text as it is.
QString genreText(const QString& genre) {
  // At most nine digits, so toInt cannot overflow. Text after the code, as in "(17)Rock", prevents
  // the match and the genre stays as it is.
  static const QRegularExpression code(QStringLiteral("^\\(?(\\d{1,9})\\)?$"));
  const QRegularExpressionMatch match = code.match(genre.trimmed());
  return match.hasMatch() ? genreName(match.captured(1).toInt(), GenreSpelling::Engine) : genre;
}

QString id3v2Genre(TagLib::ID3v2::Tag* tag) {
  if (!tag)
    return QString();
  const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["TCON"];
  if (frames.isEmpty())
    return QString();
  // The raw first entry, before TagLib names list codes with its own spellings.
  const auto* frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
  // The cast gives null for a TCON frame that is not a text frame; it then counts as no genre.
  const TagLib::StringList fields = frame ? frame->fieldList() : TagLib::StringList();
  return fields.isEmpty() ? QString() : genreText(text(fields.front()));
}

QString asfAttribute(const TagLib::ASF::Tag* tag, const char* name) {
  const TagLib::ASF::AttributeList list = tag->attribute(name);
  if (list.isEmpty())
    return QString();
  // Only the first value of an attribute is used, as text or as a decimal number.
  const TagLib::ASF::Attribute& value = list.front();
  switch (value.type()) {
    case TagLib::ASF::Attribute::UnicodeType:
      return text(value.toString());
    case TagLib::ASF::Attribute::DWordType:
      return QString::number(value.toUInt());
    case TagLib::ASF::Attribute::QWordType:
      return QString::number(value.toULongLong());
    case TagLib::ASF::Attribute::WordType:
      return QString::number(value.toUShort());
    case TagLib::ASF::Attribute::BoolType:
      return QString::number(value.toBool() ? 1 : 0);
    // Only the first byte counts: the bytes 05 00 give "5".
    case TagLib::ASF::Attribute::BytesType: {
      const TagLib::ByteVector bytes = value.toByteVector();
      return bytes.isEmpty() ? QString() : QString::number(static_cast<unsigned char>(bytes[0]));
    }
    default:
      return QString();
  }
}

// Overwrites all seven fields, with empty text where the tag has none, so a caller must save
// beforehand what it wants to keep. Without a tag nothing changes.
void copyCommonTag(const TagLib::Tag* tag, TrackMetaData& meta) {
  if (!tag)
    return;
  meta.fields[TrackMetaData::Title] = text(tag->title());
  meta.fields[TrackMetaData::Artist] = text(tag->artist());
  meta.fields[TrackMetaData::Album] = text(tag->album());
  meta.fields[TrackMetaData::Comment] = text(tag->comment());
  meta.fields[TrackMetaData::Track] = number(tag->track());
  meta.fields[TrackMetaData::Year] = number(tag->year());
  meta.fields[TrackMetaData::Genre] = genreText(text(tag->genre()));
}

// TagLib gives kbit/s while bitrateText takes bit/s: 128 goes in as 128000 and comes out as "128".
QString bitrateOf(const TagLib::AudioProperties* properties) {
  return properties ? MetadataReader::bitrateText(properties->bitrate() * 1000.0) : QString();
}

/// The Windows Media attributes of ".wma", ".mp3" and ".wav" files.
void readAttributes(const QString& path, const QString& extension, TrackMetaData& meta) {
  const QByteArray name = Velk::encodeFileName(path);
  if (extension == QLatin1String(".wma")) {
    TagLib::ASF::File file(name.constData());
    if (!file.isValid())
      return;
    const TagLib::ASF::Tag* tag = file.tag();
    meta.fields[TrackMetaData::Title] = text(tag->title());
    meta.fields[TrackMetaData::Artist] = text(tag->artist());
    meta.fields[TrackMetaData::Comment] = text(tag->comment());
    meta.fields[TrackMetaData::Album] = asfAttribute(tag, "WM/AlbumTitle");
    // Taken as the attribute's own text rather than as TagLib's integer, so "3/12" stays whole.
    meta.fields[TrackMetaData::Track] = asfAttribute(tag, "WM/TrackNumber");
    meta.fields[TrackMetaData::Genre] = genreText(asfAttribute(tag, "WM/Genre"));
    meta.fields[TrackMetaData::Year] = asfAttribute(tag, "WM/Year");
    meta.fields[TrackMetaData::Bitrate] = bitrateOf(file.audioProperties());
  } else if (extension == QLatin1String(".mp3")) {
    TagLib::MPEG::File file(name.constData());
    if (!file.isValid())
      return;
    copyCommonTag(file.tag(), meta);
    // Must follow copyCommonTag, which sets the genre in TagLib's spelling. The raw ID3v2 entry
    // comes first, then the number in the ID3v1 tag.
    QString genre = id3v2Genre(file.ID3v2Tag());
    if (genre.isEmpty() && file.hasID3v1Tag())
      genre = genreName(static_cast<int32_t>(file.ID3v1Tag()->genreNumber()), GenreSpelling::Engine);
    // With an ID3v1 tag the result is stored even when empty. Without one an empty result leaves
    // the common tag's genre, which may come from an APE tag.
    if (!genre.isEmpty() || file.hasID3v1Tag())
      meta.fields[TrackMetaData::Genre] = genre;
    meta.fields[TrackMetaData::Bitrate] = bitrateOf(file.audioProperties());
  } else {
    // Only ".wav" gets here, since readMetaData calls this function for three extensions. Without
    // an ID3v2 genre the one from copyCommonTag stays.
    TagLib::RIFF::WAV::File file(name.constData());
    if (!file.isValid())
      return;
    copyCommonTag(file.tag(), meta);
    const QString genre = id3v2Genre(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    if (!genre.isEmpty())
      meta.fields[TrackMetaData::Genre] = genre;
    meta.fields[TrackMetaData::Bitrate] = bitrateOf(file.audioProperties());
  }
}

/// "WM/Genre" of a file outside the Windows Media extensions: found only in an ASF file.
QString windowsMediaGenre(const QString& path) {
  // The false leaves out the audio properties, as only the attribute is needed.
  TagLib::ASF::File file(Velk::encodeFileName(path).constData(), false);
  return file.isValid() ? genreText(asfAttribute(file.tag(), "WM/Genre")) : QString();
}

/// The item keys the MP4 path takes, in the order they are tried ("\251" is the byte 0xA9).
struct ItemKey {
  const char* key;
  int field;
  // Marks fields whose binary value is a code into the genre list and not a plain number.
  bool genreList;
};
// The keys are distinct, so an item matches one entry at most. When two items name the same field,
// their order in the item list decides, not the order here. The byte 0xA9 is written in octal
// because a hexadecimal escape would also swallow following letters such as the "a" of "alb".
const ItemKey kItemKeys[] = {
    {"com.apple.quicktime.displayname", TrackMetaData::Title, false},
    {"\251nam", TrackMetaData::Title, false},
    {"com.apple.quicktime.artist", TrackMetaData::Artist, false},
    {"\251ART", TrackMetaData::Artist, false},
    {"com.apple.quicktime.album", TrackMetaData::Album, false},
    {"\251alb", TrackMetaData::Album, false},
    {"com.apple.quicktime.comment", TrackMetaData::Comment, false},
    {"\251cmt", TrackMetaData::Comment, false},
    {"com.apple.quicktime.genre", TrackMetaData::Genre, true},
    {"\251gen", TrackMetaData::Genre, true},
    {"gnre", TrackMetaData::Genre, true},
    {"\251gnr", TrackMetaData::Genre, true},
    {"\251trk", TrackMetaData::Track, false},
    {"trkn", TrackMetaData::Track, false},
    {"\251yad", TrackMetaData::Year, false},
    {"\251day", TrackMetaData::Year, false},
};

/// A value up to its first zero byte or zero 16-bit unit.
QString decodeItem(const Mp4Item& item, bool genreList, const QString& current) {
  const QByteArray& value = item.value;
  switch (item.dataType) {
    case 1:
      return QString::fromUtf8(value.left(value.indexOf('\0') < 0 ? value.size() : value.indexOf('\0')));
    case 2: {
      QString decoded;
      // Big-endian UTF-16; an odd last byte is ignored.
      for (int i = 0; i + 1 < value.size(); i += 2) {
        const quint16 unit = qFromBigEndian<quint16>(value.constData() + i);
        if (unit == 0)
          break;
        decoded.append(QChar(unit));
      }
      return decoded;
    }
    case 0: {
      // Big-endian, from the first four bytes at most: 00 00 00 03 00 0C 00 00 gives "3" for a
      // track. For a genre, 00 12 is 18 and names list entry 17.
      uint32_t code = 0;
      if (value.size() == 2)
        code = qFromBigEndian<uint16_t>(value.constData());
      else
        for (int i = 0; i < 4 && i < value.size(); ++i)
          code = code << 8 | static_cast<unsigned char>(value[i]);
      // Genre codes are stored one above their list index; 0 names nothing.
      return genreList ? genreName(static_cast<int32_t>(code) - 1, GenreSpelling::Engine) : QString::number(code);
    }
    default:
      qDebug("%s(%d) : Unsupported QT metadata encoding: %u", __FILE__, __LINE__, item.dataType);
      // A value in an unknown encoding only fills an empty field, read as Latin-1 up to the first
      // zero byte; it never replaces text found earlier.
      return current.isEmpty()
                 ? QString::fromLatin1(value.left(value.indexOf('\0') < 0 ? value.size() : value.indexOf('\0')))
                 : current;
  }
}

void applyItems(const std::vector<Mp4Item>& items, TrackMetaData& meta) {
  for (const Mp4Item& item : items) {
    for (const ItemKey& key : kItemKeys) {
      if (item.key != QByteArray(key.key))
        continue;
      // A reference, so decodeItem sees what earlier items left in the field and the result below
      // replaces it. The last matching item wins, even across the two calls in readItems.
      QString& field = meta.fields[key.field];
      QString decoded = decodeItem(item, key.genreList, field);
      // A text genre that is only a list code is named by the list as well.
      if (key.genreList && item.dataType != 0)
        decoded = genreText(decoded);
      field = limited(decoded);
      break;
    }
  }
}

/// The MP4 path: false when no reader opens the file.
bool readItems(const QString& path, TrackMetaData& meta) {
  const QByteArray name = Velk::encodeFileName(path);
  {
    // The enclosing block closes this file before FileRef opens the same path.
    TagLib::MP4::File file(name.constData());
    if (file.isValid()) {
      // The keyed QuickTime items first, then the iTunes-style items, which win where both name
      // a field.
      applyItems(readQuickTimeMovie(path).keys, meta);
      applyItems(readMp4Items(file), meta);
      meta.fields[TrackMetaData::Bitrate] = bitrateOf(file.audioProperties());
      return true;
    }
  }
  // Other containers (Ogg, FLAC, AIFF) carry their tags in the fields every tag format has.
  TagLib::FileRef file(name.constData());
  if (file.isNull()) {
    // Raw AAC has no tags, but it opens and plays.
    const QuickTimeMovie movie = readQuickTimeMovie(path);
    // A movie that opens with a bit rate of 0 still counts as read; bitrateText then gives empty
    // text.
    if (movie.opened)
      meta.fields[TrackMetaData::Bitrate] = MetadataReader::bitrateText(static_cast<double>(movie.bitRate));
    return movie.opened;
  }
  // readMetaData may already have put a "WM/Genre" here. copyCommonTag would wipe it, so it is
  // saved and put back when the tag has no genre.
  const QString genre = meta.fields[TrackMetaData::Genre];
  copyCommonTag(file.tag(), meta);
  if (meta.fields[TrackMetaData::Genre].isEmpty())
    meta.fields[TrackMetaData::Genre] = genre;
  meta.fields[TrackMetaData::Bitrate] = bitrateOf(file.audioProperties());
  return true;
}

// Part seconds are dropped and minutes are not split into hours: 225900 ms gives "3:45" and
// 3725000 ms gives "62:05". Negative lengths give "0:00".
QString lengthText(int32_t milliseconds) {
  const int32_t seconds = std::max(milliseconds, 0) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString MetadataReader::fileTypeName(const QString& extension) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {{".mp3", "MP3"}, {".wav", "WAV"}, {".m4a", "M4A"}, {".aif", "AIFF"}, {".aiff", "AIFF"},
                {".ogg", "OGG"}, {".wma", "WMA"}, {".aac", "AAC"}, {".mp4", "MP4"}};
  for (const auto& entry : kTypes)
    if (extension.compare(QLatin1String(entry.extension), Qt::CaseInsensitive) == 0)
      return QString::fromLatin1(entry.type);
  return QString();
}

// For example 128500 is 128.5 and gives "128", while 129500 gives "130".
QString MetadataReader::bitrateText(double bitsPerSecond) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double kbits = std::nearbyint(bitsPerSecond / 1000.0);
  // A NaN fails the comparison, and an infinite value must not reach the cast, which would be
  // undefined. Rates that round to 0, such as 500, give empty text too.
  return kbits > 0 && std::isfinite(kbits) ? QString::number(static_cast<qint64>(kbits)) : QString();
}

bool MetadataReader::readMetaData(const QString& path, TrackMetaData& meta) {
  const QFileInfo info(path);
  // Lower case, so that ".MP3" takes the same path as ".mp3"; a name without a suffix gives empty
  // text and not a lone dot.
  const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix().toLower();
  // Tested before the extension, so an ".mp3" on an iPod is not opened. If the database has no
  // such track its tags are not tried either, and the fields stay as the caller passed them until
  // the name stands in below.
  if (_iPods && _iPods->isOnIPod(path)) {
    // Files on an iPod carry coded names and often no tags: the iPod's database is the source.
    if (const std::optional<IPodTrack> track = _iPods->findTrack(path)) {
      meta.fields[TrackMetaData::Title] = track->title;
      meta.fields[TrackMetaData::Artist] = track->artist;
      meta.fields[TrackMetaData::Album] = track->album;
      meta.fields[TrackMetaData::Comment] = track->comment;
      meta.fields[TrackMetaData::Track] = track->trackNumber;
      meta.fields[TrackMetaData::Genre] = track->genre;
      meta.fields[TrackMetaData::Bitrate] = track->bitrate;
      meta.fields[TrackMetaData::Year] = track->year;
      // The only place here that sets the length; the tag paths leave it alone.
      meta.fields[TrackMetaData::Length] = lengthText(track->lengthMs);
      meta.fields[TrackMetaData::Type] = fileTypeName(extension);
    }
  } else if (extension == QLatin1String(".wma") || extension == QLatin1String(".mp3") ||
             extension == QLatin1String(".wav")) {
    // Set before the tags are read, so a file TagLib cannot parse still has its type, and the
    // method still returns true.
    meta.fields[TrackMetaData::Type] = fileTypeName(extension);
    readAttributes(path, extension, meta);
  } else {
    // Must come before readItems, whose items or tags may replace this genre with their own.
    meta.fields[TrackMetaData::Genre] = windowsMediaGenre(path);
    if (!readItems(path, meta))
      return false;
    meta.fields[TrackMetaData::Type] = fileTypeName(extension);
  }
  // The name stands in for missing tags, shown as the browser shows it.
  if (meta.fields[TrackMetaData::Artist].isEmpty() && meta.fields[TrackMetaData::Title].isEmpty())
    meta.fields[TrackMetaData::Artist] = Velk::shownFileName(info.completeBaseName());
  // Replaces what the caller stored, such as the full path that MetaDataCache::_build puts there
  // first, with the bare name and its extension.
  meta.fields[TrackMetaData::FileName] = info.fileName();
  return true;
}
