// The browser controller's location tree in use: the crate and playlist marks, the snapshots page
// and the list's sort as the current row moves through stored crates, playlists and database
// folders; quick changes; the shared lookups; folders the adding spider reports; and the location
// menu with its entries, keyboard state, playlist dialog, stop entries and the crate question.

#include "BrowserControllerFixture.h"

#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/PlayListProvider.h"
#include "app/library/TagReaderFixtures.h"
#include "app/panel/VelkFileDialog.h"
#include "common/keyboard/KeyboardHandler.h"
#include "fakes/AnsweringDialogs.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QtConcurrent>

namespace {

// Each test starts with a controller already built over the library. It then moves the tree's
// current row or calls the controller directly, and uses settle wherever the result arrives later
// from a worker or the event loop. The helpers read the keyboard capture, the snapshots page
// property and the song list's header, which several checks compare before and after a step.
class BrowserLocationTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    makeControllerOverLibrary();
  }
  bool capturing() { return keyboard.keyboardHandler()->captureEnabled(); }
  bool snapshotsPageOn() {
    return engineProperty("/Engine/Browser/SnapshotsPageVisible")->translatorAs<TwoStateTranslator>()->state();
  }
  QHeaderView* listHeader() { return controller->fileListView()->header(); }
};

// The steps form one walk, so each expectation depends on the row left by the step before. Leaving
// /PlayLists/Mix for /Database/ marks the playlist, and entering /Crates/A keeps that mark.
// Leaving /Crates/A for /Database/ then marks the crate and drops the playlist. Reordering or
// removing a step changes what the later ones should see.
TEST_F(BrowserLocationTest, MarksPageAndSortFollowTheCurrentRow) {
  // An empty mark means that no row is marked. The parent is filled in only for the nested crate
  // /Crates/A/B.
  struct Step {
    const char* row;
    const char* parent;
    const char* crateMark;
    const char* playlistMark;
    bool snapshots;
  };
  const Step steps[] = {
      {"/PlayLists/Mix", "", "", "", false},
      // Leaving a playlist for another root makes it the current one.
      {"/Database/", "", "", "/PlayLists/Mix", false},
      // Entering crates from a folder root forgets the crate mark only.
      {"/Crates/A", "", "", "/PlayLists/Mix", false},
      {"/Database/", "", "/Crates/A", "", false},
      {"/Crates/", "", "", "", false},
      // A root row left for another root marks nothing.
      {"/Crates/A/B", "/Crates/A", "", "", false},
      {"/Crates/", "", "", "", false},
      {"/Database/", "", "", "", false},
      {"/Crates/A/B", "/Crates/A", "", "", false},
      {"/PlayLists/", "", "/Crates/A/B", "", false},
      // The snapshots root forgets both and shows its page.
      {"/Snapshots/", "", "", "", true},
      {"/Database/F", "", "", "", false},
  };
  for (const Step& step : steps) {
    const QModelIndex index = row(step.row, step.parent);
    ASSERT_TRUE(index.isValid()) << step.row;
    go(index);
    // An invalid index carries no item to dereference, so it becomes an empty string, which
    // compares equal to the "" in the table.
    const auto pathOf = [](const QModelIndex& mark) {
      return mark.isValid() ? static_cast<MediaItem*>(mark.internalPointer())->path() : QString();
    };
    EXPECT_EQ(pathOf(controller->currentCrateMark()), step.crateMark) << step.row;
    EXPECT_EQ(pathOf(controller->currentPlaylistMark()), step.playlistMark) << step.row;
    EXPECT_EQ(controller->currentFolder(), controller->itemFromIndex(index)->folder()) << step.row;
    EXPECT_EQ(snapshotsPageOn(), step.snapshots) << step.row;
    EXPECT_EQ(controller->rightPane()->currentWidget(),
              step.snapshots ? controller->snapshotsPage() : static_cast<QWidget*>(controller->fileListView()))
        << step.row;
  }
}

