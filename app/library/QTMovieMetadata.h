#pragma once
// The metadata items and the bit rate of an AAC, MP4 or M4A file, for the tag reader's song
// table. The items come in the file's order: first the iTunes-style items (key format 'itsk', the
// key's four bytes as stored, "\xA9nam"; a freeform item 'itlk' with the key
// "----:<mean>:<name>"), then the items a "keys" box names (key format 'mdta',
// "com.apple.quicktime.artist"). Keys and values keep at most 255 bytes.
//
// Threads: one thread at a time (the tag reader serialises its readers).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct QTMetadataItem {
  QByteArray key;
  uint32_t keyFormat = 0;
  /// As the MP4 data box says: 1 UTF-8, 2 UTF-16, 13 JPEG, 14 PNG, 21 signed integer, ...
  uint32_t dataType = 0;
  QByteArray value;
};

class QTMovieMetadata {
public:
  /// The longest key and value kept, in bytes.
  static constexpr int kMaxBytes = 255;

  /// Replaces items with the file's items; false (items empty) when the file does not open.
  bool readItems(const QString& path, std::vector<QTMetadataItem>& items) const;
  /// The sound's bit rate in bit/s; 0 when the file does not open, −1 when it holds no sound.
  int32_t readBitRate(const QString& path) const;
};
