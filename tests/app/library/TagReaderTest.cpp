// The tag reader on real files: which reader opens what, the clean-up of tag values, the metainfo of
// analysis files of every version before the readers' tags, the browser's rewrite of that metainfo
// (kept versions, kept data blocks, the lock of a second process, a failed write), the analysis
// file's name, the M3U writer, and damaged and mutated analysis files.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>
#include <random>

#include "TagReaderFixtures.h"
#include "app/library/QuickTime.h"
#include "app/library/Song.h"
#include "app/library/TagReader.h"
#include "common/analysis/PeakFileManager.h"
#include "common/analysis/TrackMetaData.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "fakes/WarningCapture.h"
#include "platform/decode/PlaylistFile.h"
#include "support/Watchdog.h"

namespace TagReaderTestLocal {

using TagReaderFixtures::bytesOf;
using TagReaderFixtures::Folder;
using TagReaderFixtures::writeBytes;

/// The audio files every test may read, made once.
class Files {
public:
  // The folder is made on the first call and shared by the tests of the process, so a test may
  // only read these files or copy them out: a file changed here would be changed for the tests
  // that run later. It is removed when the process ends.
  static const Files& get() {
    static const Files files;
    return files;
  }
  QString path(const QString& name) const { return _folder.path(name); }
  bool ok() const { return _ok; }

private:
  Files() {
    const QStringList mp3{"-c:a", "libmp3lame", "-b:a", "128k"};
    const auto silence = [](int, int) { return 0.0f; };
    // The chain stops at the first file that cannot be made and leaves _ok false, which SetUp
    // turns into a failure of the test. Order matters at the end: makeGnre works on the genre.m4a
    // that the ffmpeg call before it has written.
    _ok = TagFixtures::ffmpeg(path("first.mp3"), mp3 + TagFixtures::metadata({{"title", "First"}})) &&
          TagFixtures::ffmpeg(path("second.mp3"), mp3 + TagFixtures::metadata({{"title", "Second"}})) &&
          TagFixtures::ffmpeg(path("m/My Song.mp3"), mp3) &&
          TagReaderFixtures::wav16(path("noext"), 4410, 2, silence) &&
          TagReaderFixtures::wav16(path("music/v1.0/track"), 4410, 2, silence) &&
          TagReaderFixtures::wav16(path("plain.wav"), 4410, 2, silence) &&
          TagFixtures::ffmpeg(path("adts.aac"), {"-c:a", "aac", "-f", "adts"}) &&
          TagFixtures::ffmpeg(path("genre.m4a"), QStringList{"-c:a", "aac"} +
                                                     TagFixtures::metadata({{"title", "Movie"}, {"genre", "xx"}})) &&
          TagFixtures::makeGnre(path("genre.m4a"), 18);
  }
  Folder _folder;
  bool _ok = false;
};

/// An audio file of its own beside which a test puts analysis files.
class TagReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // audio files.
    ASSERT_TRUE(Files::get().ok());
    // Each test gets a copy, because some of them replace the audio file or put an analysis file
    // beside it.
    ASSERT_TRUE(QFile::copy(Files::get().path("first.mp3"), audio()));
  }
  QString audio() const { return folder.path("a.mp3"); }
  // The analysis file has the audio file's name with another extension; this is where the reader
  // and the rewrite look for it, see vkdPathFor below.
  QString vkd() const { return folder.path("a.vkd"); }
  void write(const AnalysisFileWriter& writer) { ASSERT_TRUE(writeBytes(vkd(), writer.data())); }
  SongPtr song() const { return SongPtr::create(QStringLiteral("/FileSystem/"), audio()); }

  // Declared before the reader, so it is destroyed after it: the reader is gone before the folder
  // is deleted.
  Folder folder;
  TagReader reader{nullptr, {}};
};

// ---- reader choice ------------------------------------------------------------------------------

