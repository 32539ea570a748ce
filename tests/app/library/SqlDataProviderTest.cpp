// The base of the roots kept in the song database, through a small crate root of the test's own on
// a real Velk.db: adding, naming and renaming folders, moving songs, and browsing without a folder.
#include "app/library/SqlDataProvider.h"

#include "SongDatabaseFixture.h"
#include "fakes/WarningCapture.h"

#include <gtest/gtest.h>

namespace {

// The editing a real crate root adds is not under test: it adds songs to the current folder.
class CrateStore : public SqlDataProvider {
public:
  explicit CrateStore(DatabaseController* database) : SqlDataProvider(database) {}
  // The prefix the base class expects on folder paths: addFolder puts it before "House", and cd
  // logs a folder under "/PlayLists/".
  QString rootPath() const override { return QStringLiteral("/Crates/"); }
  IDataProvider* clone() const override { return nullptr; }
  DataProviderStateWatch* stateWatch() const override { return nullptr; }
  bool removeFolders(const QVector<FolderPtr>&, QVector<FolderPtr>&) override { return false; }
  void addSongs(const QVector<SongPtr>& songs) override {
    // The list is const and resolveSongs may change its argument, so it gets a copy. Songs are
    // resolved before they are appended, and the commit comes last so that it takes in the append.
    QVector<SongPtr> stored = songs;
    const DatabaseEnginePtr engine = database()->createEngine();
    engine->resolveSongs(stored);
    engine->appendSongs(currentFolder(), stored);
    engine->commit();
  }
  bool removeSongs(const QVector<SongPtr>&) override { return false; }
};

class SqlDataProviderTest : public SongDatabaseTest {
protected:
  /// The songs of the current folder, read back.
  QVector<SongPtr> songs() {
    QVector<SongPtr> read;
    // EXPECT, not ASSERT: a failed ASSERT returns without a value, which a function with a result
    // cannot do. After a failure the list is returned as it stands.
    EXPECT_TRUE(store.readAllSongs(read));
    return read;
  }
  QStringList paths() {
    QStringList paths;
    for (const SongPtr& song : songs())
      paths << song->path();
    return paths;
  }

  CrateStore store{&database};
};

TEST_F(SqlDataProviderTest, AFolderWithoutTheRootPrefixIsLoggedAndGivenIt) {
  WarningCapture capture;
  const FolderPtr house = store.addFolder("House");
  ASSERT_TRUE(house);
  EXPECT_EQ(house->path(), "/Crates/House");
  EXPECT_EQ(capture.warnings(), QStringList{"SqlDataProvider::addFolder(). Invalid folder path: House"});
  EXPECT_FALSE(store.addFolder(""));
}

TEST_F(SqlDataProviderTest, AnExistingPathGivesTheStoredFolderWithItsStoredParent) {
  const FolderPtr house = store.addFolder("/Crates/House");
  // A new folder takes the current folder as its parent, so House has to be current before Deep is
  // added.
  ASSERT_TRUE(store.cd(house));
  const FolderPtr deep = store.addFolder("/Crates/House/Deep");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->parentId(), house->id());
  // With no folder current, a parent taken from the current folder would differ from the stored
  // one, so the last check below tells the two apart.
  ASSERT_TRUE(store.cd(FolderPtr()));
  const FolderPtr again = store.addFolder("/Crates/House/Deep");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id(), deep->id());
  EXPECT_EQ(again->parentId(), house->id());
}

TEST_F(SqlDataProviderTest, AUniqueNameTakesTheFirstFreeNumberUpToAHundred) {
  ASSERT_TRUE(store.addFolder("/Crates/New"));
  ASSERT_TRUE(store.addFolder("/Crates/New (1)"));
  // uniqueFolderName also stores the folder it names, which is why the loop below starts at 3.
  const FolderPtr unique = store.uniqueFolderName("/Crates/New");
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->path(), "/Crates/New (2)");
  for (int number = 3; number <= 100; ++number)
    ASSERT_TRUE(store.addFolder(QStringLiteral("/Crates/New (%1)").arg(number)));
  EXPECT_FALSE(store.uniqueFolderName("/Crates/New"));
  // The plain name plus the numbers 1 to 100 make 101 rows, so the refused call stored nothing.
  EXPECT_EQ(column("select count(*) from Folders"), QStringList{"101"});
}

TEST_F(SqlDataProviderTest, RenamingACrateCarriesItsSubCratesAndRefusesASlashInTheName) {
  const FolderPtr a = store.addFolder("/Crates/A");
  ASSERT_TRUE(store.cd(a));
  const FolderPtr b = store.addFolder("/Crates/A/B");
  ASSERT_TRUE(store.cd(b));
  ASSERT_TRUE(store.addFolder("/Crates/A/B/C"));
  ASSERT_TRUE(store.cd(FolderPtr()));

  EXPECT_FALSE(store.renameFolder(a, "/Crates/x/y"));
  EXPECT_EQ(a->path(), "/Crates/A") << "the folder in memory is unchanged";
  ASSERT_TRUE(store.renameFolder(a, "/Crates/Z"));
  EXPECT_EQ(a->path(), "/Crates/Z");
  EXPECT_EQ(a->name(), "Z");
  // The old path is free again after the rename, so this makes a new folder, which must not take
  // back the sub-crates.
  EXPECT_TRUE(store.addFolder("/Crates/A"));
  // "/Crates/A/B/C" became "/Crates/Z/B/C": the new prefix reaches grandchildren too, not just B.
  EXPECT_EQ(column("select path from Folders order by path"),
            (QStringList{"/Crates/A", "/Crates/Z", "/Crates/Z/B", "/Crates/Z/B/C"}));
  EXPECT_FALSE(store.renameFolder(a, "/Crates/A")) << "taken";
  EXPECT_EQ(a->path(), "/Crates/Z");
  EXPECT_FALSE(store.renameFolder(FolderPtr(), "/Crates/Q"));
  EXPECT_FALSE(store.renameFolder(a, ""));
}

