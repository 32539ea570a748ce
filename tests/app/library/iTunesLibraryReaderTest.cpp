// The iTunes library reader on library files the tests write: how locations become file paths,
// hostile files (entities, deep nesting, huge values, broken encodings, keys out of order), and
// 2,000 mutations of the standard library, each parsed and listed without a crash (the
// address-sanitizer build checks the reads) and within 2 s.
#include "app/library/iTunesLibraryReader.h"

#include "ITunesLibraryFiles.h"
#include "fakes/WarningCapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <random>

namespace ITunesLibraryReaderTestLocal {

using namespace ITunesLibraryFiles;

// The hang bound per run; a sanitized build reads several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kPerRunMs = 10000;
#else
constexpr int kPerRunMs = 2000;
#endif

// Truncate matters because the tests write one path again and again: a shorter library must not
// keep the tail of a longer one before it. A short write counts as failure too, and the file is
// closed on return, before a reader opens it.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/// The file read to its end by a reader of its own (counting on no busy property).
std::unique_ptr<iTunesLibraryReader> readLibrary(const QString& path) {
  // wait() returns only once the reading thread has ended, so the caller can ask for the status
  // and the lists without racing it.
  auto reader = std::make_unique<iTunesLibraryReader>(path, nullptr);
  reader->start();
  reader->wait();
  return reader;
}

// The names come in the reader's own order. allListed asks for songs by these names, so two
// playlists of the same name would be asked for twice under that one name.
QStringList playlistNames(iTunesLibraryReader& reader) {
  QVector<FolderPtr> folders;
  reader.readPlaylistFolders(folders);
  QStringList names;
  for (const FolderPtr& folder : folders)
    names << folder->name();
  return names;
}

/// Every song of every playlist, as "playlist: song path".
QStringList allListed(iTunesLibraryReader& reader) {
  QStringList listed;
  for (const QString& name : playlistNames(reader)) {
    QVector<SongPtr> songs;
    // A null start song with count 0 asks for the whole playlist instead of a page.
    reader.readPlaylistSongs(songs, name, SongPtr(), 0);
    // The title follows the path after a space, so a song without a title gives an entry that ends
    // in a space, as in "P: /music/a.mp3 " among the cases below.
    for (const SongPtr& song : songs)
      listed << name + ": " + song->path() + " " + song->title();
  }
  return listed;
}

/// A library of one playlist "P" over track 1, with text placed inside the track's name.
QByteArray libraryWithName(const QByteArray& prolog, const QByteArray& nameText) {
  // Both arguments go in unescaped. The prolog lands between the XML declaration and the plist
  // element, where a DOCTYPE has to stand; the name text may hold entity references, broken bytes,
  // or even close its string element and open others.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
         "<plist version=\"1.0\"><dict>\n<key>Tracks</key><dict>\n<key>1</key><dict>\n"
         "<key>Track ID</key><integer>1</integer><key>Track Type</key><string>File</string>"
         "<key>Location</key><string>file://localhost/music/a.mp3</string><key>Name</key><string>" +
         nameText +
         "</string>\n</dict>\n</dict>\n<key>Playlists</key><array><dict><key>Name</key><string>P</string>"
         "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>1</integer></dict></array></dict>"
         "</array>\n</dict></plist>\n";
}

// The slash before a drive is dropped only when the colon ends the path or a slash follows it, so
// "/C:/Music" loses it while "/C:x" and "/music" keep it. An http location keeps its scheme and
// host and has only its escapes decoded.
TEST(ITunesLibraryReaderTest, LocationsBecomeFilePathsWithTheirEscapesDecoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"file://localhost/C:/Music/Some%20Band/a.mp3", "C:/Music/Some Band/a.mp3"},
      {"file://localhost/music/u/My%20Music/b.mp3", "/music/u/My Music/b.mp3"},
      {"file://localhost/d:/a.mp3", "d:/a.mp3"},
      {"file://localhost/C:", "C:"},
      // A POSIX folder whose name only starts like a drive.
      {"file://localhost/C:x/a.mp3", "/C:x/a.mp3"},
      {"file://localhost/music/50%25%20%23a%3F.mp3", "/music/50% #a?.mp3"},
      {"file://localhost/music/caf%C3%A9.mp3", "/music/caf\xC3\xA9.mp3"},
      {"http://radio.example/a%20b.mp3", "http://radio.example/a b.mp3"},
      {"", ""},
  };
  for (const auto& [location, path] : cases)
    EXPECT_EQ(iTunesLibraryReader::decodeLocation(QString::fromUtf8(location)), QString::fromUtf8(path)) << location;
}

