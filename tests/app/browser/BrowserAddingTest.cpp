// The browser controller's song menu and its adding: which entries the menu offers for a row, the
// crates and playlists it lists from the stores, and what adding the selection to the song
// database, to a crate or to a playlist leaves in Velk.db and in the crate and playlist marks.

#include "BrowserEditingFixture.h"

#include <QContextMenuEvent>

namespace {

using BrowserAddingTest = BrowserEditingTest;

TEST_F(BrowserAddingTest, TheSongMenuOffersTheEntriesOfTheRowAndListsEveryCrateAndPlaylist) {
  const QStringList analysis{"Analyze File(s)", "Force Analyze File(s)", "Stop analyzing", "Stop addition to DB"};
  const struct {
    const char* list;
    QStringList entries;
  } cases[] = {
      {"/Database/F", QStringList{"Add to Crates", "Add to Playlist", "Remove file(s)"} + analysis},
      {"files", QStringList{"Add to Database", "Add to Crates", "Add to Playlist"} + analysis},
  };
  auto* playlists = static_cast<PlayListProvider*>(controller->providerForPath("/PlayLists/"));
  {
    // Sorted by path, "Rock and Roll" would come between Rock and its sub-crate.
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &controller->database());
    storedFolder(crates, "", "/Crates/Rock and Roll", {});
  }
  for (const auto& test : cases) {
    if (QString(test.list) == "files")
      showFiles(music, 3);
    else
      showStored(test.list, "", 1);
    selectInList({"a.wav"});
    ASSERT_TRUE(playlists->cd(playlists->findFolder("/PlayLists/Mix")));
    // The menu opens at the cursor where the user asked for it on the list.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(controller->fileListView()->viewport(), &request);
    ASSERT_TRUE(settle([&] { return controller->contextMenu()->isVisible(); })) << test.list;
    EXPECT_EQ(menuTexts(), test.entries) << test.list;

    QStringList crates;
    QStringList crateTargets;
    for (QAction* action : menuEntry("Add to Crates")->menu()->actions()) {
      crates << action->text();
      crateTargets << action->whatsThis();
    }
    // Each crate directly followed by those below it, in the store's order.
    EXPECT_EQ(crates, QStringList({"* Add to new crate", "Jazz", "Rock", "Indie", "Rock and Roll"})) << test.list;
    EXPECT_EQ(crateTargets,
              QStringList({"", "/Crates/Jazz", "/Crates/Rock", "/Crates/Rock/Indie", "/Crates/Rock and Roll"}))
        << test.list;
    // The playlists one level deep, the session playlist of the day among them.
    QStringList names;
    for (QAction* action : menuEntry("Add to Playlist")->menu()->actions().mid(1)) {
      names << action->text();
      EXPECT_EQ(action->whatsThis(), "/PlayLists/" + action->text());
      EXPECT_FALSE(action->text().contains('/'));
    }
    EXPECT_TRUE(names.contains("Mix") && names.contains("Party")) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(playlists->sessionPlaylist()->name()));
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(controller->playlistActions().size(), 3);
    // The playlist store stands where it stood; the crate store where the walk left it.
    EXPECT_EQ(playlists->currentFolder()->path(), "/PlayLists/Mix");
    EXPECT_EQ(controller->providerForPath("/Crates/")->currentFolder()->path(), "/Crates/Rock");
    controller->contextMenu()->hide();
  }
  // The entries of an earlier menu went with it.
  EXPECT_EQ(controller->contextMenu()->findChildren<QMenu*>().size(), 2);

  // Nothing selected: no menu.
  controller->fileListView()->selectionModel()->clearSelection();
  controller->audioDataContextMenu(QPoint());
  QCoreApplication::processEvents();
  EXPECT_FALSE(controller->contextMenu()->isVisible());
}

