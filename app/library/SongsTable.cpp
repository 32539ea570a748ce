/*
 * Translates field numbers into a song's texts and into column names. The switches in nameOf,
 * songText and songSetValue must cover the same text fields, so a new field needs a case in each.
 * Path stands apart: it has a name and a shown value but no stored text, and it cannot be set
 * here. columnName serves nameOf's results as ready-made strings.
 */
#include "app/library/SongsTable.h"

#include "app/library/Song.h"
#include "platform/files/NativeNames.h"

#include <QDebug>
#include <array>

const char* SongsTable::nameOf(int field) {
  switch (field) {
    case Title:
      return "title";
    case Artist:
      return "artist";
    case Album:
      return "album";
    case Year:
      return "year";
    case Track:
      return "track";
    case Genre:
      return "genre";
    case Custom1:
      return "custom1";
    case Custom2:
      return "custom2";
    case Custom3:
      return "custom3";
    case Type:
      return "type";
    case Label:
      return "label";
    case Length:
      return "length";
    case Bitrate:
      return "bitrate";
    case Key:
      return "key";
    case Bpm:
      return "bpm";
    case Path:
      return "path";
  }
  qCritical().nospace() << "SongsTable::nameOf(). Invalid field " << field;
  return "";
}

// Stored texts are returned as they are. Path is derived instead: a song at "/music/a.mp3" yields
// the shown form of "a.mp3".
QString SongsTable::songGetValue(const Song& song, int field) {
  if (const QString* text = songText(song, field))
    return *text;
  if (field == Path)
    return Velk::shownFileName(fileNameOf(song).toString());
  qCritical().nospace() << "SongsTable::songGetValue(). Invalid field " << field;
  return QString();
}

// The view points into the song's own path string, so it must not outlive the song or a change of
// its path.
QStringView SongsTable::fileNameOf(const Song& song) {
  // A path without '/' is all file name (lastIndexOf gives -1).
  return QStringView(song.path()).mid(song.path().lastIndexOf(QLatin1Char('/')) + 1);
}

// Hands out the address of the song's own string without copying it, valid as long as the song
// lives. Null means the field has no stored text, which covers Path as well as invalid numbers;
// nothing is logged, so callers can use it as a test.
const QString* SongsTable::songText(const Song& song, int field) {
  switch (field) {
    case Title:
      return &song.title();
    case Artist:
      return &song.artist();
    case Album:
      return &song.album();
    case Year:
      return &song.year();
    case Track:
      return &song.track();
    case Genre:
      return &song.genre();
    case Custom1:
      return &song.custom1();
    case Custom2:
      return &song.custom2();
    case Custom3:
      return &song.custom3();
    case Type:
      return &song.type();
    case Label:
      return &song.label();
    case Length:
      return &song.length();
    case Bitrate:
      return &song.bitrate();
    case Key:
      return &song.key();
    case Bpm:
      return &song.bpm();
    default:
      return nullptr;
  }
}

void SongsTable::songSetValue(Song& song, int field, const QString& text) {
  // Each setter case leaves the function, so the error below is reached only by Path and by
  // unknown numbers.
  switch (field) {
    case Title:
      return song.setTitle(text);
    case Artist:
      return song.setArtist(text);
    case Album:
      return song.setAlbum(text);
    case Year:
      return song.setYear(text);
    case Track:
      return song.setTrack(text);
    case Genre:
      return song.setGenre(text);
    case Custom1:
      return song.setCustom1(text);
    case Custom2:
      return song.setCustom2(text);
    case Custom3:
      return song.setCustom3(text);
    case Type:
      return song.setType(text);
    case Label:
      return song.setLabel(text);
    case Length:
      return song.setLength(text);
    case Bitrate:
      return song.setBitrate(text);
    case Key:
      return song.setKey(text);
    case Bpm:
      return song.setBpm(text);
    // The path is part of the song's identity and changes through Song::setSource or setLocation,
    // which keep the location in step.
    case Path:
      break;
  }
  qCritical().nospace() << "SongsTable::songSetValue(). Invalid field " << field;
}

const QString& SongsTable::columnName(int field) {
  // A function-local static is initialised exactly once even when several threads ask first (the
  // database statements run on worker threads); afterwards it is only read.
  static const std::array<QString, TextFieldCount> names = [] {
    std::array<QString, TextFieldCount> table;
    // Relies on the text fields being numbered from 0 without gaps up to TextFieldCount.
    for (int i = 0; i < TextFieldCount; ++i)
      table[i] = QString::fromLatin1(nameOf(i));
    return table;
  }();
  // The function returns a reference, so the empty answer also needs a string that outlives the
  // call.
  static const QString none;
  Q_ASSERT_X(field >= 0 && field < TextFieldCount, "SongsTable::columnName", "not a text field");
  // The assertion vanishes in builds without debug checks; this test still keeps the index inside
  // the array there.
  if (field < 0 || field >= TextFieldCount)
    return none;
  return names[field];
}