// A reader reads once: a second start leaves a warning and the status stays Read. What was listed
// has to outlive both the thread and the reader object.
TEST(ITunesLibraryReaderTest, ReadsTheStandardLibraryOnceAndKeepsItAfterItsThreadEnds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("iTunes Library.xml");
  ASSERT_TRUE(writeFile(path, standardLibrary()));
  auto reader = std::make_unique<iTunesLibraryReader>(path, nullptr);
  EXPECT_EQ(reader->status(), iTunesLibraryReader::NotStarted);
  reader->start();
  reader->wait();
  EXPECT_EQ(reader->status(), iTunesLibraryReader::Read);
  EXPECT_TRUE(reader->hasPlaylists());
  EXPECT_EQ(playlistNames(*reader), (QStringList{"Library", "Party", "Ten"}));
  QVector<FolderPtr> folders;
  reader->readPlaylistFolders(folders);
  EXPECT_EQ(folders[1]->path(), "/iTunes/Party");

  // Songs keep no pointer into the reader.
  QVector<SongPtr> party;
  ASSERT_TRUE(reader->readPlaylistSongs(party, "Party", SongPtr(), 0));
  // Created after the first reading, so the exact comparison below sees only what the second start
  // logs.
  WarningCapture capture;
  reader->start();
  reader->wait();
  EXPECT_EQ(capture.warnings(), QStringList{"iTunesLibraryReader can't start reading"});
  EXPECT_EQ(reader->status(), iTunesLibraryReader::Read);
  // The reader is destroyed before the songs are looked at, so a song that still leaned on it
  // would show up here, above all in the address-sanitizer build.
  reader.reset();
  ASSERT_EQ(party.size(), 2);
  // A location is "/iTunes/" followed by the file path. A POSIX path brings its own leading slash,
  // hence the double slash in the next expectation.
  EXPECT_EQ(party[0]->location(), "/iTunes/C:/Music/Some Band/a.mp3");
  EXPECT_EQ(party[1]->location(), "/iTunes//music/u/My Music/b.mp3");
}

