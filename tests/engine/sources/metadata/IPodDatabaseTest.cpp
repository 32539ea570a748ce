// The iPod database reader: iPods found through the mount list, tracks looked up through the
// playlists, and databases damaged in every way a device can damage them.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "ITunesDbBuilder.h"
#include "engine/core/VelkException.h"
#include "engine/sources/metadata/IPod.h"
#include "engine/sources/metadata/IPodDatabase.h"
#include "engine/sources/metadata/ITunesDbParser.h"
#include "fakes/WarningCapture.h"
#include "support/Watchdog.h"

namespace {

using namespace ITunesDb;

Track other(int32_t id, const QString& title, const QString& location) {
  Track t;
  t.id = id;
  t.title = title;
  t.location = location;
  return t;
}

/// The title of the file's track, "<none>" without one.
QString titleOf(IPodDatabase& iPods, const QString& path) {
  const std::optional<IPodTrack> found = iPods.findTrack(path);
  return found ? found->title : QStringLiteral("<none>");
}

/// Tracks, then playlists: the usual layout.
QByteArray usualDatabase(const std::vector<QByteArray>& tracks, const std::vector<QByteArray>& playlists) {
  return database({dataSet(1, trackList(tracks)), dataSet(2, playlistList(playlists))});
}

class IPodFixture : public ::testing::Test {
protected:
  QString root(const QString& name = QStringLiteral("IPOD")) const { return folder.path() + '/' + name; }
  QString music(const QString& file, const QString& name = QStringLiteral("IPOD")) const {
    return root(name) + QStringLiteral("/iPod_Control/Music/F00/") + file;
  }
  /// The mount list: the system's root, the temporary folder and the given iPods.
  QByteArray mounts(const QStringList& iPods) const {
    QByteArray text = mountLine(QStringLiteral("/")) + mountLine(folder.path());
    for (const QString& name : iPods)
      text += mountLine(root(name));
    return text;
  }
  void write(const QByteArray& bytes, const QString& name = QStringLiteral("IPOD")) {
    ASSERT_TRUE(writeDatabase(root(name), bytes));
  }