TEST_F(TagReaderTest, AnEmptyPathOpensNothing) {
  // A file must be open first, so that the refused call has something to lose: the tags of the
  // earlier file stay readable after it.
  ASSERT_TRUE(reader.setFile(audio(), false));
  EXPECT_FALSE(reader.setFile(QString(), false));
  EXPECT_EQ(reader.tag(1), "First");
}

TEST_F(TagReaderTest, TheSameFileIsNotReopenedUnlessTheCallerDecodes) {
  ASSERT_TRUE(reader.setFile(audio(), false));
  ASSERT_EQ(reader.tag(1), "First");
  // Another file under the same name: only a reopening would see it.
  ASSERT_TRUE(QFile::remove(audio()));
  // QFile::copy does not overwrite, which is why the old file is removed first.
  ASSERT_TRUE(QFile::copy(Files::get().path("second.mp3"), audio()));
  WarningCapture capture;
  // The call succeeds without touching the disk's new file, so the title is still the one read
  // from the removed file.
  EXPECT_TRUE(reader.setFile(audio(), false));
  EXPECT_EQ(reader.tag(1), "First");
  // With true as the second argument the path is opened again although it has not changed.
  EXPECT_TRUE(reader.setFile(audio(), true));
  EXPECT_EQ(reader.tag(1), "Second");
  // Reopening must go through TagLib too, not end at the decoding readers that take over when
  // TagLib fails.
  EXPECT_TRUE(capture.debugLines().filter("taglib failed on").isEmpty())
      << capture.debugLines().join('\n').toStdString();
}

TEST_F(TagReaderTest, FilesTagLibCannotOpenGoToTheDecodingReadersAndSaySo) {
  {
    // The inner scope ends this capture before the second half starts its own, which must hold no
    // "using" line at all.
    WarningCapture capture;
    ASSERT_TRUE(reader.setFile(Files::get().path("adts.aac"), false));
    const QStringList lines = capture.debugLines().filter("using fmod");
    ASSERT_EQ(lines.size(), 1) << capture.debugLines().join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith("GUI(Browser):"));
    EXPECT_TRUE(lines.first().contains("taglib failed on \"" + Files::get().path("adts.aac") + "\""));
  }
  // The skip stands after the AAC half, so that half is still checked on a build without MP4
  // support.
  if (!isQuickTimePresent())
    GTEST_SKIP() << "this FFmpeg build cannot open MP4 files";
  // The decoding kit leaves MP4 files to QuickTime, whose items only it reads by name; its "gnre"
  // answer is the list code.
  WarningCapture capture;
  ASSERT_TRUE(reader.setFile(Files::get().path("genre.m4a"), true));
  // The item name starts with the single byte A9, so it has to be read as Latin-1; taken as UTF-8
  // the byte would be invalid.
  EXPECT_EQ(reader.readTag(QString::fromLatin1("\xA9nam"), 0), "Movie");
  // The item's code is one above the number in the genre list: the file stores 18, and the text
  // "17" gives the same "Rock" in the next test.
  EXPECT_EQ(reader.tag(6), "Rock");
  EXPECT_TRUE(capture.debugLines().filter("using").isEmpty());
}

// ---- tag values ---------------------------------------------------------------------------------