TEST(ITunesLibraryReaderTest, HostileLibrariesEndReadOrCorruptWithoutACrash) {
  QTemporaryDir dir;
  const QString secret = dir.filePath("secret.txt");
  ASSERT_TRUE(writeFile(secret, "SECRET-CONTENT"));
  // The entity names a real file with a recognisable text. If the reader resolved it, that text
  // would become the song's title and the SECRET check in the loop would find it.
  const QByteArray external = "<!DOCTYPE plist [<!ENTITY ext SYSTEM \"" + QFile::encodeName(secret) + "\">]>\n";
  // Each entity from b to g repeats the one before it ten times, so a single &g; stands for
  // 1,000,000 copies of a. The case expects Corrupt, not an expanded title.
  const QByteArray laughs =
      "<!DOCTYPE plist [<!ENTITY a \"hahahahahahahahahahaha\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>\n";
  // The text closes the name's string, nests 200,000 dicts under a key of their own and opens an
  // Album string that libraryWithName closes. The XML stays well formed, so the case tests depth
  // alone, and the title is still "A".
  const QByteArray nested = "</string><key>Deep</key>" + QByteArray("<dict>").repeated(200000) +
                            QByteArray("</dict>").repeated(200000) + "<key>Album</key><string>x";

  LibraryTrack one{1, QStringLiteral("file://localhost/music/a.mp3")};
  QByteArray playlistsFirst = libraryXml({one}, {{QStringLiteral("P"), {1}}});
  {
    // Move the playlists in front of the tracks.
    const int tracks = playlistsFirst.indexOf("\t<key>Tracks</key>");
    const int playlists = playlistsFirst.indexOf("\t<key>Playlists</key>");
    const int end = playlistsFirst.lastIndexOf("</dict>\n</plist>");
    const QByteArray moved = playlistsFirst.mid(playlists, end - playlists);
    // The playlists stand behind the tracks, so taking them out leaves the tracks index valid for
    // the insert.
    playlistsFirst.remove(playlists, end - playlists);
    playlistsFirst.insert(tracks, moved);
  }
  QByteArray itemsFirst = libraryXml({one}, {{QStringLiteral("P"), {1}}});
  {
    const int name = itemsFirst.indexOf("\t\t\t<key>Name</key>");
    const int nameEnd = itemsFirst.indexOf('\n', name) + 1;
    const QByteArray nameLine = itemsFirst.mid(name, nameEnd - name);
    itemsFirst.remove(name, nameEnd - name);
    // The insert position is searched after the removal, since taking the line out shifts
    // everything behind it.
    itemsFirst.insert(itemsFirst.lastIndexOf("\t\t</dict>"), nameLine);
  }
  QByteArray badIds =
      libraryXml({one, {2, QStringLiteral("file://localhost/music/b.mp3")}}, {{QStringLiteral("P"), {1, 2}}});
  // replace() changes each occurrence, in the track and in the playlist item alike, so the two
  // still agree. The second id, 99999999999, is beyond a 32-bit integer.
  badIds.replace("<key>Track ID</key><integer>1</integer>", "<key>Track ID</key><integer>abc</integer>");
  badIds.replace("<key>Track ID</key><integer>2</integer>", "<key>Track ID</key><integer>99999999999</integer>");

  struct Case {
    const char* name;
    QByteArray bytes;
    // Both allowed when empty.
    std::vector<int> statuses;
    // Compared only when the library ends as Read; the 64 MiB case checks a length instead. In a
    // case that allows both statuses, a corrupt library may therefore list anything but the
    // secret.
    QStringList listed;
  };
  const Case cases[] = {
      {"an external entity", libraryWithName(external, "&ext;"), {}, {"P: /music/a.mp3 "}},
      {"nested entities", libraryWithName(laughs, "&g;"), {iTunesLibraryReader::Corrupt}, {}},
      {"200,000 nested dicts", libraryWithName("", "A" + nested), {iTunesLibraryReader::Read}, {"P: /music/a.mp3 A"}},
      {"playlists before tracks", playlistsFirst, {iTunesLibraryReader::Read}, {}},
      {"items before the name", itemsFirst, {iTunesLibraryReader::Read}, {}},
      // Both ids read as 0: the item finds the first track with id 0.
      {"track ids of abc and 99999999999",
       badIds,
       {iTunesLibraryReader::Read},
       {"P: /music/a.mp3 ", "P: /music/a.mp3 "}},
      // Each byte that is no part of UTF-8 is one replacement character; the library stays.
      {"invalid UTF-8",
       libraryWithName("", "bad \xC3\x28 \xFF text \xE2\x82"),
       {iTunesLibraryReader::Read},
       {QString::fromUtf8("P: /music/a.mp3 bad \xEF\xBF\xBD( \xEF\xBF\xBD text \xEF\xBF\xBD\xEF\xBF\xBD")}},
      // Letters of two, three and four bytes cut by the reader's chunks arrive whole.
      {"long names of wide letters",
       libraryWithName("", QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5").repeated(20000)),
       {iTunesLibraryReader::Read},
       {"P: /music/a.mp3 " + QString::fromUtf8(QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5").repeated(20000))}},
      {"a NUL byte", libraryWithName("", QByteArray("nul \0 byte", 10)), {}, {}},
      {"a 64 MiB value", libraryWithName("", QByteArray(64 << 20, 'x')), {iTunesLibraryReader::Read}, {}},
      {"an empty file", QByteArray(), {iTunesLibraryReader::Read}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const QString path = dir.filePath("hostile.xml");
    ASSERT_TRUE(writeFile(path, test.bytes));
    std::unique_ptr<iTunesLibraryReader> reader = readLibrary(path);
    const int status = reader->status();
    if (test.statuses.empty())
      EXPECT_TRUE(status == iTunesLibraryReader::Read || status == iTunesLibraryReader::Corrupt) << status;
    else
      EXPECT_EQ(status, test.statuses.front());
    // Corrupt libraries are listed as well: asking them for playlists and songs must not crash
    // either.
    const QStringList listed = allListed(*reader);
    EXPECT_TRUE(listed.filter("SECRET").isEmpty()) << listed.join('\n').toStdString();
    if (std::string(test.name) == "a 64 MiB value") {
      ASSERT_EQ(listed.size(), 1);
      // Only the size is compared, which needs no second 64 MiB string and prints none on failure:
      // 16 characters of prefix and 67,108,864 of title.
      EXPECT_EQ(listed[0].size(), QString("P: /music/a.mp3 ").size() + (64 << 20));
    } else if (status == iTunesLibraryReader::Read) {
      EXPECT_EQ(listed, test.listed);
    }
  }
  // The path still holds what the last case wrote, so the empty file has to stay the last entry of
  // the table.
  EXPECT_FALSE(readLibrary(dir.filePath("hostile.xml"))->hasPlaylists()) << "the empty file";
}

TEST(ITunesLibraryReaderTest, MutatedLibrariesParseAndListWithoutACrash) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mutated.xml");
  const QByteArray seed = standardLibrary();
  const QList<QByteArray> seedLines = seed.split('\n');
  // The fixed seed gives the same mutations in each run. Rounds draw different amounts of random
  // numbers, so a failing one is reproduced by running the loop from its start.
  std::mt19937 random(20261215);
  // Gives a number from 0 to bound - 1; a bound of 0 is raised to 1, which avoids a modulo by
  // zero.
  auto below = [&random](int bound) { return int(random() % uint32_t(std::max(bound, 1))); };
  int corrupt = 0;
  // Keeps the 2,000 readings' log lines off the output.
  WarningCapture capture;
  for (int mutation = 0; mutation < 2000; ++mutation) {
    // Each round starts from the untouched seed, so damage does not pile up from one mutation to
    // the next.
    QByteArray bytes = seed;
    QList<QByteArray> lines = seedLines;
    switch (mutation % 4) {
      case 0:
        for (int flips = 1 + below(8); flips > 0; --flips) {
          const int at = below(bytes.size());
          // Flips one of the byte's eight bits. One to eight flips a round can hit markup, text or
          // the encoding.
          bytes[at] = char(bytes[at] ^ (1 << below(8)));
        }
        break;
      case 1:
        // The new length runs from 0, an empty file, to one byte less than the whole.
        bytes.truncate(below(bytes.size()));
        break;
      case 2: {
        const int line = below(lines.size());
        // The copy lands beside its line, which can double a key, a value or a tag.
        lines.insert(line, lines[line]);
        bytes = lines.join('\n');
        break;
      }
      default:
        // Both draws may pick the same line, which leaves the library as it was; such a round must
        // simply read well.
        lines.swapItemsAt(below(lines.size()), below(lines.size()));
        bytes = lines.join('\n');
        break;
    }
    ASSERT_TRUE(writeFile(path, bytes));
    // Started after the file is written, so the bound covers the reading and the listing only.
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<iTunesLibraryReader> reader = readLibrary(path);
    allListed(*reader);
    ASSERT_LT(timer.elapsed(), kPerRunMs) << "mutation " << mutation;
    const int status = reader->status();
    ASSERT_TRUE(status == iTunesLibraryReader::Read || status == iTunesLibraryReader::Corrupt) << status;
    corrupt += status == iTunesLibraryReader::Corrupt;
  }
  // Most cuts and many flips break the syntax: the corrupt path ran too.
  EXPECT_GT(corrupt, 200);
}

}  // namespace ITunesLibraryReaderTestLocal
