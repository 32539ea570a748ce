// "Duplicate" on crates of a real Velk.db: the copy's name, its sub-crates and songs with their
// fields, rows that offer no copy, and a controller closed while a large copy runs.

#include "BrowserControllerFixture.h"

#include "app/library/SongDatabaseFixture.h"

namespace {

// Duplicates crates through the location tree's selection and reads the result back from the
// database by SQL. storeRock() fills the file through a database of its own and comes before
// makeController(), so the controller starts on stored crates. The copy runs beside the test,
// which polls tree() and engineBusy() until both show it done. tree() reads through the
// controller's database, or through the database pointer once the controller is gone.
class CrateDuplicateTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    addLocations();
  }
  /// Rock (songs r1, r2) with the sub-crates A (a1) and B (b1, b2), in the user folder's Velk.db.
  void storeRock(int extraSongs = 0) {
    // Local to this function, so this database is gone again before the test makes its controller
    // on the same file.
    DatabaseController stored;
    ASSERT_TRUE(stored.openAt(userFolder()));
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &stored);
    QStringList rock{"r1.mp3", "r2.mp3"};
    for (int n = 0; n < extraSongs; ++n)
      rock << QString("many/%1.mp3").arg(n);
    storedFolder(crates, "", "/Crates/Rock", rock);
    storedFolder(crates, "/Crates/Rock", "/Crates/Rock/A", {"a1.mp3"});
    storedFolder(crates, "/Crates/Rock", "/Crates/Rock/B", {"b1.mp3", "b2.mp3"});
    // The fields the copy carries.
    ProbeEngine engine(stored);
    // Each title is built from the song's own path, so a title that lands on another song's row
    // shows up in songRows().
    ASSERT_TRUE(engine.run("update Songs set title = 'T-' || path, bpm = '128'"));
    ASSERT_TRUE(engine.commit());
  }
  /// Each folder below path with its parent and its songs by position, as
  /// "folder < parent: song names".
  QStringList tree(const QString& path) {
    // One of the two has to be set: without a controller the pointer is dereferenced unchecked.
    ProbeEngine engine(controller ? controller->database() : *database);
    QStringList lines;
    // The slash before the wildcard keeps siblings out: "/Crates/Rock" finds "/Crates/Rock/A" but
    // not "/Crates/Rock 1". Ordering by path puts the folder itself first.
    for (const QString& folder :
         engine.column("select path from Folders where path = ? or path like ? order by path", {path, path + "/%"})) {
      const QString parent = engine
                                 .column(
                                     "select parent.path from Folders child join Folders parent on "
                                     "child.idParent = parent.idFolder where child.path = ?",
                                     {folder})
                                 .value(0);
      QStringList songs = engine.column(
          "select Songs.path from Relations join Songs on Relations.idSong = Songs.idSong join Folders on "
          "Relations.idFolder = Folders.idFolder where Folders.path = ? order by position",
          {folder});
      for (QString& song : songs)
        song = QFileInfo(song).fileName();
      // Cutting off the path makes trees of different crates comparable: "/Crates/Rock/A" becomes
      // "/A < /Crates/Rock: a1.mp3", and the crate itself starts with " < ".
      lines << folder.mid(path.size()) + " < " + parent + ": " + songs.join(' ');
    }
    return lines;
  }
  QStringList songRows() {
    ProbeEngine engine(controller->database());
    // A null in one joined column would make the whole row null in SQL; storeRock() gives every
    // song a title and a bpm.
    return engine.column("select idSong || '|' || path || '|' || title || '|' || bpm from Songs order by idSong");
  }
  /// Selects the row in the focused location tree and duplicates it.
  void duplicate(const QModelIndex& index) {
    gui->activateWindow();
    controller->locationView()->setFocus();
    // The slot takes no argument, so the tree must really have the focus before it is called.
    ASSERT_TRUE(settle([&] { return controller->locationView()->hasFocus(); }));
    controller->locationView()->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->duplicateSlot();
  }
  // Borrowed, and null except while a test reads the file without a controller.
  DatabaseController* database = nullptr;
};