TEST_F(TagReaderTest, TagValuesAreCleanedUp) {
  struct Case {
    int number;
    QString stored;  // the analysis file's string
    QString expected;
  };
  // A genre number, bare or in parentheses, becomes its name, and text behind the parentheses does
  // not change the result. 147 is the last number with a name, so 148 and -1 give an empty text,
  // while a text that is no number stays, less an opening parenthesis. In titles a line feed
  // becomes a space and a carriage return is dropped: "one\nline\rbreak" becomes "one linebreak".
  const Case cases[] = {
      {6, "(17)", "Rock"},
      {6, "(17)Rock", "Rock"},
      {6, "17", "Rock"},
      {6, "148", ""},
      {6, "-1", ""},
      {6, "Techno", "Techno"},
      {6, "147", "SynthPop"},
      {6, "22", "Death Metal"},
      {6, "85", "Bebob"},
      {6, "(abc", "abc"},
      {1, "two\r\nwords", "two words"},
      {1, "one\nline\rbreak", "one linebreak"},
  };
  for (const Case& c : cases) {
    AnalysisFileWriter file(11);
    file.hasHeader(true);
    // Strings in the file have positions, not tag numbers. kMetainfoKeys gives the tag number of a
    // position, so the case's text lands at the one position that belongs to its tag and the
    // others hold "x".
    for (int position = 0; position < 13; ++position)
      file.string(TagReader::kMetainfoKeys[position] == c.number ? c.stored : QStringLiteral("x"));
    write(file);
    // The audio path is the same in each round and is not reopened; the new value is seen because
    // the analysis file is looked at again.
    ASSERT_TRUE(reader.setFile(audio(), false));
    EXPECT_EQ(reader.tag(c.number), c.expected) << c.stored.toStdString();
  }
}

TEST_F(TagReaderTest, AMissingArtistIsTheFileName) {
  // The last dot of the third path is in a folder's name. Only the file name may lose an
  // extension, so the artist is "track" and nothing is cut at "v1.0".
  const std::pair<const char*, const char*> cases[] = {
      {"m/My Song.mp3", "My Song"}, {"noext", "noext"}, {"music/v1.0/track", "track"}};
  for (const auto& [name, artist] : cases) {
    ASSERT_TRUE(reader.setFile(Files::get().path(name), false)) << name;
    EXPECT_EQ(reader.tag(0), artist) << name;
  }
}

// ---- metainfo of analysis files -----------------------------------------------------------------

TEST_F(TagReaderTest, MetainfoOfEveryVersion) {
  const auto strings = [](int count) {
    QStringList values;
    for (int i = 0; i < count; ++i)
      values << QStringLiteral("s%1").arg(i);
    return values;
  };
  // Builds a whole file of metainfo: version, set flag, then the strings in the order of their
  // positions. The version is independent of the number of strings, so a case can pair them
  // freely.
  const auto header = [](int version, const QStringList& values) {
    AnalysisFileWriter file(version);
    file.hasHeader(true);
    for (const QString& value : values)
      file.string(value);
    return file.data();
  };
  // Tags by number from the values stored at the positions; empty where nothing is stored.
  const auto byNumber = [](const QStringList& values) {
    // Starts with an empty text for each tag and fills in those that have a position. Positions 0
    // to 8 are the tags of the same number, but position 9 is tag 11 and position 12 is tag 14, so
    // tags 9, 10 and 15 stay empty.
    QStringList tags;
    for (int number = 0; number < TagReader::kTags; ++number)
      tags << QString();
    for (int position = 0; position < values.size(); ++position)
      tags[TagReader::kMetainfoKeys[position]] = values[position];
    return tags;
  };
  QStringList v11 = strings(13);
  // The tempo loses its sign and gets one decimal: "-128" is read as "128.0". A text that is no
  // number, such as "abc" or the filler "s4", is read as empty, which is why the other lists clear
  // tag 4.
  v11[4] = "-128";
  QStringList v11Tags = byNumber(v11);
  v11Tags[4] = "128.0";
  QStringList abc = strings(13);
  abc[4] = "abc";
  QStringList abcTags = byNumber(abc);
  abcTags[4] = "";
  QStringList v6Tags = byNumber(strings(11));
  v6Tags[4] = "";  // "s4" is no number
  // Only the twelve complete strings count; the bytes "cut" that follow them have no terminator
  // and must not appear as tag 14.
  QStringList cutTags = byNumber(strings(12));
  cutTags[4] = "";
  struct Case {
    const char* name;
    QByteArray file;
    QStringList tags;  // metainfo of tags 0..15 afterwards; none held when empty
    QString log;       // the one debug line about the file, if any
  };
  // The last two cases hold no metainfo for different reasons: version 4 is refused with a debug
  // line, while a cleared flag is a valid way of saying that there is none and is not logged.
  const Case cases[] = {
      {"v11", header(11, v11), v11Tags, ""},
      {"BPM abc", header(11, abc), abcTags, ""},
      {"v6: tags 0..8, 11 and 12", header(6, strings(11)), v6Tags, ""},
      {"an unterminated last string", header(11, strings(12)) + "cut", cutTags, ""},
      {"v4", header(4, strings(13)), {}, "invalid VKD file version: 4"},
      {"flag 0", AnalysisFileWriter(11).hasHeader(false).strings(13).data(), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeBytes(vkd(), c.file));
    WarningCapture capture;
    // A new reader for each case, so nothing remembered from the previous analysis file can
    // answer.
    TagReader fresh(nullptr, {});
    ASSERT_TRUE(fresh.setFile(audio(), false));
    for (int number = 0; number < TagReader::kTags; ++number) {
      // A null string is asked for here, not just an empty one: QString compares null and empty as
      // equal, so a comparison with "" could not tell whether metainfo was held.
      if (c.tags.isEmpty())
        EXPECT_TRUE(fresh.metainfo(number).isNull()) << number;
      else
        EXPECT_EQ(fresh.metainfo(number), c.tags[number]) << number;
    }
    // The file's own title wherever the analysis file holds none.
    EXPECT_EQ(fresh.tag(1), c.tags.isEmpty() ? QString("First") : c.tags[1]);
    // The whole list is compared, so a case without a log text also fails if an unexpected line
    // about the file appears.
    EXPECT_EQ(capture.debugLines().filter("VKD"), c.log.isEmpty() ? QStringList() : QStringList{c.log});
    EXPECT_TRUE(QFile::exists(vkd())) << "the reader never deletes an analysis file";
  }
  // What an unterminated last string would have held is not stored.
  ASSERT_TRUE(writeBytes(vkd(), header(11, strings(12)) + "cut"));
  TagReader fresh(nullptr, {});
  ASSERT_TRUE(fresh.setFile(audio(), false));
  EXPECT_TRUE(fresh.metainfo(14).isNull());
  EXPECT_EQ(fresh.metainfo(13), "s11");
}

