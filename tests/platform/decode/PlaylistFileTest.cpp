// The playlist parser: encodings, line ends, comments, URLs and PLS lines in one table of bytes to
// entries, then its limits (NUL, long entries, entry count, file size), files that are no regular
// files, and lists and entries named by bytes that are no valid UTF-8.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/decode/PlaylistFile.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace {

// One list as raw bytes and the entries expected in order. The pls flag goes straight to parse(),
// which sees no file name to tell the two kinds apart.
struct ParseCase {
  const char* name;
  QByteArray bytes;
  bool pls;
  QStringList entries;
};

// Writes the byte order mark, then each UTF-16 unit low byte first: U+00E9 becomes E9 00. Works on
// units, so a character outside the basic plane comes out as its two surrogates.
QByteArray utf16le(const QString& text) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

// The same with the high byte first: U+00E9 becomes 00 E9 after the mark FE FF.
QByteArray utf16be(const QString& text) {
  QByteArray bytes("\xFE\xFF", 2);
  for (const QChar c : text) {
    bytes.append(char(c.unicode() >> 8));
    bytes.append(char(c.unicode() & 0xFF));
  }
  return bytes;
}

TEST(PlaylistFileTest, BytesGiveTheirEntries) {
  const QString cafe = QString::fromUtf8("/music/Caf\xC3\xA9.mp3");
  // The NUL row gives its length, 15, because a QByteArray made from a bare literal would end at
  // the NUL. The two length rows sit on either side of the limit: a slash plus kMaxEntryBytes
  // letters is one byte too long and is dropped, while exactly kMaxEntryBytes is kept. A dropped
  // entry does not end the list; the /b.mp3 after it must still come out.
  const std::vector<ParseCase> cases{
      {"UTF-8", "/music/Caf\xC3\xA9.mp3\n/music/b.mp3\n", false, {cafe, "/music/b.mp3"}},
      {"UTF-8 with mark", "\xEF\xBB\xBF/music/Caf\xC3\xA9.mp3\n", false, {cafe}},
      {"Latin-1", "/music/Caf\xE9.mp3\n", false, {cafe}},
      {"Windows-1252", "/music/\x80.mp3", false, {QString::fromUtf8("/music/\xE2\x82\xAC.mp3")}},
      {"UTF-16LE with mark", utf16le(cafe + "\r\n/music/b.mp3\r\n"), false, {cafe, "/music/b.mp3"}},
      {"UTF-16BE with mark", utf16be(cafe + "\n"), false, {cafe}},
      {"CR only", "/a.mp3\r/b.mp3\r", false, {"/a.mp3", "/b.mp3"}},
      {"CRLF", "/a.mp3\r\n\r\n/b.mp3", false, {"/a.mp3", "/b.mp3"}},
      {"comments", "#EXTM3U\n#EXTINF:123,Artist - Title\n/a.mp3\n", false, {"/a.mp3"}},
      {"file URL", "file:///music/My%20Song.mp3\n", false, {"/music/My Song.mp3"}},
      {"file URL with host",
       "file://localhost/music/a%C3%A9.mp3\n",
       false,
       {QString::fromUtf8("/music/a\xC3\xA9.mp3")}},
      {"file URL of bytes that are no UTF-8",
       "file:///music/Caf%E9.mp3\n",
       false,
       {Velk::decodeFileName("/music/Caf\xE9.mp3")}},
      {"drive path kept", "C:\\Music\\a.mp3\n", false, {"C:\\Music\\a.mp3"}},
      {"PLS", "[playlist]\nFile1=/a.mp3\nTitle1=A\nfile2=/b.mp3\nNumberOfEntries=2\n", true, {"/a.mp3", "/b.mp3"}},
      {"M3U is not PLS", "File1=/a.mp3\n", false, {"File1=/a.mp3"}},
      {"NUL dropped", QByteArray("/a\0.mp3\n/b.mp3\n", 15), false, {"/b.mp3"}},
      {"URL NUL dropped", "file:///a%00.mp3\n/b.mp3\n", false, {"/b.mp3"}},
      {"long entry dropped", "/" + QByteArray(Velk::Playlist::kMaxEntryBytes, 'a') + "\n/b.mp3", false, {"/b.mp3"}},
      {"longest entry kept",
       QByteArray(Velk::Playlist::kMaxEntryBytes, 'a'),
       false,
       {QString(Velk::Playlist::kMaxEntryBytes, 'a')}},
      {"empty", "", false, {}},
  };
  for (const ParseCase& c : cases)
    EXPECT_EQ(Velk::Playlist::parse(c.bytes, c.pls), c.entries) << c.name;
}

TEST(PlaylistFileTest, EntriesStopAtTheLimit) {
  QByteArray bytes;
  // The <= writes one line too many, numbered 0 to kMaxEntries. The surplus is cut from the end,
  // so the last entry kept is number kMaxEntries - 1.
  for (int i = 0; i <= Velk::Playlist::kMaxEntries; ++i)
    bytes += "/m/" + QByteArray::number(i) + ".mp3\n";
  const QStringList entries = Velk::Playlist::parse(bytes, false);
  ASSERT_EQ(entries.size(), Velk::Playlist::kMaxEntries);
  EXPECT_EQ(entries.last(), QString("/m/%1.mp3").arg(Velk::Playlist::kMaxEntries - 1));
}

