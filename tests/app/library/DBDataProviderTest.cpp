// The "/Database/" root on a real Velk.db: songs added to a folder are also in the root and leave
// it only when no folder directly under the root holds them; folders, the songs of another root
// and songs left in no folder go; a failing statement commits nothing.
#include "app/library/DBDataProvider.h"

#include "LibraryRootsFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exercises one provider on a stored database, moving its current folder about and comparing the
// relations, folders and songs left in the tables. The helpers matter for their side effects:
// enter() and addTo() leave their folder current, and readFolder() does the same for the folder it
// reads. Adding and removing songs act on whichever folder is current, so the order of these calls
// decides what a test touches.
class DBDataProviderTest : public LibraryRootsTest {
protected:
  void SetUp() override {
    LibraryRootsTest::SetUp();
    provider = std::make_unique<DBDataProvider>(&database);
  }
  // The provider was given a pointer to the database, so it goes before the base fixture's members
  // do.
  void TearDown() override { provider.reset(); }

  /// Enters the folder at path, stored under the current folder when new.
  FolderPtr enter(const QString& path) {
    // Unlike the crate helper this stores no missing parents, so a nested folder needs its parent
    // entered first.
    const FolderPtr folder = provider->addFolder(path);
    EXPECT_TRUE(folder) << path.toStdString();
    provider->cd(folder);
    return folder;
  }
  /// Adds the songs at paths to the folder at path, from the root.
  void addTo(const QString& folder, const QStringList& paths) {
    // Going to the root first makes a new folder its direct child. That matters because only
    // folders directly under the root decide whether the root keeps a song.
    provider->cd(provider->rootFolder());
    enter(folder);
    provider->addSongs(fileSongs(paths));
  }

  // Made once the database is open.
  std::unique_ptr<DBDataProvider> provider;
};

TEST_F(DBDataProviderTest, TheRootIsStoredNamedAndCurrent) {
  ASSERT_TRUE(provider->rootFolder());
  EXPECT_EQ(provider->rootFolder()->path(), "/Database/");
  EXPECT_EQ(provider->rootFolder()->name(), "DataBase");
  EXPECT_EQ(provider->currentFolder(), provider->rootFolder());
  EXPECT_EQ(provider->stateWatch(), nullptr);
  // A second provider on the same database must find the root's row, or each start would add
  // another root.
  DBDataProvider second(&database);
  EXPECT_EQ(second.rootFolder()->id(), provider->rootFolder()->id()) << "found, not stored twice";

  enter("/Database/A");
  std::unique_ptr<IDataProvider> clone(provider->clone());
  EXPECT_EQ(clone->rootPath(), "/Database/");
  EXPECT_EQ(clone->currentFolder()->path(), "/Database/A");
  EXPECT_EQ(clone->parent(), nullptr);
}