TEST_F(TagReaderTest, EmptyMetainfoLetsTheReaderAnswer) {
  // Positions 0 and 1 are empty and the generated strings start again at s0, so position 2 holds
  // "s0" and position 9 holds "s7". An empty string counts as not stored, and the audio file's own
  // title is used.
  write(AnalysisFileWriter(11).hasHeader(true).string("").string("").strings(11));
  ASSERT_TRUE(reader.setFile(audio(), false));
  EXPECT_EQ(reader.tag(1), "First");
  EXPECT_EQ(reader.tag(2), "s0");
  EXPECT_EQ(reader.tag(11), "s7");  // position 9
}

TEST_F(TagReaderTest, AnUnchangedAnalysisFileIsNotReadAgain) {
  // "Old" and "New" have the same length, so the two files differ in content but not in size.
  write(AnalysisFileWriter(11).hasHeader(true).string("Old").strings(12));
  ASSERT_TRUE(reader.setFile(audio(), false));
  ASSERT_EQ(reader.tag(0), "Old");
  reader.close();
  // Other bytes of the same size under the same time: only a second read would see them.
  struct stat before {};
  // The times must be taken before the second write, which sets new ones.
  ASSERT_EQ(::stat(vkd().toUtf8().constData(), &before), 0);
  write(AnalysisFileWriter(11).hasHeader(true).string("New").strings(12));
  // utimensat expects the access time first and the modification time second.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, vkd().toUtf8().constData(), times, 0), 0);
  ASSERT_TRUE(reader.setFile(audio(), false));
  EXPECT_EQ(reader.tag(0), "Old");
  // A new time is a new file.
  const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 2, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, vkd().toUtf8().constData(), later, 0), 0);
  ASSERT_TRUE(reader.setFile(audio(), false));
  EXPECT_EQ(reader.tag(0), "New");
}

