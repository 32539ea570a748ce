// The location tree's rows over the nine real roots: their order, lazy reading of folders, lookups
// by path and by folder, the rows' flags, renaming crates in a real "Velk.db", and a clicked folder
// handed to the song list.
#include "BrowserTreeFixture.h"
#include "app/library/BrowserTreeWorkers.h"
#include "fakes/WarningCapture.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalSpy>
#include <functional>

namespace {

using TestSupport::waitUntil;

/// An index in column 1 of a row, which the one-column model never hands out itself but a view
/// with more columns on it may ask about.
struct ColumnOne : VelkBrowserModel {
  static QModelIndex of(VelkBrowserModel& model, const QModelIndex& row) {
    using Make = QModelIndex (QAbstractItemModel::*)(int, int, void*) const;
    const Make make = &ColumnOne::createIndex;
    return (model.*make)(row.row(), 1, row.internalPointer());
  }
};

TEST_F(BrowserTreeTest, TheNineRootsAreTheTopRowsInListOrder) {
  QStringList roots;
  for (int row = 0; row < model->rowCount(); ++row)
    roots << item(model->index(row, 0))->provider()->rootPath();
  EXPECT_EQ(roots, (QStringList{"/Snapshots/", "/Database/", "/FileSystem/", "/Music/", "/Desktop/", "/iTunes/",
                                "/Crates/", "/PlayLists/", "/iPod/"}));
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex top = model->index(row, 0);
    EXPECT_EQ(model->columnCount(top), 1);
    EXPECT_EQ(model->rowCount(ColumnOne::of(*model, top)), 0) << "column 1 has no rows";
    EXPECT_EQ(model->rootIndex(roots[row]), top);
  }
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "INDEX");
  EXPECT_FALSE(model->rootIndex("/Crates").isValid()) << "root paths are compared exactly";
}