// Section -1 is the header's way of showing no sort column. Saving on every change of row would
// store -1 on the way from /Crates/A to /Crates/A/B, and the return to /Database/F would then have
// no column to restore. That is why the saved column must stay 0 through all four steps.
TEST_F(BrowserLocationTest, CratesAndPlaylistsAreListedUnsortedAndTheFolderSortComesBack) {
  go(row("/Database/F"));
  listHeader()->setSortIndicator(0, Qt::DescendingOrder);
  const struct {
    const char* row;
    const char* parent;
    int shownSort;
    int saved;
  } steps[] = {
      {"/Crates/A", "", -1, 0},
      // Crate to crate: still unsorted, and the unsorted state is not saved over the folder's.
      {"/Crates/A/B", "/Crates/A", -1, 0},
      {"/PlayLists/Mix", "", -1, 0},
      {"/Database/F", "", 0, 0},
  };
  for (const auto& step : steps) {
    go(row(step.row, step.parent));
    EXPECT_EQ(listHeader()->sortIndicatorSection(), step.shownSort) << step.row;
    EXPECT_EQ(controller->savedSortColumn(), step.saved) << step.row;
  }
  // The loop compares columns only, so the restored direction needs its own check.
  EXPECT_EQ(listHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(BrowserLocationTest, OfTwoQuickChangesOnlyTheLastReadsItsSongs) {
  const QModelIndex crate = row("/Crates/A");
  const QModelIndex folder = row("/Database/F");
  // Cleared after both rows are looked up, so that the count of skipped fetches below covers only
  // the two changes.
  log.clear();
  // Both changes are made without returning to the event loop in between, so the second comes
  // before the test has waited for anything from the first.
  controller->locationView()->setCurrentIndex(crate);
  controller->locationView()->setCurrentIndex(folder);
  ASSERT_TRUE(settle([&] { return controller->currentLocationIndex() == folder; }));
  // The song list gets its folder separately from the tree's current row. Waiting for it here also
  // keeps the next line from dereferencing a null folder.
  ASSERT_TRUE(settle([&] { return controller->tableModel()->currentFolder(); }));
  EXPECT_EQ(controller->tableModel()->currentFolder()->path(), "/Database/F");
  // Exactly one skip: the crate's fetch is given up and the folder's is not.
  EXPECT_EQ(log.debugLines().filter("skipping songs fetch for good").size(), 1);
  ASSERT_TRUE(settle([&] { return controller->tableModel()->rowCount() == 3; }));
}

TEST_F(BrowserLocationTest, TheSharedLookups) {
  // A provider is found by its root path as a prefix, with case and the closing slash counting:
  // "/Crates" and "/crates/x" find none. An empty root in the table stands for a null provider.
  const struct {
    const char* path;
    const char* root;
  } paths[] = {{"/Crates", ""},
               {"/Crates/x", "/Crates/"},
               {"/Crates/", "/Crates/"},
               {"/crates/x", ""},
               {"", ""},
               {"/FileSystem//music", "/FileSystem/"}};
  for (const auto& test : paths) {
    IDataProvider* provider = controller->providerForPath(test.path);
    EXPECT_EQ(provider ? provider->rootPath() : QString(), test.root) << test.path;
  }
  // Unlike the provider lookup, the root check ignores case, but it needs the whole path including
  // the closing slash: "/database/" is a root and "/Database" is not.
  const struct {
    const char* folder;
    bool root;
  } items[] = {{"/database/", true}, {"/Database/", true}, {"/Database/F", false}, {"/Database", false}};
  for (const auto& test : items) {
    MediaItem item(FolderPtr::create(test.folder), SongPtr(), nullptr, nullptr);
    EXPECT_EQ(VelkBrowserController::isRootItem(&item, controller->providers()), test.root) << test.folder;
  }
  EXPECT_FALSE(VelkBrowserController::isRootItem(nullptr, controller->providers()));
  // An item that holds a song and no folder is not a root, even with a root's path in the song.
  MediaItem song(FolderPtr(), SongPtr::create("/FileSystem/", "/a.mp3"), nullptr, nullptr);
  EXPECT_FALSE(VelkBrowserController::isRootItem(&song, controller->providers()));
}

TEST_F(BrowserLocationTest, AFolderFromTheAddingSpiderIsAppendedUnderItsRootOnce) {
  row("/Database/F");
  const QModelIndex database = rootRow("/Database/");
  const int before = controller->browserModel()->rowCount(database);
  DBDataProvider store(&controller->database());
  // Stored through a provider of the test's own, not one of the controller's. The same folder is
  // then reported twice, and the row count may grow by one only.
  const FolderPtr added = storedFolder(store, "", "/Database/music", {});
  controller->updateTree(added);
  controller->updateTree(added);
  EXPECT_EQ(controller->browserModel()->rowCount(database), before + 1);
  EXPECT_TRUE(controller->browserModel()->index("/Database/music").isValid());
  EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));
}

