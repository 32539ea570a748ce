// The song record: how a location or a root and a path become root, path and location, and what is
// logged on the way.
#include "app/library/Song.h"

#include "fakes/WarningCapture.h"

#include <gtest/gtest.h>

namespace {

// Drives Song through both constructors and setLocation and compares root, path, location and
// captured warnings with written-out values. One table feeds the first test: make picks the
// constructor for a row, and the loop checks the song it returns. The second test gives a valid
// song a location that is refused, then a good one. The last looks at what a song holds before
// anything is read into it.
struct SourceCase {
  const char* name;
  // A location when root is null, else root and path through the two-argument constructor.
  QString location;
  QString root;
  QString path;
  QString expectedRoot;
  QString expectedPath;
  QString expectedLocation;
  QString expectedLog;  // empty: nothing logged
};

// isNull rather than isEmpty picks the constructor, so an empty root that is not null still goes
// in together with its path.
SongPtr make(const SourceCase& c) {
  return c.root.isNull() ? SongPtr::create(c.location) : SongPtr::create(c.root, c.path);
}

TEST(Song, SplitsAndJoinsRootsAndPaths) {
  const QString none;
  const SourceCase cases[] = {
      {"a root alone", "/Database/", none, none, "/Database/", "", "/Database/", ""},
      {"a relative location", "relative/x.mp3", none, none, "", "", "relative/x.mp3",
       "Invalid song path: relative/x.mp3"},
      {"no second slash", "/x.mp3", none, none, "", "/x.mp3", "/x.mp3", "Unknown data provider for /x.mp3"},
      {"backslashes", none, "/FileSystem/", "C:\\Music\\a.mp3", "/FileSystem/", "C:/Music/a.mp3",
       "/FileSystem/C:/Music/a.mp3", ""},
      {"a root in other letter case", none, "/filesystem/", "/music/a.mp3", "/filesystem/", "/music/a.mp3",
       "/filesystem//music/a.mp3", "Unknown data provider for /music/a.mp3"},
      {"an empty root", none, "", "/music/a.mp3", "", "/music/a.mp3", "/music/a.mp3",
       "Unknown data provider for /music/a.mp3"},
      {"a Linux file", "/FileSystem//music/a.mp3", none, none, "/FileSystem/", "/music/a.mp3",
       "/FileSystem//music/a.mp3", ""},
      {"a Linux file by root and path", none, "/FileSystem/", "/music/a.mp3", "/FileSystem/", "/music/a.mp3",
       "/FileSystem//music/a.mp3", ""},
      {"an iTunes track", "/iTunes/Artist/x.m4a", none, none, "/iTunes/", "Artist/x.m4a", "/iTunes/Artist/x.m4a", ""},
      {"a path keeps its dots and slashes", "/Crates/House//../a.mp3", none, none, "/Crates/", "House//../a.mp3",
       "/Crates/House//../a.mp3", ""},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture starts before make, because the warnings checked below come from the
    // constructors.
    WarningCapture log;
    const SongPtr song = make(c);
    // The root runs through the second slash and the path is the rest: "/FileSystem//music/a.mp3"
    // gives "/FileSystem/" and "/music/a.mp3", and plain joining brings the double slash back.
    EXPECT_EQ(song->providerRoot(), c.expectedRoot);
    EXPECT_EQ(song->path(), c.expectedPath);
    EXPECT_EQ(song->location(), c.expectedLocation);
    EXPECT_EQ(log.warnings(), c.expectedLog.isEmpty() ? QStringList() : QStringList{c.expectedLog});
  }
}

TEST(Song, ARelativeLocationKeepsTheRootAndPathItHad) {
  Song song(QStringLiteral("/Music/a.mp3"));
  WarningCapture log;
  song.setLocation(QStringLiteral("b.mp3"));
  // Only the location changed: "b.mp3" has no leading slash to mark a root, so the old root and
  // path stay and no longer join to the location.
  EXPECT_EQ(song.providerRoot(), "/Music/");
  EXPECT_EQ(song.path(), "a.mp3");
  EXPECT_EQ(song.location(), "b.mp3");
  EXPECT_EQ(log.warnings(), QStringList{"Invalid song path: b.mp3"});
  // A later valid location puts root, path and location back in step.
  song.setLocation(QStringLiteral("/Desktop/c.mp3"));
  EXPECT_EQ(song.providerRoot(), "/Desktop/");
  EXPECT_EQ(song.path(), "c.mp3");
  EXPECT_EQ(song.location(), "/Desktop/c.mp3");
}

TEST(Song, ANewSongHasNotBeenRead) {
  const Song byLocation(QStringLiteral("/Database/x.mp3"));
  const Song bySource(QStringLiteral("/FileSystem/"), QStringLiteral("/x.mp3"));
  for (const Song* song : {&byLocation, &bySource}) {
    EXPECT_EQ(song->id(), -1);
    EXPECT_EQ(song->metainfoState(), Song::NothingRead);
    EXPECT_TRUE(song->timestamp().isNull());
    EXPECT_TRUE(song->title().isEmpty());
    EXPECT_TRUE(song->custom3().isEmpty());
  }
}

}  // namespace