TEST_F(BrowserTreeTest, TheModelStaysConsistentWhileFoldersAreFetched) {
  // The tester reads every row it can, so the tree holds the roots of the database alone here,
  // not the machine's file system.
  for (const char* path : {"/Crates/A", "/Crates/A/B", "/Crates/A/B/C", "/Crates/A/D", "/Crates/E"})
    crate(path);
  db->cd(db->rootFolder());
  ASSERT_TRUE(db->addFolder("/Database/Rock"));
  // Roots made once their folders are stored, as at the program's start.
  DBDataProvider storedDb(&database);
  CrateProvider storedCrates(QSharedPointer<CrateStateWatch>(), &database);
  VelkBrowserModel stored(link.a.map.get(), {&storedDb, &storedCrates, playlists.get()}, table.get(), spider.get(),
                          patterns);
  QAbstractItemModelTester tester(&stored, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTreeView storedView;
  storedView.setModel(&stored);
  storedView.show();
  // Every row is read, as the view does when each is expanded; rows read later on a next round.
  std::function<void(const QModelIndex&)> readAll = [&](const QModelIndex& parent) {
    if (parent.isValid() && stored.canFetchMore(parent))
      stored.fetchMore(parent);
    for (int row = 0; row < stored.rowCount(parent); ++row)
      readAll(stored.index(row, 0, parent));
  };
  ASSERT_TRUE(waitUntil([&] {
    readAll(QModelIndex());
    storedView.expandAll();
    const QModelIndex c = stored.index("/Crates/A/B/C");
    return c.isValid() && VelkBrowserModel::itemOf(c)->fetched() && stored.index("/Crates/E").isValid() &&
           stored.index("/Database/Rock").isValid();
  }));
  EXPECT_TRUE(waitUntil([&] { return idleBusy(); }));
  EXPECT_EQ(stored.rowCount(stored.index("/Crates/A")), 2);
}

TEST_F(BrowserTreeTest, ExpandingAFolderListsItsSubfoldersOnce) {
  for (const char* name : {"C/x/a", "C/x/b", "C/y", "D/z"})
    mkdir(name);
  const QModelIndex files = model->rootIndex("/FileSystem/");
  fetch(files);
  EXPECT_EQ(childPaths(files), (QStringList{"/FileSystem//", driveRow("C"), driveRow("D")}));
  const QModelIndex c = model->index(1, 0, files);
  expand(c);
  const QStringList once{"/FileSystem/" + drivePath("C") + "/x", "/FileSystem/" + drivePath("C") + "/y"};
  QStringList listed = childPaths(c);
  listed.sort();
  EXPECT_EQ(listed, once);
  EXPECT_FALSE(model->canFetchMore(c));

  // The drive's probe reports it again as having subfolders: it is read again, and its rows stay.
  model->itemChanged(DeviceMonitor::ItemChanged, driveRow("C"));
  fetch(c);
  listed = childPaths(c);
  listed.sort();
  EXPECT_EQ(listed, once);
}

TEST_F(BrowserTreeTest, AFolderWithoutSubfoldersIsNotFetchedUntilItsRowsAreCleared) {
  mkdir("C/empty");
  const QModelIndex c = open(driveRow("C"));
  expand(c);
  // A wait that ran out above ends the test here rather than on a row that is not there.
  ASSERT_EQ(model->rowCount(c), 1);
  const QModelIndex empty = model->index(0, 0, c);
  ASSERT_TRUE(waitUntil([&] { return !item(empty)->folder()->hasChildren(); }));
  // The row was made from a folder known to have no subfolders.
  EXPECT_FALSE(model->canFetchMore(empty));
  model->clearChildren(empty);
  EXPECT_TRUE(model->canFetchMore(empty));
  EXPECT_TRUE(model->canFetchMore(QModelIndex()));
}

TEST_F(BrowserTreeTest, PathsAreFoundAmongTheRowsReadSoFar) {
  mkdir("C/x/deep/deeper");
  const QString x = "/FileSystem/" + drivePath("C") + "/x";
  const QModelIndex row = open(x);
  ASSERT_TRUE(row.isValid());

  struct Case {
    QString path;
    bool found;
    bool warned;
  };
  const Case cases[] = {
      {x, true, false},
      {x + "/", true, false},
      {"/FileSystem//", true, false},
      {driveRow("C"), true, false},
      {"/FileSystem/", true, false},
      {"FileSystem/" + drivePath("C"), false, false},
      {x + "/deep/deeper", false, true},  // below a folder never expanded
      {"/Nowhere/x", false, true},
  };
  for (const Case& c : cases) {
    WarningCapture capture;
    const QModelIndex found = model->index(c.path);
    EXPECT_EQ(found.isValid(), c.found) << c.path.toStdString();
    if (c.found)
      EXPECT_EQ(normalised(item(found)->path()), normalised(c.path)) << c.path.toStdString();
    EXPECT_EQ(capture.warnings().filter("VelkBrowserModel::index(). Can't find media item: " + c.path).size(),
              c.warned ? 1 : 0)
        << c.path.toStdString() << capture.warnings().join('\n').toStdString();
  }
  EXPECT_EQ(model->index(x + "/"), row);
}

TEST_F(BrowserTreeTest, ACrateThreeLevelsDeepIsFoundByItsFolder) {
  crate("/Crates/House");
  crate("/Crates/House/Deep");
  const FolderPtr warm = crate("/Crates/House/Deep/Warm");
  crate("/Crates/Techno");
  EXPECT_FALSE(model->indexOfFolder(warm).isValid()) << "not read yet";
  const QModelIndex row = open("/Crates/House/Deep/Warm");
  ASSERT_TRUE(row.isValid());
  EXPECT_EQ(model->indexOfFolder(warm), row);
  EXPECT_FALSE(model->indexOfFolder(crates->rootFolder()).isValid()) << "a root has no folder row";
  EXPECT_FALSE(model->indexOfFolder(FolderPtr::create("/Crates/House/Cold")).isValid());
}

TEST_F(BrowserTreeTest, CratesAndPlaylistsAreEditableDropTargetsAndDatabaseRowsDropTargets) {
  crate("/Crates/House");
  playlists->cd(playlists->rootFolder());
  ASSERT_TRUE(playlists->addFolder("/PlayLists/Friday"));
  db->cd(db->rootFolder());
  ASSERT_TRUE(db->addFolder("/Database/Rock"));
  mkdir("C/x");

  struct Case {
    QString path;
    bool editable;
    bool dropTarget;
  };
  const Case cases[] = {
      {"/Crates/", false, false},        {"/Crates/House", true, true}, {"/PlayLists/", false, false},
      {"/PlayLists/Friday", true, true}, {"/Database/", false, true},   {"/Database/Rock", false, true},
      {driveRow("C"), false, false},     {"/Snapshots/", false, false},
  };
  for (const Case& c : cases) {
    const QModelIndex row = open(c.path);
    ASSERT_TRUE(row.isValid()) << c.path.toStdString();
    const Qt::ItemFlags flags = model->flags(row);
    EXPECT_EQ(flags.testFlag(Qt::ItemIsEditable), c.editable) << c.path.toStdString();
    EXPECT_EQ(flags.testFlag(Qt::ItemIsDropEnabled), c.dropTarget) << c.path.toStdString();
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsSelectable) && flags.testFlag(Qt::ItemIsEnabled)) << c.path.toStdString();
  }
  EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(BrowserTreeTest, RenamingACrateStoresTheNewPathAndRefusedNamesKeepTheRow) {
  crate("/Crates/House");
  crate("/Crates/House/Inner");
  crate("/Crates/Techno");
  ASSERT_TRUE(open("/Crates/House/Inner").isValid());
  const QModelIndex house = open("/Crates/House");
  ASSERT_TRUE(house.isValid());
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

  for (const QString& refused : {QString("Techno"), QString("a/b"), QString()}) {
    WarningCapture capture;
    EXPECT_FALSE(model->setData(house, refused)) << refused.toStdString();
    EXPECT_TRUE(capture.warnings().contains("error renaming folder to " + refused))
        << capture.warnings().join('\n').toStdString();
    EXPECT_EQ(house.data().toString(), "House");
    EXPECT_EQ(item(house)->path(), "/Crates/House");
  }
  EXPECT_EQ(column("select path from Folders where path like '/Crates/%' order by path"),
            (QStringList{"/Crates/", "/Crates/House", "/Crates/House/Inner", "/Crates/Techno"}));
  EXPECT_TRUE(changed.isEmpty());

  EXPECT_TRUE(model->setData(house, "Deep"));
  EXPECT_EQ(column("select path from Folders where path like '/Crates/%' order by path"),
            (QStringList{"/Crates/", "/Crates/Deep", "/Crates/Deep/Inner", "/Crates/Techno"}));
  EXPECT_EQ(house.data().toString(), "Deep");
  EXPECT_EQ(model->index("/Crates/Deep"), house);
  // The crate below moved with it: its row is read again under the new path.
  EXPECT_TRUE(model->canFetchMore(house));
  EXPECT_TRUE(open("/Crates/Deep/Inner").isValid());
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), house);
}

