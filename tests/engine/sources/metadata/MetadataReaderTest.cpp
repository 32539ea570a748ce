// The tag reader on real files: MP3 from lame, WAV from sox, M4A and WMA from ffmpeg, and files
// on an iPod made by the test; the genre list, the type names and the bit-rate rule.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ITunesDbBuilder.h"
#include "TagFixtures.h"
#include "common/analysis/TrackMetaData.h"
#include "engine/sources/metadata/IPodDatabase.h"
#include "engine/sources/metadata/MetadataReader.h"
#include "platform/decode/GenreNames.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace MetadataReaderTestLocal {

using Field = TrackMetaData::Field;
using Fields = QList<QPair<Field, QString>>;

// The letter takes one byte in UTF-8, so the length is the same in characters and in bytes.
QString longText(int bytes) {
  return QString(bytes, QLatin1Char('c'));
}

struct ReaderCase {
  const char* name;
  const char* file;
  // Creates the file at the given path and returns false when a tool failed, which ends the test.
  // A std::function is needed because some cases capture the long comment.
  std::function<bool(const QString&)> make;
  /// Every field not listed must stay empty.
  Fields expected;
};

class Reader : public ::testing::Test {
protected:
  QString path(const QString& name) const { return folder.path() + '/' + name; }
  // Starts from an empty record each time, so nothing carries over from an earlier file. A wrong
  // result is noted but does not stop the test, and the fields are still returned for checking.
  TrackMetaData read(const QString& file, bool expectedResult = true) {
    TrackMetaData meta;
    EXPECT_EQ(reader.readMetaData(file, meta), expectedResult) << file.toStdString();
    return meta;
  }
  // Walks through all fields rather than the expected pairs, so a value that turns up where none
  // was listed fails as well. If a field is listed twice, the last pair counts.
  void expectFields(const TrackMetaData& meta, const Fields& expected, const char* name) {
    for (int i = 0; i < TrackMetaData::kFields; ++i) {
      QString wanted;
      for (const auto& pair : expected)
        if (pair.first == i)
          wanted = pair.second;
      EXPECT_EQ(meta.fields[i], wanted) << name << ", field " << i;
    }
  }

  QTemporaryDir folder;
  // Built without an iPod database, so these tests see what the files' own tags give.
  MetadataReader reader{nullptr};
};

