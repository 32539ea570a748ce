#pragma once
// Fills a track's metadata record from where its descriptions live: the database of the iPod the
// file lies on, the tags of ".wma", ".mp3" and ".wav" files (the Windows Media attribute names),
// or the metadata items of every other file (the MP4 item keys). Every text is cut to 255 bytes
// of UTF-8; the items after a long one are still read. When neither artist nor title is found the
// artist is the file's name without extension.
//
// Keeps no state between calls; the metadata cache, its only caller, serialises the calls (the
// iPod database it reads is not locked).

#include <QString>

class IPodDatabase;
struct TrackMetaData;

class MetadataReader {
public:
  /// iPods may be null: no file is on an iPod.
  explicit MetadataReader(IPodDatabase* iPods) : _iPods(iPods) {}

  /// Fills meta from the file's tags; false only when the file belongs to the MP4 reader path and
  /// cannot be opened (meta then holds what was found before, at most the genre).
  bool readMetaData(const QString& path, TrackMetaData& meta);

  /// The type name of an extension with its dot ("MP3" for ".mp3"), compared without regard to
  /// case; empty for extensions the engine has no name for.
  static QString fileTypeName(const QString& extension);
  /// The kbit/s text of a bit rate in bit/s: divided by 1000, rounded half to even, empty for 0.
  static QString bitrateText(double bitsPerSecond);

private:
  IPodDatabase* _iPods;
};