TEST_F(SqlDataProviderTest, MovingASongLandsBeforeOrAfterItsTarget) {
  struct Move {
    int song;
    int target;
    bool oneFurther;
    QStringList expected;
  };
  const std::vector<Move> moves{
      {1, 3, false, {"/2.mp3", "/3.mp3", "/1.mp3", "/4.mp3"}},  // down: just after the target
      {1, 3, true, {"/2.mp3", "/3.mp3", "/4.mp3", "/1.mp3"}},   // down, one further
      {4, 2, false, {"/1.mp3", "/4.mp3", "/2.mp3", "/3.mp3"}},  // up: just before the target
      {4, 2, true, {"/1.mp3", "/2.mp3", "/4.mp3", "/3.mp3"}},   // up, one further: just after it
  };
  int index = 0;
  for (const Move& move : moves) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(store.cd(store.addFolder(QStringLiteral("/Crates/%1").arg(++index))));
    for (int song = 1; song <= 4; ++song)
      store.addSong(QStringLiteral("/FileSystem//%1.mp3").arg(song));
    // Read back because addSong returns songs whose id is -1; moveSong gets the stored ones.
    const QVector<SongPtr> stored = songs();
    ASSERT_EQ(stored.size(), 4);
    // The target comes first, then the song that moves; the table counts from 1. For the first
    // row, taking 1 out of 1, 2, 3, 4 and putting it after 3 gives 2, 3, 1, 4.
    EXPECT_TRUE(store.moveSong(stored[move.target - 1], stored[move.song - 1], move.oneFurther));
    EXPECT_EQ(paths(), move.expected);
  }
  const QVector<SongPtr> stored = songs();
  const QStringList before = paths();
  EXPECT_TRUE(store.moveSong(stored[0], stored[0], true)) << "onto itself";
  EXPECT_EQ(paths(), before);
  const SongPtr elsewhere = SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/x.mp3"));
  EXPECT_FALSE(store.moveSong(stored[0], elsewhere, false));
  EXPECT_FALSE(store.moveSong(SongPtr(), stored[0], false));
}

TEST_F(SqlDataProviderTest, WithoutACurrentFolderNothingIsRead) {
  WarningCapture capture;
  const FolderPtr unstored = FolderPtr::create(QStringLiteral("/Crates/Nowhere"));
  // The path has the right prefix but no stored folder: cd still answers true and logs nothing, so
  // only currentFolder shows that no folder was entered.
  EXPECT_TRUE(store.cd(unstored));
  EXPECT_FALSE(store.currentFolder());
  QVector<SongPtr> read;
  QVector<FolderPtr> folders;
  EXPECT_FALSE(store.readSongs(read, SongPtr(), 10));
  EXPECT_FALSE(store.readSubfolders(folders));
  // -1 rather than 0, so that having no folder can be told from a folder without songs.
  EXPECT_EQ(store.songCount(), -1);
  EXPECT_TRUE(capture.warnings().isEmpty());

  // A folder under another root also gets true, but with a warning; the capture has run since the
  // start, so this is its only one.
  EXPECT_TRUE(store.cd(FolderPtr::create(QStringLiteral("/PlayLists/P"))));
  EXPECT_EQ(capture.warnings(), QStringList{"SqlDataProvider::cd(). Invalid folder /PlayLists/P"});
}

TEST_F(SqlDataProviderTest, BrowsesAFolderItsSongsAndItsSubfolders) {
  const FolderPtr crate = store.addFolder("/Crates/A");
  ASSERT_TRUE(store.cd(FolderPtr::create(QStringLiteral("/Crates/A")))) << "found by its path";
  ASSERT_TRUE(store.currentFolder());
  EXPECT_EQ(store.currentFolder()->id(), crate->id());
  EXPECT_FALSE(store.hasSongs(crate));
  const SongPtr added = store.addSong("/FileSystem//a.mp3");
  EXPECT_EQ(added->id(), -1);
  EXPECT_EQ(store.addSong("/FileSystem//a.mp3")->id(), -1) << "also when the path is stored";
  EXPECT_TRUE(store.hasSongs(crate));
  // Adding the same path twice leaves one entry in the folder.
  EXPECT_EQ(store.songCount(), 1);
  ASSERT_TRUE(store.addFolder("/Crates/A/Sub"));
  QVector<FolderPtr> folders;
  ASSERT_TRUE(store.readSubfolders(folders));
  ASSERT_EQ(folders.size(), 1);
  EXPECT_EQ(folders[0]->path(), "/Crates/A/Sub");
  EXPECT_EQ(store.findFolder("/Crates/A/Sub")->id(), folders[0]->id());

  added->setGenre("Techno");
  // The id of added is still -1, so the stored song cannot be found by it here.
  store.updateSong(added);
  EXPECT_EQ(songs().value(0)->genre(), "Techno");
}

}  // namespace
