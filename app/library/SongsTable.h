#pragma once
// The field table of the song record: numbers for the fifteen text fields and their column names,
// and reading and writing a field by number. The song database's columns and statements, the
// providers and the browser's song list all go through these numbers and names.
//
// The field order (custom1..custom3 before type..bpm) is the database's column order and differs
// from the member order of Song; each holds where it is used.

#include <QString>
#include <QStringView>

class Song;

class SongsTable {
public:
  enum Field {
    Title = 0,
    Artist = 1,
    Album = 2,
    Year = 3,
    Track = 4,
    Genre = 5,
    Custom1 = 6,
    Custom2 = 7,
    Custom3 = 8,
    Type = 9,
    Label = 10,
    Length = 11,
    Bitrate = 12,
    Key = 13,
    Bpm = 14,
    /// Read only: the file name, the song's path after its last '/'.
    Path = 16
  };
  /// The stored text fields are 0 to TextFieldCount - 1.
  static constexpr int TextFieldCount = 15;

  /// The column name of field 0..14 or 16; for any other number "" (logged).
  static const char* nameOf(int field);
  /// The text of field 0..14, or the file name for 16; for any other number "" (logged).
  static QString songGetValue(const Song& song, int field);
  /// The stored text of field 0..14 itself, for reading many songs without copies; null for any
  /// other number (not logged).
  static const QString* songText(const Song& song, int field);
  /// The file name of field 16 (the path after its last '/'), without a copy.
  static QStringView fileNameOf(const Song& song);
  /// Sets field 0..14 to text; any other number, 16 included, is logged and changes nothing.
  static void songSetValue(Song& song, int field, const QString& text);
  /// The column name of text field 0..14, from one table made on first use, from any thread.
  static const QString& columnName(int field);
};