TEST(PlaylistFileTest, FilesAreReadOnlyWhenRegularAndSmallEnough) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The upper-case extension also checks that playlists are recognised without regard to case.
  const QString list = folder.filePath("list.M3U8");
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#EXTM3U\n/a.mp3\n/b.mp3\n");
  file.close();
  QStringList entries;
  EXPECT_TRUE(Velk::Playlist::isPlaylistPath(list));
  EXPECT_FALSE(Velk::Playlist::isPlaylistPath(folder.filePath("a.mp3")));
  ASSERT_TRUE(Velk::Playlist::read(list, &entries));
  EXPECT_EQ(entries, QStringList({"/a.mp3", "/b.mp3"}));

  const QString pls = folder.filePath("list.pls");
  QFile plsFile(pls);
  ASSERT_TRUE(plsFile.open(QIODevice::WriteOnly));
  plsFile.write("[playlist]\nFile1=/c.mp3\n");
  plsFile.close();
  // The list still holds the two M3U entries; read() must replace them, not append.
  ASSERT_TRUE(Velk::Playlist::read(pls, &entries));
  EXPECT_EQ(entries, QStringList({"/c.mp3"}));

  const QString big = folder.filePath("big.m3u");
  QFile bigFile(big);
  ASSERT_TRUE(bigFile.open(QIODevice::WriteOnly));
  // 17 MiB by size alone, with no content written, so the refusal has to come from the file's
  // size.
  ASSERT_TRUE(bigFile.resize(17 << 20));
  bigFile.close();
  // A failed read must also empty the caller's list, or entries of an earlier playlist would pass
  // for this one's.
  entries = QStringList{"stale"};
  EXPECT_FALSE(Velk::Playlist::read(big, &entries));
  EXPECT_TRUE(entries.isEmpty());

  const QString fifo = folder.filePath("fifo.m3u");
  // Opening a FIFO to read normally blocks until a writer comes, and none does here: a reader that
  // did not look at the file type first would hang the test.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_FALSE(Velk::Playlist::read(fifo, &entries));
  // The link has a harmless name but leads to a device that never ends, so what counts is the type
  // of the target and not of the link.
  ASSERT_TRUE(QFile::link("/dev/zero", folder.filePath("zero.m3u")));
  EXPECT_FALSE(Velk::Playlist::read(folder.filePath("zero.m3u"), &entries));
  EXPECT_FALSE(Velk::Playlist::read(folder.path(), &entries));
  EXPECT_FALSE(Velk::Playlist::read(folder.filePath("missing.m3u"), &entries));
}

TEST(PlaylistFileTest, EntriesNameTheFilesTheirBytesName) {
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray folder = QFile::encodeName(raw.path());
  // Two names in Latin-1 bytes, which are not valid UTF-8, and one in UTF-8. The files must exist,
  // since whether an entry's bytes name a file decides how it is read.
  for (const QByteArray& name :
       {QByteArray("Caf\xE9.wav"), QByteArray("Na\xC3\xAFve.wav"), QByteArray("\xC9t\xE9.wav")})
    ASSERT_TRUE(TestSupport::writeRawFile(folder + '/' + name, "RIFF"));
  // The expected entry for an absolute path: its bytes pass through decodeFileName(), so a name
  // that is no UTF-8 can still be turned back into the file it came from.
  const auto kept = [&](const QByteArray& name) { return Velk::decodeFileName(folder + '/' + name); };
  // A list written on this system, in Latin-1 like the names it lists. The UTF-8 name reads as its
  // Windows-1252 text from a list that is no UTF-8 unless its bytes name a file; an entry whose
  // bytes name none keeps its text.
  const QByteArray lines = "Caf\xE9.wav\r\n" + folder + "/\xC9t\xE9.wav\r\nfile://" +
                           (folder + "/Caf\xE9.wav").toPercentEncoding("/") + "\r\nNa\xEFve.wav\r\nGone \xE9.wav\r\n";
  struct Case {
    QByteArray name;
    QByteArray bytes;
  };
  // The same five entries as M3U and as PLS, so both must give the one expected list. The first
  // list's own name is Latin-1 as well, so read() also has to find a file by such a name.
  const Case cases[] = {
      {"Liste \xE9t\xE9.m3u", "#EXTM3U\n" + lines},
      {"Liste.pls", "[playlist]\nFile1=Caf\xE9.wav\nFile2=" + folder + "/\xC9t\xE9.wav\nFile3=file://" +
                        (folder + "/Caf\xE9.wav").toPercentEncoding("/") +
                        "\nFile4=Na\xEFve.wav\nFile5=Gone \xE9.wav\n"},
  };
  for (const Case& c : cases) {
    // Percent-encoded, because the raw name is not valid UTF-8 and would garble the test output.
    SCOPED_TRACE(c.name.toPercentEncoding().toStdString());
    const QByteArray list = folder + '/' + c.name;
    ASSERT_TRUE(TestSupport::writeRawFile(list, c.bytes));
    QStringList entries;
    ASSERT_TRUE(Velk::Playlist::read(Velk::decodeFileName(list), &entries));
    // Relative entries stay relative. The byte EF in the fourth names no file, but its text does
    // once encoded as UTF-8, so that file's name is expected; the fifth names nothing either way
    // and keeps its text.
    EXPECT_EQ(entries, QStringList({Velk::decodeFileName("Caf\xE9.wav"), kept("\xC9t\xE9.wav"), kept("Caf\xE9.wav"),
                                    Velk::decodeFileName("Na\xC3\xAFve.wav"), QString::fromUtf8("Gone \xC3\xA9.wav")}));
  }
}

}  // namespace