TEST_F(BrowserTreeTest, ATaskEndingAfterTheTreeIsGoneChangesNothing) {
  db->cd(db->rootFolder());
  ASSERT_TRUE(db->addFolder("/Database/Rock"));
  const QModelIndex rock = open("/Database/Rock");
  ASSERT_TRUE(rock.isValid());
  model->setCurrentIndex(rock);
  // The model is the selection's Qt parent.
  auto* selection = new QItemSelectionModel(model.get());
  selection->select(rock, QItemSelectionModel::Select);
  model->removeSelectedIndexes(selection);
  // Only the removal: the reading of the rows above may still wait for its deferred deletion.
  QList<QPointer<QObject>> tasks;
  for (QObject* task : model->findChildren<RemoveFolderWorker*>())
    tasks << task;
  ASSERT_EQ(tasks.size(), 1);

  // The tree goes while the removal runs or its result is on the way to the GUI thread.
  view.setModel(nullptr);
  model.reset();
  EXPECT_TRUE(tasks[0].isNull()) << "the task went with the tree";
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(table->currentFolder()) << "the song list was not handed the parent folder";
}

TEST_F(BrowserTreeTest, AClickedFolderIsListedBySongListOnAClone) {
  QFile(drivePath("C") + "/a.mp3").open(QIODevice::WriteOnly);
  QFile(drivePath("C") + "/b.mp3").open(QIODevice::WriteOnly);
  const QModelIndex c = open(driveRow("C"));
  model->itemClicked(c);
  EXPECT_EQ(model->currentIndex(), c);
  ASSERT_TRUE(table->currentFolder());
  EXPECT_EQ(table->currentFolder()->path(), driveRow("C"));
  table->fetchMore(QModelIndex());
  QStringList shown;
  ASSERT_TRUE(waitUntil([&] {
    shown.clear();
    for (int row = 0; row < table->rowCount(); ++row)
      if (MediaItem* song = table->itemAt(row))
        shown << song->song()->location().section('/', -1);
    return shown.size() == 2 && !table->canFetchMore(QModelIndex());
  }));
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"a.mp3", "b.mp3"}));
}

}  // namespace