TEST_F(BrowserAddingTest, AddingToTheDatabaseTakesFileSystemFoldersThroughTheSpiderAndSongsAtOnce) {
  for (const char* name : {"one/x.wav", "one/sub/y.wav", "two/x.wav", "two/sub/y.wav"}) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(name)).path()));
    wav(name, 1);
  }
  const struct {
    const char* name;
    bool tree;
    QStringList rows;
    bool recursive;
    QStringList added;
  } cases[] = {
      // The database folder beside it names no folder on disk.
      {"a folder with a database folder", true, {"one", "/Database/F"}, false, {"one/x.wav"}},
      {"a folder recursively", true, {"two"}, true, {"two/sub/y.wav", "two/x.wav"}},
      {"two songs", false, {"b.wav", "c.wav"}, false, {"music/b.wav", "music/c.wav"}},
      {"nothing", false, {}, false, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const QStringList before = songsIn("/Database/");
    const int& finished = countReports(controller->additionSpider(), &DataSpider::finishedQueue);
    if (test.tree) {
      QModelIndexList rows;
      for (const QString& row : test.rows)
        rows << (row.startsWith('/') ? this->row(row) : fileSystemRow(dir.filePath(row)));
      select(controller->locationView(), rows);
    } else {
      showFiles(music, 3);
      selectInList(test.rows);
    }
    if (test.recursive)
      controller->addToDatabaseRecurseSlot();
    else
      controller->addToDatabaseSlot();
    if (test.tree)
      ASSERT_TRUE(settle([&] { return finished > 0; }));
    QStringList added;
    for (const QString& path : songsIn("/Database/"))
      if (!before.contains(path))
        added << QDir(dir.path()).relativeFilePath(path);
    added.sort();
    EXPECT_EQ(added, test.added);
    EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));
  }
}

TEST_F(BrowserAddingTest, CratesAndPlaylistsTakeTheSelectionAndTheMenuMarksTheTarget) {
  const QString a = music + "/a.wav", b = music + "/b.wav", c = music + "/c.wav";
  row("/Crates/Rock/Indie", "/Crates/Rock");
  row("/PlayLists/Party");
  showFiles(music, 3);

  // A name below the root and the full path reach the same crate.
  selectInList({"b.wav"});
  controller->addToCratesPlaylist("/Crates/", "Rock", false);
  selectInList({"c.wav"});
  controller->addToCratesPlaylist("/Crates/", "/Crates/Rock", false);
  EXPECT_EQ(songsIn("/Crates/Rock"), QStringList({a, b, c}));
  // A song added to a sub-crate is in the crates above it too.
  selectInList({"c.wav", "b.wav"});
  controller->addToCratesPlaylist("/Crates/", "/Crates/Rock/Indie", false);
  EXPECT_EQ(songsIn("/Crates/Rock/Indie"), QStringList({c, b}));
  EXPECT_EQ(songsIn("/Crates/Rock"), QStringList({a, b, c}));

  const struct {
    const char* submenu;
    const char* entry;
    const char* target;
    const char* crateMark;
    const char* playlistMark;
  } steps[] = {
      {"Add to Playlist", "Party", "/PlayLists/Party", "", "/PlayLists/Party"},
      {"Add to Crates", "Jazz", "/Crates/Jazz", "/Crates/Jazz", ""},
      {"Add to Crates", "Indie", "/Crates/Rock/Indie", "/Crates/Rock/Indie", ""},
  };
  for (const auto& step : steps) {
    selectInList({"a.wav"});
    controller->buildSongContextMenu(controller->tableModel()->itemAt(listRow("a.wav")));
    QAction* entry = menuEntry(step.entry, menuEntry(step.submenu)->menu());
    ASSERT_NE(entry, nullptr) << step.entry;
    entry->trigger();
    EXPECT_TRUE(songsIn(step.target).contains(a)) << step.target;
    EXPECT_EQ(markPath(controller->currentCrateMark()), step.crateMark) << step.entry;
    EXPECT_EQ(markPath(controller->currentPlaylistMark()), step.playlistMark) << step.entry;
  }
  EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));

  // The add-to-current commands change no mark.
  controller->addToCratesPlaylist("/PlayLists/", "/PlayLists/Party", false);
  EXPECT_EQ(markPath(controller->currentCrateMark()), "/Crates/Rock/Indie");
  EXPECT_EQ(markPath(controller->currentPlaylistMark()), "");

  // A target that is not stored takes nothing.
  const QStringList crates = storedFolders();
  controller->addToCratesPlaylist("/Crates/", "Blues", true);
  EXPECT_EQ(storedFolders(), crates);
  EXPECT_EQ(markPath(controller->currentCrateMark()), "/Crates/Rock/Indie");
}

}  // namespace