// Each case makes its own file, reads it and compares the whole record. Together the cases show
// when the file name stands in for the artist: it does when neither title nor artist is tagged,
// but a title alone leaves the artist empty.
TEST_F(Reader, TagsOfEveryFormat) {
  using namespace TagFixtures;
  const QString comment300 = longText(300);
  const ReaderCase cases[] = {
      {"lame MP3",
       "lame.mp3",
       [](const QString& p) {
         return mp3(p,
                    {"--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "2004", "--tn", "5", "--tg", "Rock"});
       },
       {{Field::Title, "Title"},
        {Field::Artist, "Artist"},
        {Field::Album, "Album"},
        {Field::Year, "2004"},
        {Field::Track, "5"},
        {Field::Genre, "Rock"},
        {Field::Type, "MP3"},
        {Field::Bitrate, "192"},
        {Field::FileName, "lame.mp3"}}},
      {"ID3v1 genre code by our list",
       "v1.mp3",
       [](const QString& p) {
         // An ID3v1 tag holds the genre as a number, so the text must come from the program's own
         // list, where 22 is "Death metal". There is a title but no artist, and the artist stays
         // empty.
         return mp3(p, {"--id3v1-only", "--tt", "T", "--tg", "22"});
       },
       {{Field::Title, "T"},
        {Field::Genre, "Death metal"},
        {Field::Type, "MP3"},
        {Field::Bitrate, "192"},
        {Field::FileName, "v1.mp3"}}},
      {"only an album",
       "album only.mp3",
       [](const QString& p) {
         // An album does not count as a name for the track: without title and artist, the file
         // name still becomes the artist.
         return mp3(p, {"--tl", "Just Album"});
       },
       {{Field::Album, "Just Album"},
        {Field::Artist, "album only"},
        {Field::Type, "MP3"},
        {Field::Bitrate, "192"},
        {Field::FileName, "album only.mp3"}}},
      {"long comment cut, later tags kept",
       "long.mp3",
       [&](const QString& p) {
         // The option forces an ID3v2 tag, since an ID3v1 comment could not hold 300 bytes. The
         // comment must be cut to 255, and the year and genre must still be found despite its
         // length.
         return mp3(p, {"--add-id3v2", "--tc", comment300, "--ty", "1990", "--tg", "Jazz"});
       },
       {{Field::Comment, longText(255)},
        {Field::Year, "1990"},
        {Field::Genre, "Jazz"},
        {Field::Artist, "long"},
        {Field::Type, "MP3"},
        {Field::Bitrate, "192"},
        {Field::FileName, "long.mp3"}}},
      {"untagged WAV",
       "plain.wav",
       [](const QString& p) { return wav(p); },
       {{Field::Artist, "plain"}, {Field::Type, "WAV"}, {Field::Bitrate, "1411"}, {Field::FileName, "plain.wav"}}},
      {"M4A items",
       "items.m4a",
       [](const QString& p) {
         // The track item holds number and total, "5/12", of which the number 5 is kept.
         return ffmpeg(p, QStringList{"-c:a", "aac", "-b:a", "128k"} + metadata({{"title", "M Title"},
                                                                                 {"artist", "M Artist"},
                                                                                 {"album", "M Album"},
                                                                                 {"genre", "House"},
                                                                                 {"date", "2011"},
                                                                                 {"track", "5/12"},
                                                                                 {"comment", "M Comment"}}));
       },
       {{Field::Title, "M Title"},
        {Field::Artist, "M Artist"},
        {Field::Album, "M Album"},
        {Field::Genre, "House"},
        {Field::Year, "2011"},
        {Field::Track, "5"},
        {Field::Comment, "M Comment"},
        {Field::Type, "M4A"},
        {Field::FileName, "items.m4a"}}},
      {"M4A long comment, later items kept",
       "long.m4a",
       [&](const QString& p) {
         // The same limit of 255 applies to MP4 items, and an overlong comment must not keep the
         // reader from the genre and track items.
         return ffmpeg(
             p, QStringList{"-c:a", "aac"} + metadata({{"comment", comment300}, {"genre", "Soul"}, {"track", "2/3"}}));
       },
       {{Field::Comment, longText(255)},
        {Field::Genre, "Soul"},
        {Field::Track, "2"},
        {Field::Artist, "long"},
        {Field::Type, "M4A"},
        {Field::FileName, "long.m4a"}}},
      {"M4A gnre code",
       "gnre.m4a",
       [](const QString& p) {
         // The genre must be two letters long, because makeGnre overwrites that item in place with
         // a 16-bit code. Such codes count from one: 0x0012 is 18, which means entry 17 of the
         // list, "Rock".
         return ffmpeg(p, QStringList{"-c:a", "aac"} + metadata({{"title", "G"}, {"genre", "XX"}})) &&
                makeGnre(p, 0x0012);
       },
       {{Field::Title, "G"}, {Field::Genre, "Rock"}, {Field::Type, "M4A"}, {Field::FileName, "gnre.m4a"}}},
      {"M4A gnre 0",
       "gnre0.m4a",
       [](const QString& p) {
         // Code 0 stands for no genre, as counting from one would lead to entry -1. The text "XX"
         // has been overwritten, so the field stays empty.
         return ffmpeg(p, QStringList{"-c:a", "aac"} + metadata({{"title", "G"}, {"genre", "XX"}})) && makeGnre(p, 0);
       },
       {{Field::Title, "G"}, {Field::Type, "M4A"}, {Field::FileName, "gnre0.m4a"}}},
      {"WMA attributes",
       "attributes.wma",
       [](const QString& p) {
         // The year is passed under its ASF attribute name, WM/Year, and must arrive in the same
         // field as the year of the other formats.
         return ffmpeg(p, QStringList{"-c:a", "wmav2", "-b:a", "128k"} + metadata({{"title", "W Title"},
                                                                                   {"artist", "W Author"},
                                                                                   {"album", "W Album"},
                                                                                   {"genre", "Trance"},
                                                                                   {"WM/Year", "2007"},
                                                                                   {"track", "9"}}));
       },
       {{Field::Title, "W Title"},
        {Field::Artist, "W Author"},
        {Field::Album, "W Album"},
        {Field::Genre, "Trance"},
        {Field::Year, "2007"},
        {Field::Track, "9"},
        {Field::Type, "WMA"},
        {Field::FileName, "attributes.wma"}}},
  };
  for (const ReaderCase& c : cases) {
    const QString file = path(QString::fromUtf8(c.file));
    // A failed tool ends the whole test here, so the cases after it do not run.
    ASSERT_TRUE(c.make(file)) << c.name;
    TrackMetaData meta = read(file);
    // Encoders choose the bit rate of AAC and WMA streams themselves: present, not exact.
    const QString name = QString::fromUtf8(c.file);
    if (name.endsWith(".m4a") || name.endsWith(".wma") || name.endsWith(".aac")) {
      // The rate is checked roughly and then cleared, because expectFields would otherwise report
      // it: the M4A and WMA cases list no bit rate.
      EXPECT_GT(meta.fields[Field::Bitrate].toInt(), 32) << c.name;
      meta.fields[Field::Bitrate].clear();
    }
    expectFields(meta, c.expected, c.name);
  }
}

// A Latin-1 name is no valid UTF-8: the file is read by the name the folder listing gives, and the
// name standing in for the artist shows a replacement character.
TEST_F(Reader, AFileWhoseNameIsNoValidUtf8IsRead) {
  // The WAV is made under a plain name first and then copied, because a QString path handed to the
  // tool could not carry the single byte E9.
  ASSERT_TRUE(TagFixtures::wav(path("source.wav")));
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray native = TestSupport::rawPath(raw.path(), "Caf\xE9.wav");
  ASSERT_TRUE(TestSupport::copyToRaw(path("source.wav"), native));
  // The reader gets the decoded text, as it would from a folder listing, and has to find its way
  // back to the raw bytes to open the file.
  const TrackMetaData meta = read(Velk::decodeFileName(native));
  EXPECT_EQ(meta.fields[Field::Type], "WAV");
  EXPECT_EQ(meta.fields[Field::Bitrate], "1411");
  // The one undecodable byte becomes one replacement character in the artist, while the type and
  // bit rate above prove that the sound file itself was opened.
  EXPECT_EQ(meta.fields[Field::Artist], QString("Caf") + QChar(QChar::ReplacementCharacter));
}

TEST_F(Reader, FileThatCannotBeOpenedOnTheItemPath) {
  // Not an MP4 nor any container the tag library knows: false, with nothing but the genre tried.
  const QString file = path(QStringLiteral("broken.m4a"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray(4096, 'z'));
  // Closing writes out the buffered bytes, so the reader meets the full 4096.
  out.close();
  const TrackMetaData meta = read(file, false);
  for (const QString& field : meta.fields)
    EXPECT_TRUE(field.isEmpty());
}

TEST_F(Reader, FilesOnAnIPodComeFromItsDatabase) {
  using namespace ITunesDb;
  const QString root = path(QStringLiteral("IPOD"));
  // The playlist refers to 7, the id of the sample track, whose location in the database matches
  // the path of the first file below.
  ASSERT_TRUE(writeDatabase(
      root, database({dataSet(1, trackList({track(sampleTrack())})), dataSet(2, playlistList({playlist("L", {7})}))})));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/iPod_Control/Music/F00")));
  // Both files carry tags of their own, which are not read.
  const QString listed = root + QStringLiteral("/iPod_Control/Music/F00/ABCD.mp3");
  // Lies in the iPod's music folder but has no entry in the database.
  const QString unlisted = root + QStringLiteral("/iPod_Control/Music/F00/NONE.mp3");
  ASSERT_TRUE(TagFixtures::mp3(listed, {"--tt", "Own Title"}));
  ASSERT_TRUE(TagFixtures::mp3(unlisted, {"--tt", "Own Title"}));
  IPodDatabase iPods(mountLine(QStringLiteral("/")) + mountLine(root));
  // Unlike the fixture's reader, this one knows the iPod database, and the mount lines tell it
  // which paths belong to an iPod.
  MetadataReader onIPod(&iPods);

  TrackMetaData meta;
  // All values come from the sample track. Its length of 245000 ms is 245 seconds, shown as
  // "4:05".
  ASSERT_TRUE(onIPod.readMetaData(listed, meta));
  expectFields(meta,
               {{Field::Title, "Night Drive"},
                {Field::Artist, "Kollektiv"},
                {Field::Album, "Autobahn Tapes"},
                {Field::Genre, "Techno"},
                {Field::Comment, "warm-up"},
                {Field::Track, "3"},
                {Field::Year, "1999"},
                {Field::Bitrate, "256"},
                {Field::Length, "4:05"},
                {Field::Type, "MP3"},
                {Field::FileName, "ABCD.mp3"}},
               "listed");
  TrackMetaData none;
  // A file the database does not list still counts as read, but its record has just the bare name
  // and the artist taken from it. The tagged title is ignored, and even type and bit rate stay
  // empty.
  ASSERT_TRUE(onIPod.readMetaData(unlisted, none));
  expectFields(none, {{Field::Artist, "NONE"}, {Field::FileName, "NONE.mp3"}}, "not listed");
}

TEST(MetadataNames, GenresTypesAndBitRates) {
  // Covers both ends of the list: 147 is the last code with a name, while 148 and -1 give an empty
  // text instead of reading outside it.
  const std::pair<int32_t, const char*> genres[] = {
      {0, "Blues"},        {17, "Rock"},  {22, "Death metal"}, {40, "Alt. Rock"}, {85, "Bebop"},
      {123, "A Cappella"}, {146, "JPop"}, {147, "Synthpop"},   {148, ""},         {-1, ""}};
  for (const auto& [code, name] : genres)
    EXPECT_EQ(genreName(code, GenreSpelling::Engine), QString::fromLatin1(name)) << code;

  // The extension is passed with its dot and matched without regard to case. Both spellings of
  // AIFF give one name, and an extension that is not known, or none, gives an empty text.
  const std::pair<const char*, const char*> types[] = {
      {".mp3", "MP3"}, {".WAV", "WAV"}, {".m4a", "M4A"}, {".aif", "AIFF"}, {".Aiff", "AIFF"}, {".ogg", "OGG"},
      {".wma", "WMA"}, {".aac", "AAC"}, {".mp4", "MP4"}, {".flac", ""},    {"", ""}};
  for (const auto& [extension, type] : types)
    EXPECT_EQ(MetadataReader::fileTypeName(QString::fromLatin1(extension)), QString::fromLatin1(type)) << extension;

  // Bits per second become thousands, with halves going to the even neighbour: 128.5 gives 128,
  // 129.5 gives 130 and 1.5 gives 2. 500 is 0.5 and so rounds to 0, and a result of zero or below
  // is shown as an empty text.
  const std::pair<double, const char*> rates[] = {{128000, "128"}, {128500, "128"}, {129500, "130"}, {499, ""},
                                                  {500, ""},       {1500, "2"},     {0, ""},         {-3000, ""}};
  for (const auto& [bits, text] : rates)
    EXPECT_EQ(MetadataReader::bitrateText(bits), QString::fromLatin1(text)) << bits;
}

}  // namespace MetadataReaderTestLocal