// ---- The location menu ----------------------------------------------------------------------------

TEST_F(BrowserLocationTest, TheMenuOffersTheEntriesOfTheRow) {
  // The lists are compared whole, so order matters as well as content. "Stop addition to DB" has
  // to stay last, because the stop test below triggers the menu's last action.
  const QStringList analysis{"Analyze File(s)", "Analyze File(s) Recursively", "Force Analyze File(s)",
                             "Force Analyze File(s) Recursively"};
  const QStringList stops{"Stop analyzing", "Stop addition to DB"};
  const QStringList add{"Add to Database", "Add to Database Recursively"};
  const QString music = dir.filePath("music");
  ASSERT_TRUE(QDir().mkpath(music + "/House"));
  const struct {
    QString row;
    QString parent;
    QStringList entries;
  } cases[] = {
      {"/PlayLists/", "", QStringList{"Create Playlist", "Load Playlist"} + analysis + stops},
      {"/PlayLists/Mix", "", QStringList{"Rename", "Duplicate"} + analysis + QStringList{"Remove"} + stops},
      {"/Crates/", "", analysis + QStringList{"Create Crate"} + stops},
      {"/Crates/A", "", analysis + QStringList{"Create Crate", "Rename", "Duplicate", "Remove"} + stops},
      {"/FileSystem/", "", analysis + stops},
      {"/Database/F", "", analysis + QStringList{"Remove"} + stops},
      {"/Database/", "", analysis + stops},
  };
  for (const auto& test : cases) {
    // The same menu is built again for each case, so entries left over from the previous row would
    // fail the comparison.
    controller->buildLocationMenu(controller->itemFromIndex(row(test.row, test.parent)));
    EXPECT_EQ(menuTexts(), test.entries) << test.row.toStdString();
  }
  // A folder of the file system, below the root row.
  MediaItem folder(FolderPtr::create("/FileSystem/" + music + "/House"), SongPtr(),
                   controller->providerForPath("/FileSystem/"), nullptr);
  controller->buildLocationMenu(&folder);
  EXPECT_EQ(menuTexts(), add + analysis + stops);
}

TEST_F(BrowserLocationTest, TheMenuHoldsTheKeyboardWhileItIsShownAndOpensOnTheFocusedView) {
  VelkTreeView* view = controller->locationView();
  const QModelIndex crates = row("/Crates/");
  // Selecting does not move the current index, so the row reaches the menu through the selection.
  view->selectionModel()->select(crates, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  gui->activateWindow();
  view->setFocus();
  ASSERT_TRUE(settle([&] { return view->hasFocus(); }));
  // Checked before the menu opens, so that the later false can only come from showing it.
  EXPECT_TRUE(capturing());
  controller->locationContextMenu(QPoint());
  ASSERT_TRUE(settle([&] { return controller->contextMenu()->isVisible(); }));
  EXPECT_FALSE(capturing());
  EXPECT_TRUE(menuTexts().contains("Create Crate"));
  controller->contextMenu()->hide();
  EXPECT_TRUE(capturing());

  // Without a focused view there are no rows, and no menu. The hidden popup may have taken the
  // window's activation with it (an X server without a window manager gives it back to no one).
  gui->activateWindow();
  controller->fileListView()->setFocus();
  ASSERT_TRUE(settle([&] { return controller->fileListView()->hasFocus(); }));
  controller->locationContextMenu(QPoint());
  // Gives a menu that opens through the event loop the chance to appear before the check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(controller->contextMenu()->isVisible());
}

TEST_F(BrowserLocationTest, ACancelledPlaylistDialogStillFinishes) {
  AnsweringDialogs dialogs;
  // The spy needs an existing dialog, and the dialog exists only once the entry is triggered, so
  // it is created from inside whileOpen.
  std::unique_ptr<QSignalSpy> finished;
  dialogs.whileOpen = [&] {
    const QList<VelkFileDialog*> open = controller->findChildren<VelkFileDialog*>();
    // A failed assertion here leaves only the lambda. The spy then stays null, which the assertion
    // after the trigger catches.
    ASSERT_EQ(open.size(), 1);
    finished = std::make_unique<QSignalSpy>(open[0], &VelkFileDialog::finished);
  };
  controller->buildLocationMenu(controller->itemFromIndex(row("/PlayLists/")));
  const QList<QAction*> actions = controller->contextMenu()->actions();
  const auto load =
      std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text() == "Load Playlist"; });
  ASSERT_NE(load, actions.end());
  (*load)->trigger();
  EXPECT_EQ(dialogs.asked, QStringList{"Open playlist|" + QDir::currentPath() + "|Playlist (*.m3u)"});
  ASSERT_TRUE(finished);
  ASSERT_EQ(finished->size(), 1);
  // A cancelled dialog reports an empty path rather than staying silent.
  EXPECT_EQ(finished->at(0).at(0).toString(), "");
}