TEST_F(CrateDuplicateTest, ACrateIsCopiedWithItsSubCratesAndSongsUnderANewNumber) {
  storeRock();
  makeController();
  const QModelIndex rock = row("/Crates/Rock");
  const QStringList original = tree("/Crates/Rock");
  const QStringList rowsBefore = songRows();
  const int rowsOfCrates = controller->browserModel()->rowCount(rootRow("/Crates/"));

  const auto copyOfRock = [](const QString& copy) {
    // The crate's own line also lists the songs of its sub-crates, behind its own two: 2 + 1 + 2
    // names.
    return QStringList{" < /Crates/: r1.mp3 r2.mp3 a1.mp3 b1.mp3 b2.mp3", "/A < " + copy + ": a1.mp3",
                       "/B < " + copy + ": b1.mp3 b2.mp3"};
  };
  duplicate(rock);
  ASSERT_TRUE(settle([&] { return tree("/Crates/Rock 1") == copyOfRock("/Crates/Rock 1") && engineBusy() == 0; }))
      << tree("/Crates/Rock 1").join('\n').toStdString();
  EXPECT_EQ(tree("/Crates/Rock"), original);
  EXPECT_EQ(songRows(), rowsBefore) << "the songs' fields are copied onto the same rows";
  EXPECT_EQ(controller->browserModel()->rowCount(rootRow("/Crates/")), rowsOfCrates + 1);
  const QModelIndex copy = controller->browserModel()->index("/Crates/Rock 1");
  ASSERT_TRUE(copy.isValid());
  EXPECT_EQ(copy.parent(), rootRow("/Crates/"));

  // The same source again: "Rock 1" is taken by now, so the number goes on to 2.
  duplicate(rock);
  EXPECT_TRUE(settle([&] { return tree("/Crates/Rock 2") == copyOfRock("/Crates/Rock 2") && engineBusy() == 0; }))
      << tree("/Crates/Rock 2").join('\n').toStdString();
}

TEST_F(CrateDuplicateTest, ACrateWithoutSubCratesIsCopiedByOneCallAndRootsAndSongsOfferNoCopy) {
  storeRock();
  makeController();
  const QModelIndex b = row("/Crates/Rock/B", "/Crates/Rock");
  duplicate(b);
  ASSERT_TRUE(settle(
      [&] { return tree("/Crates/Rock/B 1") == QStringList{" < /Crates/Rock: b1.mp3 b2.mp3"} && engineBusy() == 0; }));
  EXPECT_TRUE(log.debugLines().filter("duplicating path").isEmpty());

  const QStringList before = tree("/Crates");
  duplicate(rootRow("/Crates/"));
  // A song row: the song list of the crate has the focus.
  const int& read = countReports(controller->metadataSpider(), &DataSpider::finishedQueue);
  go(b);
  ASSERT_TRUE(settle([&] { return controller->tableModel()->rowCount() == 2 && read > 0; }));
  gui->activateWindow();
  controller->fileListView()->setFocus();
  ASSERT_TRUE(settle([&] { return controller->fileListView()->hasFocus(); }));
  controller->fileListView()->selectionModel()->select(controller->tableModel()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  controller->duplicateSlot();
  // The result is not checked: this only lets work the slot may have started finish, and the
  // comparison below then judges both attempts, root and song.
  settle([&] { return engineBusy() == 0; });
  EXPECT_EQ(tree("/Crates"), before);
}

TEST_F(CrateDuplicateTest, ClosingTheBrowserWaitsForALargeCopy) {
  storeRock(5000);
  makeController();
  duplicate(row("/Crates/Rock"));
  // Nothing waits between the start of the copy and this, so a complete copy in the file means
  // that closing waited for it.
  controller.reset();
  DatabaseController stored;
  ASSERT_TRUE(stored.openAt(userFolder()));
  // tree() has no controller to ask any more; the pointer is cleared again below because stored is
  // local to this test.
  database = &stored;
  const QStringList copied = tree("/Crates/Rock 1");
  database = nullptr;
  ASSERT_EQ(copied.size(), 3);
  // 2 songs of Rock, 5000 extra ones, 1 of A and 2 of B.
  EXPECT_EQ(copied[0].count(".mp3"), 5005);
  EXPECT_EQ(copied[2], "/B < /Crates/Rock 1: b1.mp3 b2.mp3");
}

}  // namespace
