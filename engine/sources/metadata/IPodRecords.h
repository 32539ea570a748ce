#pragma once
// What the iPod's music database says about one track and one playlist.

#include <QString>
#include <cstdint>
#include <vector>

struct IPodTrack {
  int32_t id = 0;
  QString title;
  QString artist;
  QString album;
  QString genre;
  QString comment;
  /// The file's path below the iPod's root, with "/" separators (iPod_Control/Music/F00/ABCD.mp3).
  QString location;
  /// Decimal texts of the database's numbers; the bit rate in kbit/s.
  QString trackNumber;
  QString year;
  QString bitrate;
  int32_t lengthMs = 0;
};

struct IPodPlaylistRecord {
  QString name;
  /// Track ids in item order.
  std::vector<int32_t> trackIds;
};
