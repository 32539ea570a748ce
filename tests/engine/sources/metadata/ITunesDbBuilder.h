#pragma once
// Builds iPod music databases chunk by chunk for the tests, with every length and count under the
// test's control, and lays them out as a mounted iPod: <root>/iPod_Control/iTunes/iTunesDB.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <vector>

#include "support/MountInfoLines.h"

namespace ITunesDb {

inline QByteArray int32(int32_t value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian<int32_t>(value, bytes.data());
  return bytes;
}

/// A chunk: identifier, header length, offset-8 value (the total length when sizeOrCount is -1),
/// the header's fields from offset 12 (padded with zeros to headerLength), then the children.
inline QByteArray chunk(const char* id, int32_t headerLength, const QByteArray& fields, const QByteArray& children,
                        int32_t sizeOrCount = -1) {
  QByteArray header = QByteArray(id, 4) + int32(headerLength) + int32(0) + fields;
  if (header.size() < headerLength)
    header.append(QByteArray(headerLength - header.size(), '\0'));
  const int32_t total = sizeOrCount == -1 ? header.size() + children.size() : sizeOrCount;
  header.replace(8, 4, int32(total));
  return header + children;
}

inline QByteArray utf16(const QString& text) {
  QByteArray bytes;
  for (QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

/// A string object: its type at 12, its bytes from offset 40.
inline QByteArray stringObject(int32_t type, const QByteArray& bytes) {
  return chunk("mhod", 24, int32(type) + QByteArray(24, '\0') + bytes, QByteArray());
}
inline QByteArray stringObject(int32_t type, const QString& text) {
  return stringObject(type, utf16(text));
}

struct Track {
  int32_t id = 1;
  QString title;
  QString artist;
  QString album;
  QString genre;
  QString comment;
  /// As the iPod writes it: ":iPod_Control:Music:F00:ABCD.mp3".
  QString location;
  int32_t trackNumber = 0;
  int32_t year = 0;
  int32_t bitrate = 0;
  int32_t lengthMs = 0;
  /// String objects added after the usual ones.
  std::vector<QByteArray> extraStrings;
};

/// A track with every field set, at iPod_Control/Music/F00/ABCD.mp3.
inline Track sampleTrack() {
  Track t;
  t.id = 7;
  t.title = QStringLiteral("Night Drive");
  t.artist = QStringLiteral("Kollektiv");
  t.album = QStringLiteral("Autobahn Tapes");
  t.genre = QStringLiteral("Techno");
  t.comment = QStringLiteral("warm-up");
  t.location = QStringLiteral(":iPod_Control:Music:F00:ABCD.mp3");
  t.trackNumber = 3;
  t.year = 1999;
  t.bitrate = 256;
  t.lengthMs = 245000;
  return t;
}

inline QByteArray track(const Track& t) {
  std::vector<QByteArray> strings;
  const std::pair<int32_t, QString> texts[] = {{1, t.title},  {2, t.location}, {3, t.album},
                                               {4, t.artist}, {5, t.genre},    {8, t.comment}};
  for (const auto& [type, text] : texts)
    if (!text.isEmpty())
      strings.push_back(stringObject(type, text));
  strings.insert(strings.end(), t.extraStrings.begin(), t.extraStrings.end());
  QByteArray children;
  for (const QByteArray& s : strings)
    children += s;
  const QByteArray fields = int32(static_cast<int32_t>(strings.size())) + int32(t.id) + QByteArray(20, '\0') +
                            int32(t.lengthMs) + int32(t.trackNumber) + int32(0) + int32(t.year) + int32(t.bitrate);
  return chunk("mhit", 156, fields, children);
}

inline QByteArray trackList(const std::vector<QByteArray>& tracks, int32_t count = -1) {
  QByteArray children;
  for (const QByteArray& t : tracks)
    children += t;
  return chunk("mhlt", 92, QByteArray(), children, count == -1 ? static_cast<int32_t>(tracks.size()) : count) +
         QByteArray();
}

inline QByteArray playlist(const QString& name, const std::vector<int32_t>& trackIds) {
  QByteArray children = stringObject(1, name);
  for (size_t i = 0; i < trackIds.size(); ++i) {
    // Each item carries a position object (type 100), which is not read.
    const QByteArray position = stringObject(100, int32(static_cast<int32_t>(i)));
    children += chunk("mhip", 76, int32(1) + int32(0) + int32(0) + int32(trackIds[i]), position);
  }
  return chunk("mhyp", 108, int32(1) + int32(static_cast<int32_t>(trackIds.size())) + int32(0), children);
}

inline QByteArray playlistList(const std::vector<QByteArray>& playlists, int32_t count = -1) {
  QByteArray children;
  for (const QByteArray& p : playlists)
    children += p;
  return chunk("mhlp", 92, QByteArray(), children, count == -1 ? static_cast<int32_t>(playlists.size()) : count);
}

inline QByteArray dataSet(int32_t type, const QByteArray& content) {
  return chunk("mhsd", 96, int32(type), content);
}

inline QByteArray database(const std::vector<QByteArray>& dataSets) {
  QByteArray children;
  for (const QByteArray& d : dataSets)
    children += d;
  return chunk("mhbd", 104, QByteArray(), children);
}

/// Writes the database under root as an iPod keeps it.
inline bool writeDatabase(const QString& root, const QByteArray& bytes) {
  if (!QDir().mkpath(root + QStringLiteral("/iPod_Control/iTunes")))
    return false;
  QFile file(root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/// A line of /proc/self/mountinfo for a mount point (blanks escaped as the kernel does).
using TestSupport::mountLine;

}  // namespace ITunesDb