// ---- the browser's rewrite ----------------------------------------------------------------------

/// A song with a text in every field the rewrite stores.
SongPtr editedSong(const QString& audio, const QString& length = "3:45") {
  SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), audio);
  song->setArtist("Artist");
  song->setTitle("Title");
  song->setAlbum("Album");
  song->setTrack("3");
  song->setBpm("128.0");
  song->setKey("Am");
  song->setGenre("House");
  // The song holds the length as clock text, but the file stores milliseconds: "3:45" is 225
  // seconds and is written as "225000", the default in editedHeader.
  song->setLength(length);
  song->setCustom1("Comment");
  song->setType("MP3");
  song->setBitrate("320");
  song->setYear("2001");
  song->setLabel("Label");
  return song;
}

/// The bytes of a file holding the strings editedSong stores (the first count of them), then block.
QByteArray editedHeader(int version, int count, const QString& length = "225000", const QByteArray& block = {}) {
  // The order is that of the positions in the file. Older versions hold fewer strings and drop
  // them from the end: 9 strings stop after the comment, 11 after the bitrate.
  const QStringList values{"Artist", "Title",   "Album", "3",   "128.0", "Am",   "House",
                           length,   "Comment", "MP3",   "320", "2001",  "Label"};
  AnalysisFileWriter file(version);
  file.hasHeader(true);
  for (int i = 0; i < count; ++i)
    file.string(values[i]);
  // The block follows the last terminator directly; an empty one adds nothing, which gives a file
  // of metainfo only.
  return file.bytes(block).data();
}

TEST_F(TagReaderTest, RewriteWithoutAnAnalysisFileMakesOneOfMetainfoOnly) {
  ASSERT_TRUE(TagReader::rewriteVkdMetainfo(editedSong(audio())));
  // With no old file to take a version from, version 11 with all 13 strings is written.
  EXPECT_EQ(bytesOf(vkd()), editedHeader(11, 13));
  EXPECT_FALSE(QFile::exists(vkd() + ".tmp"));
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
}

TEST_F(TagReaderTest, RewriteWritesTheLengthInMilliseconds) {
  // Hours are optional: 1:02:03 is 3600 + 120 + 3 seconds, so 3723000. A zero length is a value
  // and is stored as "0", while a text that is no time leaves the string empty.
  const std::pair<const char*, const char*> cases[] = {
      {"3:45", "225000"}, {"1:02:03", "3723000"}, {"0:00", "0"}, {"abc", ""}, {"", ""}};
  for (const auto& [length, ms] : cases) {
    // From the second round on this rewrites the file of the round before, so each length must
    // replace the last one completely.
    ASSERT_TRUE(TagReader::rewriteVkdMetainfo(editedSong(audio(), length))) << length;
    EXPECT_EQ(bytesOf(vkd()), editedHeader(11, 13, ms)) << length;
  }
}

TEST_F(TagReaderTest, RewriteKeepsTheVersionItsStringsAndTheDataBlock) {
  // The fixed seed gives the same block in each run. Random bytes include zeros, so a rewrite that
  // counted one string too many or too few would move the start of the block and show in the
  // comparison.
  std::mt19937 random(11);
  QByteArray block(300 * 1024, '\0');
  for (char& byte : block)
    byte = char(random());
  struct Case {
    int version;
    int strings;
  };
  // The number of strings depends on the version: 9 in version 5, 11 in version 6 and 13 in
  // versions 9 and 11. A rewrite that added the newer strings to an old version would put them
  // where that version's data begins.
  for (const Case c : {Case{11, 13}, Case{9, 13}, Case{6, 11}, Case{5, 9}}) {
    SCOPED_TRACE(c.version);
    write(AnalysisFileWriter(c.version).hasHeader(true).strings(c.strings).bytes(block));
    ASSERT_TRUE(TagReader::rewriteVkdMetainfo(editedSong(audio())));
    EXPECT_EQ(bytesOf(vkd()), editedHeader(c.version, c.strings, "225000", block));
    // The engine reads that version's strings and finds its data block behind them.
    PeakFileManager files;
    TrackMetaData meta;
    EXPECT_EQ(files.readHeader(juce::File(audio().toUtf8().constData()), meta, false), c.version);
    EXPECT_EQ(meta.fields[TrackMetaData::Artist], "Artist");
    juce::MemoryBlock data;
    int32_t version = 0;
    files.readPeakData(data, juce::File(audio().toUtf8().constData()), version);
    // Reading the block back through the engine's own code shows that both sides agree on where
    // the strings end, which comparing with bytes made by the test alone would not.
    EXPECT_EQ(QByteArray(static_cast<const char*>(data.getData()), int(data.getSize())), block);
  }
}

