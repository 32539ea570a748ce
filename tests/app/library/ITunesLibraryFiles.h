#pragma once
// iTunes library files for the tests, written the way the application writes them: a property list
// with the "Tracks" dictionary (one dictionary per track, each key directly followed by its value)
// and the "Playlists" array. Also the library most tests read: seven tracks of every kind the
// browser treats apart, ten plain file tracks, and three playlists.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

/// One track dictionary; an empty text or a negative number leaves its key out.
struct LibraryTrack {
  LibraryTrack(int id, const QString& location) : id(id), location(location) {}

  int id;
  QString location;
  QString trackType = QStringLiteral("File");
  QString kind = QStringLiteral("MPEG audio file");
  int totalTime = 200000;
  int bitRate = 256;
  QString name;
  QString artist;
  QString album;
  QString genre;
  QString comments;
  int year = -1;
  QString trackNumber;
};

/// One playlist: its name and the track ids of its items.
struct LibraryPlaylist {
  QString name;
  QVector<int> items;
};

namespace ITunesLibraryFiles {

inline QString escaped(const QString& text) {
  return text.toHtmlEscaped();
}

inline void pair(QString& xml, const char* indent, const QString& key, const QString& valueElement) {
  xml += QStringLiteral("%1<key>%2</key>%3\n").arg(QLatin1String(indent), escaped(key), valueElement);
}

inline QString stringValue(const QString& text) {
  return QStringLiteral("<string>%1</string>").arg(escaped(text));
}

inline QString integerValue(qint64 number) {
  return QStringLiteral("<integer>%1</integer>").arg(number);
}

/// The track's dictionary, as it stands under "Tracks" (with its id key before it).
inline QString trackXml(const LibraryTrack& track) {
  const char* in = "\t\t\t";
  QString xml = QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n").arg(track.id);
  pair(xml, in, QStringLiteral("Track ID"), integerValue(track.id));
  const std::pair<const char*, const QString*> texts[] = {{"Name", &track.name},
                                                          {"Artist", &track.artist},
                                                          {"Album", &track.album},
                                                          {"Genre", &track.genre},
                                                          {"Kind", &track.kind},
                                                          {"Comments", &track.comments},
                                                          {"Track Number", &track.trackNumber},
                                                          {"Track Type", &track.trackType},
                                                          {"Location", &track.location}};
  for (const auto& [key, value] : texts)
    if (!value->isEmpty())
      pair(xml, in, QLatin1String(key), stringValue(*value));
  if (track.totalTime >= 0)
    pair(xml, in, QStringLiteral("Total Time"), integerValue(track.totalTime));
  if (track.bitRate >= 0)
    pair(xml, in, QStringLiteral("Bit Rate"), integerValue(track.bitRate));
  if (track.year >= 0)
    pair(xml, in, QStringLiteral("Year"), integerValue(track.year));
  xml += QStringLiteral("\t\t</dict>\n");
  return xml;
}

inline QString playlistXml(const LibraryPlaylist& playlist) {
  QString xml = QStringLiteral("\t\t<dict>\n");
  pair(xml, "\t\t\t", QStringLiteral("Name"), stringValue(playlist.name));
  pair(xml, "\t\t\t", QStringLiteral("Playlist ID"), integerValue(9000));
  xml += QStringLiteral("\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
  for (int id : playlist.items)
    xml +=
        QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>%1</integer>\n\t\t\t\t</dict>\n").arg(id);
  xml += QStringLiteral("\t\t\t</array>\n\t\t</dict>\n");
  return xml;
}

/// A whole library file.
inline QByteArray libraryXml(const QVector<LibraryTrack>& tracks, const QVector<LibraryPlaylist>& playlists) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Major Version</key><integer>1</integer>\n\t<key>Music "
      "Folder</key><string>file://localhost/music/</string>\n"
      "\t<key>Tracks</key>\n\t<dict>\n");
  for (const LibraryTrack& track : tracks)
    xml += trackXml(track);
  xml += QStringLiteral("\t</dict>\n");
  if (!playlists.isEmpty()) {
    xml += QStringLiteral("\t<key>Playlists</key>\n\t<array>\n");
    for (const LibraryPlaylist& playlist : playlists)
      xml += playlistXml(playlist);
    xml += QStringLiteral("\t</array>\n");
  }
  xml += QStringLiteral("</dict>\n</plist>\n");
  return xml.toUtf8();
}

/// Plain file tracks numbered from firstId, at "/music/<folder>/<n>.mp3" with n from 1.
inline QVector<LibraryTrack> plainTracks(int count, int firstId, const QString& folder) {
  QVector<LibraryTrack> tracks;
  for (int i = 0; i < count; ++i) {
    LibraryTrack track{
        firstId + i,
        QStringLiteral("file://localhost/music/%1/%2.mp3").arg(folder).arg(i + 1, 2, 10, QLatin1Char('0'))};
    track.name = QStringLiteral("Track %1").arg(i + 1);
    tracks << track;
  }
  return tracks;
}

/// The seven tracks of every kind (ids 1 to 7) and ten plain ones (ids 11 to 20, in "/music/ten/").
inline QVector<LibraryTrack> standardTracks() {
  LibraryTrack windows{1, QStringLiteral("file://localhost/C:/Music/Some%20Band/a.mp3")};
  windows.name = QStringLiteral("Alpha");
  windows.artist = QStringLiteral("Some Band");
  windows.album = QStringLiteral("First");
  windows.genre = QStringLiteral("House");
  windows.comments = QStringLiteral("line one\r\nline two");
  windows.year = 1999;
  windows.trackNumber = QStringLiteral("3");
  windows.totalTime = 185000;
  windows.bitRate = 320;
  LibraryTrack posix{2, QStringLiteral("file://localhost/music/u/My%20Music/b.mp3")};
  posix.totalTime = 3725000;
  LibraryTrack video{3, QStringLiteral("file://localhost/music/u/clip.m4v")};
  video.kind = QStringLiteral("MPEG-4 video file");
  LibraryTrack url{4, QStringLiteral("http://radio.example/stream.mp3")};
  url.trackType = QStringLiteral("URL");
  LibraryTrack untyped{5, QStringLiteral("file://localhost/music/u/c.mp3")};
  untyped.trackType.clear();
  LibraryTrack mpg{6, QStringLiteral("file://localhost/music/u/movie.MPG")};
  LibraryTrack bare{7, QStringLiteral("file://localhost/music/u/d.mp3")};
  bare.bitRate = -1;
  bare.totalTime = 0;
  return QVector<LibraryTrack>{windows, posix, video, url, untyped, mpg, bare} +
         plainTracks(10, 11, QStringLiteral("ten"));
}

inline QVector<LibraryPlaylist> standardPlaylists() {
  QVector<int> all;
  for (const LibraryTrack& track : standardTracks())
    all << track.id;
  QVector<int> ten;
  for (int id = 11; id <= 20; ++id)
    ten << id;
  return {{QStringLiteral("Library"), all}, {QStringLiteral("Party"), {1, 3, 2}}, {QStringLiteral("Ten"), ten}};
}

inline QByteArray standardLibrary() {
  return libraryXml(standardTracks(), standardPlaylists());
}

/// Writes the whole file under its name at once (a new file renamed over the old one).
inline bool writeLibrary(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace ITunesLibraryFiles
