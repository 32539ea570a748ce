#pragma once
// The descriptive strings of a track. The tag reader fills them; the first thirteen are the header
// strings of the track's analysis file, in this order.

#include <QString>

struct TrackMetaData {
  enum Field { Artist, Title, Album, Track, Bpm, Key, Genre, Length, Comment, Type, Bitrate, Year, Label, FileName };
  static constexpr int kFields = 14;
  static constexpr int kHeaderFields = 13;

  QString fields[kFields];
};