TEST_F(TagReaderTest, RewriteRefusesFilesItCannotKeepWhole) {
  struct Case {
    const char* name;
    QByteArray bytes;
    mode_t mode;
  };
  // This file is complete and would be accepted; in the case that uses it only the missing write
  // permission stands in the way. Replacing a file by renaming needs rights on the folder alone,
  // so the file's own mode has to be respected explicitly.
  const QByteArray valid = AnalysisFileWriter(11).hasHeader(true).strings(13).bytes("data").data();
  const Case cases[] = {
      {"flag 0", AnalysisFileWriter(11).hasHeader(false).bytes("data").data(), 0644},
      {"no write bit", valid, 0444},
      {"version 4", AnalysisFileWriter(4).hasHeader(true).strings(13).data(), 0644},
      {"cut version", QByteArray("\x0b\x00", 2), 0644},
      {"no flag", QByteArray("\x0b\x00\x00\x00", 4), 0644},
      {"a string without its end", AnalysisFileWriter(11).hasHeader(true).strings(12).bytes("cut").data(), 0644},
      {"a 1 MiB string without its end", AnalysisFileWriter(11).hasHeader(true).bytes(QByteArray(1 << 20, 'x')).data(),
       0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the round before may have no write bit and could not be opened for writing;
    // removing it needs only rights on the folder.
    QFile::remove(vkd());
    ASSERT_TRUE(writeBytes(vkd(), c.bytes));
    ASSERT_EQ(::chmod(vkd().toUtf8().constData(), c.mode), 0);
    EXPECT_FALSE(TagReader::rewriteVkdMetainfo(editedSong(audio())));
    // A refusal must leave the bytes as they were and, as the next checks show, no temporary or
    // lock file behind.
    EXPECT_EQ(bytesOf(vkd()), c.bytes);
    EXPECT_FALSE(QFile::exists(vkd() + ".tmp"));
    EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
  }
  EXPECT_FALSE(TagReader::rewriteVkdMetainfo(SongPtr()));
  EXPECT_FALSE(TagReader::rewriteVkdMetainfo(SongPtr::create(QString())));
}

TEST_F(TagReaderTest, RewriteWaitsForTheLockOfASecondProcess) {
  const QByteArray block("data block");
  write(AnalysisFileWriter(11).hasHeader(true).strings(13).bytes(block));
  QProcess holder;
  holder.start(VELK_LOCK_HOLDER, {vkd() + ".lck", "500"});
  // The holder reports once it has the lock. Without waiting for that, the rewrite could run
  // before the lock exists and the test would prove nothing.
  ASSERT_TRUE(holder.waitForReadyRead(60000));
  ASSERT_EQ(holder.readAll(), "held\n");
  WarningCapture capture;
  EXPECT_TRUE(TagReader::rewriteVkdMetainfo(editedSong(audio())));
  // The rewrite could only go on once the holder had removed its lock.
  EXPECT_TRUE(holder.waitForFinished(60000));
  // The debug line shows that the rewrite met the lock and waited, rather than coming after its
  // removal.
  EXPECT_FALSE(capture.debugLines().filter("Waiting for lock file: " + vkd() + ".lck").isEmpty());
  EXPECT_EQ(bytesOf(vkd()), editedHeader(11, 13, "225000", block));
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
}

TEST_F(TagReaderTest, AFailedRewriteKeepsTheOldFile) {
  write(AnalysisFileWriter(11).hasHeader(true).strings(13).bytes("data block"));
  const QByteArray before = bytesOf(vkd());
  // The temporary file cannot be made: a folder of its name is in the way.
  ASSERT_TRUE(QDir().mkpath(vkd() + ".tmp/occupied"));
  WarningCapture capture;
  // The old file may be replaced only once the new one is complete, so failing at the temporary
  // file costs nothing. The lock has to be released on this path as well.
  EXPECT_FALSE(TagReader::rewriteVkdMetainfo(editedSong(audio())));
  EXPECT_EQ(bytesOf(vkd()), before);
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
}

// ---- names and playlists ------------------------------------------------------------------------

TEST(TagReaderNames, OnlyTheFileNamesExtensionBecomesVkd) {
  // Only the last dot of the file name counts: "a.b.mp3" keeps "a.b", and the dot in the folder
  // "v1.0" is left alone, so "track" gets the extension appended. An empty path stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/m/a.b.mp3", "/m/a.b.vkd"}, {"/music/v1.0/track", "/music/v1.0/track.vkd"}, {"/m/a.mp3", "/m/a.vkd"}, {"", ""}};
  for (const auto& [audio, vkd] : cases)
    EXPECT_EQ(vkdPathFor(audio), vkd) << audio;
}

TEST(TagReaderNames, WriteM3UWritesSongPathsInUtf8OnAnyLocale) {
  // The C locale's codec, which cannot write a single letter beyond ASCII.
  QTextCodec* const locale = QTextCodec::codecForLocale();
  // Under this codec é is the single byte E9, while UTF-8 has the two bytes C3 A9, so a text
  // written through the locale would differ from the bytes expected below.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  Folder folder;
  // The path is the root "/FileSystem/" followed by the absolute path, hence the double slash; the
  // playlist gets only "/music/a.mp3".
  SongPtr a = SongPtr::create(QStringLiteral("/FileSystem//music/a.mp3"));
  a->setLength("3:45");
  a->setArtist("A");
  a->setTitle("T");
  SongPtr cafe = SongPtr::create(QStringLiteral("/FileSystem//music/b.mp3"));
  cafe->setLength("1:00");
  cafe->setArtist("B");
  cafe->setTitle(QStringLiteral("Caf\u00e9"));
  TagReader reader(nullptr, {});
  EXPECT_TRUE(reader.writeM3U(folder.path("one.m3u"), {a}));
  EXPECT_EQ(bytesOf(folder.path("one.m3u")), "#EXTM3U\n\n#EXTINF:3:45,A - T\n/music/a.mp3\n");
  EXPECT_TRUE(reader.writeM3U(folder.path("two.m3u"), {a, cafe}));
  EXPECT_EQ(bytesOf(folder.path("two.m3u")),
            "#EXTM3U\n\n#EXTINF:3:45,A - T\n/music/a.mp3\n#EXTINF:1:00,B - Caf\xc3\xa9\n/music/b.mp3\n");
  // The codec belongs to the whole process and must be put back for later tests. The checks above
  // are EXPECT and not ASSERT, so a failure cannot leave the test before this line.
  QTextCodec::setCodecForLocale(locale);
  // A folder where the file should be: false, nothing written.
  ASSERT_TRUE(QDir().mkpath(folder.path("taken.m3u/inside")));
  WarningCapture capture;
  EXPECT_FALSE(reader.writeM3U(folder.path("taken.m3u"), {a}));
  EXPECT_EQ(capture.warnings().filter("TagReader::writeM3U(). Cannot write").size(), 1);
}

TEST(TagReaderNames, WriteM3UKeepsEveryPathOneEntryWhateverTheTagsAndNamesHold) {
  Folder folder;
  // A playlist has one entry per line, so a raw line break in the first path would make
  // "/etc/passwd.mp3" an entry of its own. The others hold a # and a trailing space, which a
  // line-based reader could take for a comment or trim away.
  const QStringList paths = {"/music/a\n/etc/passwd.mp3", "/music/#b.mp3", "/music/c.mp3 ", "/music/plain.mp3"};
  QVector<SongPtr> songs;
  for (const QString& path : paths) {
    const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), path);
    song->setLength("3:45\n/length.mp3");
    song->setArtist("A\r\n/artist.mp3");
    song->setTitle("T\n#EXTINF:1,X\n/title.mp3");
    songs << song;
  }
  TagReader reader(nullptr, {});
  ASSERT_TRUE(reader.writeM3U(folder.path("hostile.m3u"), songs));
  // The check is a round trip: the player's own parser must return exactly the four paths, with
  // none added from the tags.
  EXPECT_EQ(Velk::Playlist::parse(bytesOf(folder.path("hostile.m3u")), false), paths);
  // In the tag line each line break character becomes a space, so "\r\n" leaves two. The path
  // cannot be altered like that without naming another file, so it is written as a file URL with
  // the break as %0A.
  EXPECT_TRUE(bytesOf(folder.path("hostile.m3u"))
                  .contains("\n#EXTINF:3:45 /length.mp3,A  /artist.mp3 - T #EXTINF:1,X "
                            "/title.mp3\nfile:///music/a%0A/etc/passwd.mp3\n"));
}