  QTemporaryDir folder;
  WarningCapture capture;
};

TEST_F(IPodFixture, FindsTrackThroughPlaylistsInAnyLetterCase) {
  write(usualDatabase(
      {track(sampleTrack()), track(other(9, QStringLiteral("B"), QStringLiteral(":iPod_Control:Music:F01:EFGH.mp3")))},
      {playlist(QStringLiteral("Library"), {7, 9}), playlist(QStringLiteral("Party"), {9})}));
  IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
  ASSERT_EQ(iPods.iPods().size(), 1u);
  for (const QString& path :
       {music(QStringLiteral("ABCD.mp3")), root() + QStringLiteral("/IPOD_CONTROL/music/f00/abcd.MP3")}) {
    ASSERT_TRUE(iPods.isOnIPod(path)) << path.toStdString();
    const std::optional<IPodTrack> found = iPods.findTrack(path);
    ASSERT_TRUE(found.has_value()) << path.toStdString();
    EXPECT_EQ(found->title, QStringLiteral("Night Drive"));
    EXPECT_EQ(found->artist, QStringLiteral("Kollektiv"));
    EXPECT_EQ(found->album, QStringLiteral("Autobahn Tapes"));
    EXPECT_EQ(found->genre, QStringLiteral("Techno"));
    EXPECT_EQ(found->comment, QStringLiteral("warm-up"));
    EXPECT_EQ(found->trackNumber, QStringLiteral("3"));
    EXPECT_EQ(found->year, QStringLiteral("1999"));
    EXPECT_EQ(found->bitrate, QStringLiteral("256"));
    EXPECT_EQ(found->lengthMs, 245000);
    EXPECT_EQ(found->location, QStringLiteral("iPod_Control/Music/F00/ABCD.mp3"));
  }
  const IPod& iPod = *iPods.iPods().front();
  ASSERT_EQ(iPod.playlists().size(), 2u);
  EXPECT_EQ(iPod.playlists()[0].name, QStringLiteral("Library"));
  EXPECT_EQ(iPod.playlists()[0].files, QStringList({music(QStringLiteral("ABCD.mp3")),
                                                    root() + QStringLiteral("/iPod_Control/Music/F01/EFGH.mp3")}));
  EXPECT_EQ(iPod.playlists()[1].tracks, std::vector<int>{1});
  // The part above the iPod's root is a path of its own and keeps its case.
  EXPECT_FALSE(iPods.isOnIPod(folder.path() + QStringLiteral("/ipod/iPod_Control/Music/F00/ABCD.mp3")));
  EXPECT_FALSE(iPods.findTrack(music(QStringLiteral("ZZZZ.mp3"))).has_value());
  EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(IPodFixture, FirstPlaylistThatListsTheFileWins) {
  // Two records name the same file; the one in the earlier playlist is the answer.
  const QString location = QStringLiteral(":iPod_Control:Music:F00:ABCD.mp3");
  write(usualDatabase(
      {track(other(1, QStringLiteral("Later"), location)), track(other(2, QStringLiteral("Earlier"), location))},
      {playlist(QStringLiteral("First"), {2}), playlist(QStringLiteral("Second"), {1})}));
  IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
  EXPECT_EQ(titleOf(iPods, music(QStringLiteral("ABCD.mp3"))), QStringLiteral("Earlier"));
}

TEST_F(IPodFixture, SkipsOtherDataSetsAndLongStrings) {
  Track t = sampleTrack();
  t.title.clear();
  t.artist.clear();
  // A 300-byte title reads empty; the artist after it reads normally.
  t.extraStrings = {stringObject(1, QByteArray(300, 'x')), stringObject(4, QStringLiteral("After"))};
  const QByteArray podcasts = dataSet(3, playlistList({playlist(QStringLiteral("Podcasts"), {99})}));
  write(database({podcasts, dataSet(1, trackList({track(t)})), dataSet(2, playlistList({playlist("L", {7})}))}));
  IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
  const std::optional<IPodTrack> found = iPods.findTrack(music(QStringLiteral("ABCD.mp3")));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->title, QString());
  EXPECT_EQ(found->artist, QStringLiteral("After"));
  EXPECT_EQ(found->album, QStringLiteral("Autobahn Tapes"));
  ASSERT_EQ(iPods.iPods().front()->playlists().size(), 1u);
  EXPECT_EQ(iPods.iPods().front()->playlists()[0].name, QStringLiteral("L"));
}

TEST_F(IPodFixture, CutFileKeepsEarlierTracksAndIsReadAgain) {
  const QByteArray full =
      usualDatabase({track(other(1, "One", ":a:1.mp3")), track(other(2, "Two", ":a:2.mp3")), track(sampleTrack())},
                    {playlist("L", {1, 2, 7})});
  const int thirdTrack = full.indexOf("mhit", full.indexOf("mhit", full.indexOf("mhit") + 4) + 4);
  ASSERT_GT(thirdTrack, 0);
  write(full.left(thirdTrack + 100));
  IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
  EXPECT_FALSE(iPods.findTrack(music(QStringLiteral("ABCD.mp3"))).has_value());
  const IPod& iPod = *iPods.iPods().front();
  ASSERT_EQ(iPod.tracks().size(), 2u);
  EXPECT_EQ(iPod.tracks()[1].title, QStringLiteral("Two"));
  EXPECT_TRUE(iPod.playlists().empty());
  // No playlist was built, so the next lookup reads the (now whole) file again.
  write(full);
  EXPECT_EQ(titleOf(iPods, music(QStringLiteral("ABCD.mp3"))), QStringLiteral("Night Drive"));
}

TEST_F(IPodFixture, HugeCountsStopAtTheEndOfTheFile) {
  const std::vector<QByteArray> tracks = {track(sampleTrack()), track(other(2, "Two", ":a:2.mp3"))};
  const std::vector<QByteArray> playlists = {playlist("L", {7, 2})};
  // The list with the damaged count comes last, so that its count runs into the end of the file.
  const QByteArray layouts[] = {
      database({dataSet(2, playlistList(playlists)), dataSet(1, trackList(tracks, 0x7FFFFFFF))}),
      database({dataSet(1, trackList(tracks)), dataSet(2, playlistList(playlists, 0x7FFFFFFF))})};
  for (const QByteArray& bytes : layouts) {
    write(bytes);
    IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
    const std::optional<IPodTrack> found = iPods.findTrack(music(QStringLiteral("ABCD.mp3")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->title, QStringLiteral("Night Drive"));
    EXPECT_EQ(iPods.iPods().front()->tracks().size(), 2u);
    EXPECT_EQ(iPods.iPods().front()->playlists().size(), 1u);
  }
}

TEST_F(IPodFixture, NotADatabaseIsLoggedAndReadsNothing) {
  QByteArray bytes = usualDatabase({track(sampleTrack())}, {playlist("L", {7})});
  bytes.replace(0, 4, "xxxx");
  write(bytes);
  IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
  EXPECT_FALSE(iPods.findTrack(music(QStringLiteral("ABCD.mp3"))).has_value());
  EXPECT_EQ(iPods.iPods().front()->readDatabase(), 0);
  EXPECT_TRUE(iPods.iPods().front()->tracks().empty());
  EXPECT_EQ(capture.warnings(), QStringList({QStringLiteral("Couldn't read IpodDB chunk name for1684170861"),
                                             QStringLiteral("Couldn't read IpodDB chunk name for1684170861")}));
}

TEST_F(IPodFixture, EachFileIsLookedUpOnItsOwnIPod) {
  write(usualDatabase({track(sampleTrack())}, {playlist("L", {7})}), QStringLiteral("IPOD"));
  Track second = sampleTrack();
  second.title = QStringLiteral("Second iPod");
  write(usualDatabase({track(second)}, {playlist("L", {7})}), QStringLiteral("IPOD 2"));
  IPodDatabase iPods(mounts({QStringLiteral("IPOD"), QStringLiteral("IPOD 2")}));
  ASSERT_EQ(iPods.iPods().size(), 2u);
  EXPECT_EQ(iPods.iPods()[1]->root(), root(QStringLiteral("IPOD 2")));
  EXPECT_EQ(titleOf(iPods, music(QStringLiteral("ABCD.mp3"))), QStringLiteral("Night Drive"));
  EXPECT_EQ(iPods.findTrack(music(QStringLiteral("ABCD.mp3"), QStringLiteral("IPOD 2")))->title,
            QStringLiteral("Second iPod"));
}

TEST_F(IPodFixture, WithoutIPodsNothingIsOnOne) {
  // A mounted folder without a database is no iPod, and neither is a database in a plain folder.
  write(usualDatabase({track(sampleTrack())}, {playlist("L", {7})}));
  IPodDatabase iPods(mountLine(QStringLiteral("/")) + mountLine(folder.path()));
  EXPECT_TRUE(iPods.iPods().empty());
  EXPECT_FALSE(iPods.isOnIPod(music(QStringLiteral("ABCD.mp3"))));
  EXPECT_FALSE(iPods.findTrack(music(QStringLiteral("ABCD.mp3"))).has_value());
}

TEST_F(IPodFixture, PlaylistsBuildInLinearTimeWithBoundedEntries) {
  // Every track with an item's id is listed, so ids repeated in a damaged database multiply the
  // entries (tracks x items); the build stops at IPod::kMostEntries over all playlists.
  struct Case {
    const char* name;
    int tracks;
    bool oneId;  // every track has id 5, else ids 1 .. tracks
    int playlists, items;
    std::vector<int> sizes;  // entries of each built playlist
  };
  const int most = static_cast<int>(IPod::kMostEntries);
  for (const Case& c : {Case{"repeated ids", 1100, true, 1, 1000, {most}},
                        Case{"repeated ids over playlists", 1000, true, 3, 400, {400000, 400000, most - 800000}},
                        Case{"many playlists of many entries", 2000, false, 50, 2000, std::vector<int>(50, 2000)}}) {
    SCOPED_TRACE(c.name);
    std::vector<QByteArray> tracks;
    for (int i = 0; i < c.tracks; ++i)
      tracks.push_back(track(other(c.oneId ? 5 : i + 1, QStringLiteral("T%1").arg(i),
                                   QStringLiteral(":iPod_Control:Music:F00:T%1.mp3").arg(i))));
    std::vector<int32_t> ids(static_cast<size_t>(c.items));
    for (int i = 0; i < c.items; ++i)
      ids[static_cast<size_t>(i)] = c.oneId ? 5 : i + 1;
    std::vector<QByteArray> playlists;
    for (int p = 0; p < c.playlists; ++p)
      playlists.push_back(playlist(QStringLiteral("P%1").arg(p), ids));
    write(usualDatabase(tracks, playlists));
    capture.clear();
    IPodDatabase iPods(mounts({QStringLiteral("IPOD")}));
    IPod& iPod = *iPods.iPods().front();
    int built = 0;
    TestSupport::withinWatchdog(10000, "building the playlists", [&] { built = iPod.readDatabase(); });
    ASSERT_EQ(built, c.playlists);
    std::vector<int> sizes;
    for (const IPod::Playlist& playlist : iPod.playlists()) {
      EXPECT_EQ(static_cast<int>(playlist.files.size()), static_cast<int>(playlist.tracks.size()));
      sizes.push_back(static_cast<int>(playlist.tracks.size()));
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(iPod.playlists().back().name, QStringLiteral("P%1").arg(c.playlists - 1));
    const bool cut = c.oneId;
    EXPECT_EQ(capture.warnings(),
              cut ? QStringList{QStringLiteral("The iPod database %1 lists more than %2 playlist entries; the rest "
                                               "are left out")
                                    .arg(iPod.databaseFile())
                                    .arg(most)}
                  : QStringList());
    // Entries list the tracks of an id in database order, and lookups find every track.
    EXPECT_EQ(iPod.playlists()[0].tracks[1], 1);
    EXPECT_EQ(iPod.playlists()[0].files[1], music(QStringLiteral("T1.mp3")));
    EXPECT_EQ(titleOf(iPods, music(QStringLiteral("T%1.mp3").arg(c.tracks - 1))),
              QStringLiteral("T%1").arg(c.tracks - 1));
  }
}

TEST(ITunesDbParserTest, DamagedDatabasesNeverReadOutsideTheData) {
  const QByteArray good =
      usualDatabase({track(sampleTrack()), track(other(2, "Two", ":a:2.mp3"))}, {playlist("L", {7, 2})});
  // Reads either give what lies before the damage or throw the chunk error; nothing else.
  const auto parse = [](const QByteArray& bytes, size_t* tracks, size_t* playlists) {
    std::vector<IPodTrack> t;
    std::vector<IPodPlaylistRecord> p;
    try {
      ITunesDbParser(bytes).read(t, p);
    } catch (const Velk::VelkException&) {
    }
    *tracks = t.size();
    *playlists = p.size();
  };
  // Every length the file could be cut to (a copy, so that reading past the cut would be seen by
  // the sanitizers), then seeded random damage to lengths, counts and identifiers.
  for (int length = 0; length < good.size(); ++length) {
    size_t tracks = 0, playlists = 0;
    parse(QByteArray(good.constData(), length), &tracks, &playlists);
    EXPECT_LE(tracks, 2u) << length;
    EXPECT_EQ(playlists, length == good.size() ? 1u : 0u) << length;
  }
  QRandomGenerator random(26);
  for (int round = 0; round < 2000; ++round) {
    QByteArray damaged = good;
    for (int i = 0; i < 4; ++i) {
      const int at = static_cast<int>(random.bounded(damaged.size() / 4)) * 4;
      damaged.replace(at, 4, int32(static_cast<int32_t>(random.generate())));
    }
    size_t tracks = 0, playlists = 0;
    parse(damaged, &tracks, &playlists);
    EXPECT_LE(tracks, 2u);
    EXPECT_LE(playlists, 1u);
  }
}

}  // namespace