TEST_F(BrowserLocationTest, StopAdditionDropsTheQueuedFoldersToAdd) {
  const QString music = dir.filePath("music");
  for (const char* sub : {"one", "two"}) {
    ASSERT_TRUE(QDir().mkpath(music + "/" + sub));
    // With 2000 files per folder, the first is still being added when the stop arrives. If it had
    // finished, the second would have left the queue and its songs could be stored.
    for (int i = 0; i < 2000; ++i)
      ASSERT_TRUE(TagReaderFixtures::writeBytes(music + QString("/%1/%2.mp3").arg(sub).arg(i), "ID3"));
  }
  DataSpider* addition = controller->additionSpider();
  // Kept as a reference, since a copy would stay at its first value while the reports are counted.
  const int& finished = countReports(addition, &DataSpider::finishedQueue);
  auto* database = static_cast<DBDataProvider*>(controller->providerForPath("/Database/"));
  addition->addFolder(DataProviderPtr(database->clone()), database->rootFolder(), music + "/one", true);
  addition->addFolder(DataProviderPtr(database->clone()), database->rootFolder(), music + "/two", true);
  // Once the first folder is being added, the user stops.
  ASSERT_TRUE(settle([&] {
    return engineProperty("/Engine/Browser/BrowserAddingProgressVisible")->translatorAs<TwoStateTranslator>()->state();
  }));
  controller->buildLocationMenu(controller->itemFromIndex(row("/Database/")));
  controller->contextMenu()->actions().last()->trigger();
  // The database is read only after the spider reports its queue finished, so that no later write
  // is missed.
  ASSERT_TRUE(settle([&] { return finished > 0; }));

  DBDataProvider store(&controller->database());
  store.cd(store.rootFolder());
  QVector<SongPtr> stored;
  ASSERT_TRUE(store.readAllSongs(stored));
  // How many songs of the first folder were stored depends on timing, so only the absence of the
  // second folder's songs is checked.
  for (const SongPtr& song : stored)
    EXPECT_FALSE(song->path().contains("/two/")) << song->path().toStdString();
}

TEST_F(BrowserLocationTest, TheCrateQuestionsAnswerReachesTheCrateProviderQueued) {
  auto* crates = static_cast<CrateProvider*>(controller->providerForPath("/Crates/"));
  const FolderPtr inner = crates->findFolder("/Crates/A/B");
  ASSERT_TRUE(inner);
  std::shared_ptr<IDataProvider> remover(crates->clone());
  // Written by the job through a reference, and read only after the controller's reset has waited
  // for that job.
  bool removedAll = false;
  controller->keepJob(QtConcurrent::run([remover, inner, &removedAll]() mutable {
    QVector<FolderPtr> removed;
    removedAll = static_cast<CrateProvider*>(remover.get())->removeFolders({inner}, removed);
    remover.reset();
  }));
  // Drops the test's share of the clone, so that the job holds the last one and releases it
  // itself.
  remover.reset();
  // The removal now waits in its thread for the answer to the crate question.
  ASSERT_TRUE(settle([] { return CrateProvider::waitingRemovals() == 1; }));
  controller->onCrateRemoveDialogFinished(CrateProvider::KeepInParents);
  // Sleeping does not run the event loop. An answer delivered directly would let the removal go on
  // within these 50 ms, and the count would already be 0.
  QThread::msleep(50);
  EXPECT_EQ(CrateProvider::waitingRemovals(), 1);  // not before the event loop runs
  ASSERT_TRUE(settle([] { return CrateProvider::waitingRemovals() == 0; }));
  controller.reset();  // waits for the removal
  EXPECT_TRUE(removedAll);
}

}  // namespace