// ---- damaged and mutated analysis files ---------------------------------------------------------

TEST_F(TagReaderTest, MutatedAnalysisFilesNeitherCrashNorLoseRefusedBytes) {
  const QByteArray seed =
      AnalysisFileWriter(11).hasHeader(true).strings(13).float64(120.0).int32(0).int32(44100).peaks(16).data();
  // A fixed seed makes the mutations the same in each run, so the round number in a failure
  // message is enough to find the file again.
  std::mt19937 random(2024);
  // Counts the accepted files, because a rewrite that refused everything would pass each check
  // inside the loop.
  int rewritten = 0;
  const WarningCapture quiet;  // thousands of refusals are logged
  TestSupport::withinWatchdog(120000, "2,000 mutated files", [&] {
    for (int round = 0; round < 2000; ++round) {
      QByteArray bytes = seed;
      const int edits = 1 + int(random() % 4);
      for (int e = 0; e < edits; ++e) {
        // The remainder needs a size above zero, which the check for an empty array at the end of
        // each edit guarantees.
        const int at = int(random() % uint32_t(bytes.size()));
        switch (random() % 4) {
          case 0:
            bytes[at] = char(random());
            break;
          case 1:
            // Aims at the terminators: a zero turned into x joins two strings, and a zero put over
            // another byte splits one or ends it early.
            bytes[at] = bytes[at] == '\0' ? 'x' : '\0';
            break;
          case 2:
            bytes.truncate(at);
            break;
          default:
            bytes.insert(at, char(random()));
        }
        // Ends the edits, not the round: the empty file is still written and tested.
        if (bytes.isEmpty())
          break;
      }
      QFile::remove(vkd());
      ASSERT_TRUE(writeBytes(vkd(), bytes));
      TagReader fresh(nullptr, {});
      fresh.setFile(audio(), false);
      for (int number = 0; number < TagReader::kTags; ++number)
        fresh.tag(number);
      if (TagReader::rewriteVkdMetainfo(editedSong(audio()))) {
        ++rewritten;
        // What the rewrite accepts it must leave readable, so the reader has to take the result.
        EXPECT_TRUE(fresh.readVkdMetainfo(audio()));
      } else {
        // ASSERT returns from the lambda, so the first damaged refusal ends all the rounds.
        ASSERT_EQ(bytesOf(vkd()), bytes) << "round " << round;
      }
    }
  });
  // Most mutations leave a file the rewrite takes.
  EXPECT_GT(rewritten, 500);
}

}  // namespace TagReaderTestLocal