TEST_F(DBDataProviderTest, AddingPutsTheSongInItsFolderAndInTheRootAfterTheirLastPositions) {
  addTo("/Database/Other", {"/music/first.mp3"});
  enter("/Database/Music");
  addTo("/Database/Music", {"/music/second.mp3"});
  enter("/Database/Music/House");
  provider->addSongs(fileSongs({"/music/a.mp3"}));

  EXPECT_EQ(songsIn("/Database/Music/House"), QStringList{"/music/a.mp3"});
  EXPECT_EQ(songsIn("/Database/"), (QStringList{"/music/first.mp3", "/music/second.mp3", "/music/a.mp3"}));
  // The root numbers songs across all folders: each new one goes after the last position,
  // whichever folder it was added to.
  EXPECT_EQ(positionsIn("/Database/"), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(songsIn("/Database/Music"), QStringList{"/music/second.mp3"}) << "only the folder and the root";

  // Adding the same song again must add neither a relation, in the folder or the root, nor a
  // second row in the song table.
  provider->addSongs(fileSongs({"/music/a.mp3"}));
  EXPECT_EQ(songsIn("/Database/Music/House"), QStringList{"/music/a.mp3"}) << "one relation each";
  EXPECT_EQ(songsIn("/Database/").count("/music/a.mp3"), 1);
  EXPECT_EQ(storedSongs().count("/music/a.mp3"), 1);

  provider->cd(provider->rootFolder());
  // Here the current folder and the root are the same, so the two relations an add normally makes
  // must fall together into one.
  provider->addSongs(fileSongs({"/music/root.mp3"}));
  EXPECT_EQ(songsIn("/Database/").count("/music/root.mp3"), 1) << "with the root current, once";
}

TEST_F(DBDataProviderTest, WithoutACurrentFolderNothingIsStored) {
  const QVector<SongPtr> songs = fileSongs({"/music/a.mp3"});
  provider->cd(FolderPtr());
  provider->addSongs(songs);
  EXPECT_TRUE(storedSongs().isEmpty());
  // Removing reports failure when there is no current folder to remove from.
  EXPECT_FALSE(provider->removeSongs(songs));
}

TEST_F(DBDataProviderTest, RemovingFromAFolderLeavesTheRootOnlyWhenNoOtherFolderHoldsTheSong) {
  struct Case {
    const char* name;
    QStringList alsoInB;
    QStringList rootAfter;
  };
  const std::vector<Case> cases{
      {"B holds it too", {"/music/a.mp3"}, {"/music/a.mp3", "/music/b.mp3"}},
      {"only A holds it", {}, {"/music/b.mp3"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(run("delete from Relations"));
    addTo("/Database/A", {"/music/a.mp3", "/music/b.mp3"});
    // b.mp3 is in both folders in either case, so its place in the root shows that the removal
    // touches just the song it was given.
    addTo("/Database/B", test.alsoInB + QStringList{"/music/b.mp3"});
    // Adding to B left B current; reading A makes A the folder the removal works on. Its first
    // song is a.mp3.
    const QVector<SongPtr> inA = readFolder(*provider, "/Database/A");
    ASSERT_EQ(inA.size(), 2);
    EXPECT_TRUE(provider->removeSongs({inA[0]}));
    EXPECT_EQ(songsIn("/Database/A"), QStringList{"/music/b.mp3"});
    EXPECT_EQ(songsIn("/Database/B"), test.alsoInB + QStringList{"/music/b.mp3"});
    EXPECT_EQ(songsIn("/Database/"), test.rootAfter);
  }
}

TEST_F(DBDataProviderTest, RemovingABatchFromAFolderTreatsEachSongByItsRootAndTheOtherFolders) {
  addTo("/Database/A", {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"});
  // A is still current after the call above, so both songs of the other root land in A, after a, b
  // and c.
  provider->addSongs({SongPtr::create(QStringLiteral("/iTunes/"), QStringLiteral("/music/t.mp3")),
                      SongPtr::create(QStringLiteral("/iTunes/"), QStringLiteral("/music/u.mp3"))});
  addTo("/Database/B", {"/music/b.mp3"});
  provider->addSongs({SongPtr::create(QStringLiteral("/iTunes/"), QStringLiteral("/music/u.mp3"))});
  const QVector<SongPtr> inA = readFolder(*provider, "/Database/A");
  ASSERT_EQ(inA.size(), 5);
  // a and t: only A holds them; b and u: B holds them too; c stays.
  EXPECT_TRUE(provider->removeSongs({inA[0], inA[1], inA[3], inA[4]}));
  EXPECT_EQ(songsIn("/Database/A"), QStringList{"/music/c.mp3"});
  EXPECT_EQ(songsIn("/Database/B"), (QStringList{"/music/b.mp3", "/music/u.mp3"}));
  EXPECT_EQ(songsIn("/Database/"), (QStringList{"/music/b.mp3", "/music/c.mp3", "/music/u.mp3"}));
}

TEST_F(DBDataProviderTest, RemovingWithTheRootCurrentEmptiesTheRootAndTheFoldersDirectlyUnderIt) {
  addTo("/Database/A", {"/music/a.mp3", "/music/b.mp3"});
  addTo("/Database/B", {"/music/a.mp3"});
  enter("/Database/A");
  enter("/Database/A/Deep");
  // Deep lies two levels below the root, so this relation is outside the reach of a removal made
  // from the root.
  provider->addSongs(fileSongs({"/music/a.mp3"}));

  const QVector<SongPtr> inRoot = readFolder(*provider, "/Database/");
  ASSERT_EQ(inRoot.size(), 2);
  // With the root current, a.mp3 leaves the root and both A and B in one call, even though B was
  // not the folder being read.
  EXPECT_TRUE(provider->removeSongs({inRoot[0]}));
  EXPECT_EQ(songsIn("/Database/"), QStringList{"/music/b.mp3"});
  EXPECT_EQ(songsIn("/Database/A"), QStringList{"/music/b.mp3"});
  EXPECT_TRUE(songsIn("/Database/B").isEmpty());
  EXPECT_EQ(songsIn("/Database/A/Deep"), QStringList{"/music/a.mp3"}) << "not directly under the root";
}

TEST_F(DBDataProviderTest, RemovingFoldersSkipsTheRootAndKeepsSongsAnotherFolderHolds) {
  addTo("/Database/A", {"/music/a.mp3", "/music/b.mp3"});
  addTo("/Database/B", {"/music/b.mp3"});
  const FolderPtr a = provider->findFolder("/Database/A");
  QVector<FolderPtr> removed;
  // The root in the list is passed over and the call still succeeds, with A alone reported as
  // removed.
  EXPECT_TRUE(provider->removeFolders({provider->rootFolder(), a}, removed));
  EXPECT_EQ(removed, QVector<FolderPtr>{a});
  EXPECT_EQ(storedFolders(), (QStringList{"/Database/", "/Database/B"}));
  // a.mp3 was held by A alone and leaves the root too, while b.mp3 stays because B holds it.
  EXPECT_EQ(songsIn("/Database/"), QStringList{"/music/b.mp3"});
  EXPECT_EQ(storedSongs(), (QStringList{"/music/a.mp3", "/music/b.mp3"})) << "young songs stay stored";
}

TEST_F(DBDataProviderTest, RemovingAFolderRemovesItsSubFoldersSoNoneIsLeftOutOfSight) {
  addTo("/Database/Music", {"/music/kept.mp3"});
  enter("/Database/Music/House");
  // kept.mp3 is now in both Music and House. Since both folders go, the sub-folder must not count
  // as another holder that keeps the song in the root.
  provider->addSongs(fileSongs({"/music/house.mp3", "/music/kept.mp3"}));
  addTo("/Database/Other", {"/music/other.mp3"});
  QVector<FolderPtr> removed;
  EXPECT_TRUE(provider->removeFolders({provider->findFolder("/Database/Music")}, removed));
  // The sub-folder goes as well but is not reported; the list holds just what was asked for.
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0]->path(), "/Database/Music");
  EXPECT_EQ(storedFolders(), (QStringList{"/Database/", "/Database/Other"}));
  EXPECT_EQ(allRelations(),
            (QStringList{"/Database/ /music/other.mp3 /FileSystem/", "/Database/Other /music/other.mp3 /FileSystem/"}));

  // The same folders made again start empty, where the user sees them.
  enter("/Database/Music");
  const FolderPtr house = enter("/Database/Music/House");
  // A House row that had outlived its parent would be found again with the old parent's id.
  // Matching the new Music's id shows it was stored afresh.
  EXPECT_EQ(house->parentId(), provider->findFolder("/Database/Music")->id());
  EXPECT_TRUE(songsIn("/Database/Music/House").isEmpty());
}

TEST_F(DBDataProviderTest, RemovingAFolderThatBecameTheRootsParentEndsAndKeepsTheRoot) {
  // Another program (or a crash) made the root a child of one of its own folders while the file
  // was open: the walk below the removed folder must end, and stop at the root.
  addTo("/Database/Music", {"/music/a.mp3"});
  enter("/Database/Music/House");
  provider->addSongs(fileSongs({"/music/house.mp3"}));
  addTo("/Database/Other", {"/music/other.mp3"});
  // Music is now both child and parent of the root. Going down from Music leads to House and to
  // the root, and from there to Other and back to Music, so a walk that passed the root would
  // delete folders nobody chose.
  ASSERT_TRUE(damageDatabase(path(), {"update Folders set idParent = (select idFolder from Folders where path = "
                                      "'/Database/Music') where path = '/Database/'"}));
  QVector<FolderPtr> removed;
  EXPECT_TRUE(provider->removeFolders({provider->findFolder("/Database/Music")}, removed));
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(storedFolders(), (QStringList{"/Database/", "/Database/Other"}));
  EXPECT_EQ(songsIn("/Database/Other"), QStringList{"/music/other.mp3"});
}

TEST_F(DBDataProviderTest, DroppingAnotherRootsSongsKeepsThemInTheFoldersUnderTheRoot) {
  provider->cd(provider->rootFolder());
  enter("/Database/A");
  provider->addSongs(
      {SongPtr::create(QStringLiteral("/iTunes/"), QStringLiteral("/music/tunes.mp3")), fileSong("/music/file.mp3")});
  provider->cd(provider->rootFolder());
  // Stored with the root current, so this song has no relation apart from the root's, whereas
  // tunes.mp3 is also in A.
  provider->addSongs({SongPtr::create(QStringLiteral("/iTunes/"), QStringLiteral("/music/only-root.mp3"))});

  // Only the root's relations to "/iTunes/" songs go. tunes.mp3 stays in A although the root no
  // longer lists it, and only-root.mp3 is left in no folder.
  EXPECT_TRUE(provider->removeProviderSongs("/iTunes/"));
  EXPECT_EQ(allRelations(),
            (QStringList{"/Database/ /music/file.mp3 /FileSystem/", "/Database/A /music/file.mp3 /FileSystem/",
                         "/Database/A /music/tunes.mp3 /iTunes/"}));
  EXPECT_EQ(storedSongs().size(), 3) << "young songs in no folder stay stored";
  ageAllSongs();
  // No "/iTunes/" relation is left in the root, yet the call still sweeps songs in no folder.
  // only-root.mp3 is now old enough to go, and tunes.mp3 stays because A holds it.
  EXPECT_TRUE(provider->removeProviderSongs("/iTunes/"));
  EXPECT_EQ(storedSongs(), (QStringList{"/music/file.mp3", "/music/tunes.mp3"}));
}

TEST_F(DBDataProviderTest, SongsInNoFolderLeaveTheTableOnlyWhenOlderThanTwoDays) {
  struct Case {
    const char* name;
    bool aged;
    QStringList storedAfter;
  };
  const std::vector<Case> cases{
      {"younger", false, {"/music/a.mp3", "/music/b.mp3"}},
      {"older", true, {"/music/b.mp3"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(run("delete from Relations"));
    // Songs are cleared along with the relations so that each case starts with new timestamps.
    ASSERT_TRUE(run("delete from Songs"));
    addTo("/Database/A", {"/music/a.mp3", "/music/b.mp3"});
    addTo("/Database/B", {"/music/b.mp3"});
    if (test.aged)
      ageAllSongs();
    // Only A held a.mp3, so this takes away its last relations, in A and in the root, and its age
    // alone decides whether the row goes. b.mp3 is still held by B and stays even when old.
    EXPECT_TRUE(provider->removeSongs({readFolder(*provider, "/Database/A")[0]}));
    EXPECT_EQ(storedSongs(), test.storedAfter);
  }
}

TEST_F(DBDataProviderTest, AFailingStatementCommitsNothingAndLeavesTheRecordsAsTheyWere) {
  addTo("/Database/A", {"/music/a.mp3", "/music/b.mp3"});
  addTo("/Database/B", {"/music/b.mp3"});
  // Old songs would be deleted as soon as they lose their last folder, so the check of the song
  // table below also covers that step of the rollback.
  ageAllSongs();
  const QStringList before = allRelations();
  const QVector<SongPtr> inA = readFolder(*provider, "/Database/A");
  ASSERT_EQ(inA.size(), 2);
  // Kept to compare with the same objects after the failure, since the records in memory must not
  // change when the database rolls back.
  const qint64 id = inA[0]->id();
  const FolderPtr current = provider->currentFolder();

  // The first song's relations go, the second's delete aborts: the first must come back too.
  ASSERT_TRUE(run(QStringLiteral("create trigger NoDelete before delete on Relations when old.idSong = %1 "
                                 "begin select raise(abort, 'x'); end")
                      .arg(inA[1]->id())));
  EXPECT_FALSE(provider->removeSongs(inA));
  EXPECT_EQ(allRelations(), before);
  EXPECT_EQ(storedSongs(), (QStringList{"/music/a.mp3", "/music/b.mp3"}));
  EXPECT_EQ(inA[0]->id(), id);
  EXPECT_EQ(inA[0]->path(), "/music/a.mp3");
  EXPECT_EQ(provider->currentFolder(), current);
  EXPECT_EQ(current->path(), "/Database/A");

  // A folder that cannot go keeps its songs, and one removed before it in the call comes back.
  ASSERT_TRUE(run("drop trigger NoDelete"));
  ASSERT_TRUE(
      run("create trigger KeepB before delete on Folders when old.path = '/Database/B' "
          "begin select raise(abort, 'x'); end"));
  QVector<FolderPtr> removed;
  // A is deleted before B's trigger aborts, so the rollback has to bring back A along with its
  // relations.
  EXPECT_FALSE(
      provider->removeFolders({provider->findFolder("/Database/A"), provider->findFolder("/Database/B")}, removed));
  // A folder whose deletion was rolled back must not be reported, or a caller would drop it from
  // view while it is still stored.
  EXPECT_TRUE(removed.isEmpty());
  EXPECT_EQ(allRelations(), before);
  EXPECT_EQ(storedFolders(), (QStringList{"/Database/", "/Database/A", "/Database/B"}));

  // This trigger has no condition, so the first relation deleted aborts the call.
  ASSERT_TRUE(run("create trigger KeepProviders before delete on Relations begin select raise(abort, 'x'); end"));
  EXPECT_FALSE(provider->removeProviderSongs("/FileSystem/"));
  EXPECT_EQ(allRelations(), before);
}

}  // namespace
