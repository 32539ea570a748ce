// The browser's provider tasks on their pool: the refusal of a second running task of one name,
// the busy count the engine's browser node holds, and the three tasks of the tree on real roots (a
// folder tree on disk, the song database with its crates) against the browser's real location tree
// and song list.
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BrowserTreeWorkers.h"
#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DataProviderWorkerPool.h"
#include "app/library/FSDataProvider.h"

#include "EngineBrowser.h"
#include "SongDatabaseFixture.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QItemSelectionModel>
#include <QSemaphore>
#include <QTemporaryDir>
#include <memory>

namespace DataProviderWorkerTestLocal {

using TestSupport::waitUntil;

const QStringList kAudioPatterns{"*.mp3", "*.wav"};

/// Holds every reading of subfolders of its clones until opened.
struct Gate {
  QSemaphore open;
  std::atomic<int> waiting{0};
};

/// The file-system root, whose clones wait at the gate before they list a folder.
class GatedProvider : public FSDataProvider {
public:
  explicit GatedProvider(std::shared_ptr<Gate> gate) : FSDataProvider(kAudioPatterns, {}, nullptr), _gate(gate) {}
  IDataProvider* clone() const override { return new GatedProvider(_gate, true); }
  bool readSubfolders(QVector<FolderPtr>& folders) override {
    if (_isClone) {
      ++_gate->waiting;
      _gate->open.acquire();
      _gate->open.release();
    }
    return FSDataProvider::readSubfolders(folders);
  }

private:
  GatedProvider(std::shared_ptr<Gate> gate, bool isClone) : GatedProvider(std::move(gate)) { _isClone = isClone; }
  std::shared_ptr<Gate> _gate;
  bool _isClone = false;
};

/// A task that waits at a gate on its pool thread.
class WaitingWorker : public DataProviderWorker {
public:
  WaitingWorker(Property* busy, const QString& name, IDataProvider* provider, QSemaphore* gate)
      : DataProviderWorker(busy), _gate(gate) {
    init(name, provider);
  }

protected:
  void proc() override {
    _gate->acquire();
    _gate->release();
  }
  void applyResult() override {}

private:
  QSemaphore* _gate;
};

class DataProviderWorkerTest : public SongDatabaseTest {
protected:
  void SetUp() override {
    SongDatabaseTest::SetUp();
    busy = engine.panelProperty("/Engine/Browser/Busy");
    ASSERT_TRUE(busy->translatorAs<IntegerTranslator>());
    table = std::make_unique<VelkAudioDataTableModel>(kAudioPatterns, link.a.map.get());
  }
  void TearDown() override {
    pool.reset();
    settle();
    tree.reset();
  }
  /// The location tree over these roots, beside the song list.
  void makeTree(const QList<IDataProvider*>& roots) {
    tree = std::make_unique<VelkBrowserModel>(link.a.map.get(), roots, table.get(), nullptr, kAudioPatterns);
  }
  /// A new row of folder (or of song) under parent, with provider.
  QModelIndex addRow(const QModelIndex& parent, const FolderPtr& folder, IDataProvider* provider,
                     const SongPtr& song = SongPtr()) {
    const int at = tree->rowCount(parent);
    EXPECT_TRUE(tree->insertChild(parent, at, folder, song, provider, rowOf(parent)));
    return tree->index(at, 0, parent);
  }
  static MediaItem* rowOf(const QModelIndex& index) { return VelkBrowserModel::itemOf(index); }
  /// Serves queued calls and deletions until every worker is gone and the engine knows it.
  bool settle() {
    const bool idle = waitUntil([this] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // The panel's count follows the engine's answer.
      link.pump();
      return busyCount() == 0;
    });
    return idle;
  }
  int busyCount() { return busy->translatorAs<IntegerTranslator>()->value(); }
  int engineBusy() { return link.b->getProperty("/Engine/Browser/Busy")->translatorAs<IntegerTranslator>()->value(); }
  /// A folder under the temporary folder, made on disk.
  QString mkdir(const QString& relative) {
    const QString path = disk.path() + '/' + relative;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  /// A file-system folder that may have subfolders, as the root lists it.
  static FolderPtr diskFolder(const QString& path) {
    FolderPtr folder(new Folder("/FileSystem/" + path));
    folder->setHasChildren(true);
    return folder;
  }
  static QStringList childPaths(const QModelIndex& index) {
    QStringList paths;
    MediaItem* const row = rowOf(index);
    for (int at = 0; at < row->childCount(); ++at)
      paths << row->child(at)->path();
    return paths;
  }

  EngineBrowser engine;
  LinkedMaps& link = engine.link;
  Property* busy = nullptr;
  QTemporaryDir disk;
  std::unique_ptr<VelkAudioDataTableModel> table;
  std::unique_ptr<VelkBrowserModel> tree;
  std::unique_ptr<DataProviderWorkerPool> pool = std::make_unique<DataProviderWorkerPool>();
};

TEST_F(DataProviderWorkerTest, ARunningNameIsRefusedOnceAndEmptyNamesNeverAre) {
  DBDataProvider provider(&database);
  QSemaphore gate;
  WarningCapture capture;
  ASSERT_TRUE(pool->start(new WaitingWorker(busy, "/Database/A", &provider, &gate)));
  EXPECT_FALSE(pool->start(new WaitingWorker(busy, "/Database/A", &provider, &gate)));
  EXPECT_TRUE(pool->start(new WaitingWorker(busy, "/Database/B", &provider, &gate)));
  EXPECT_TRUE(pool->start(new WaitingWorker(busy, "", &provider, &gate)));
  EXPECT_TRUE(pool->start(new WaitingWorker(busy, "", &provider, &gate)));
  EXPECT_TRUE(capture.warnings().contains(
      "DataProviderWorkerPool::start(). Data provider reader task was rejected /Database/A"))
      << capture.warnings().join('\n').toStdString();
  EXPECT_EQ(capture.warnings().size(), 1);

  // The live workers count on the engine's busy counter; the refused one is gone already.
  link.pump();
  EXPECT_EQ(engineBusy(), 4);
  gate.release();
  ASSERT_TRUE(settle());
  EXPECT_EQ(engineBusy(), 0);

  // Done, the name is free again.
  EXPECT_TRUE(pool->start(new WaitingWorker(busy, "/Database/A", &provider, &gate)));
  ASSERT_TRUE(settle());
}

TEST_F(DataProviderWorkerTest, ANotValidWorkerIsRefusedWithoutAWarning) {
  makeTree({});
  WarningCapture capture;
  EXPECT_FALSE(pool->start(new FeatchMoreWorker(busy, QModelIndex(), tree.get())));
  EXPECT_FALSE(pool->start(new CheckFolderWorker(busy, QModelIndex(), tree.get())));
  QItemSelectionModel selection(tree.get(), nullptr);
  EXPECT_FALSE(pool->start(new RemoveFolderWorker(tree.get(), &selection, busy))) << "no current row";
  EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(DataProviderWorkerTest, FetchingARowInsertsItsSubfoldersAndFetchedRowsMakeNoTask) {
  const QString top = mkdir("music");
  for (const char* name : {"house", "techno", "House"})
    mkdir(QString("music/") + name);
  FSDataProvider provider(kAudioPatterns, {}, &database);
  makeTree({&provider});
  const QModelIndex row = addRow(tree->rootIndex("/FileSystem/"), diskFolder(top), &provider);

  ASSERT_TRUE(pool->start(new FeatchMoreWorker(busy, row, tree.get())));
  EXPECT_TRUE(rowOf(row)->fetched());
  EXPECT_TRUE(rowOf(row)->fetching());
  // Being fetched, the row makes neither a second fetch nor a check.
  EXPECT_FALSE(pool->start(new FeatchMoreWorker(busy, row, tree.get())));
  EXPECT_FALSE(pool->start(new CheckFolderWorker(busy, row, tree.get())));
  ASSERT_TRUE(waitUntil([&] { return !rowOf(row)->fetching(); }));

  QStringList paths = childPaths(row);
  paths.sort();
  EXPECT_EQ(paths, (QStringList{"/FileSystem/" + top + "/House", "/FileSystem/" + top + "/house",
                                "/FileSystem/" + top + "/techno"}));
  for (int at = 0; at < 3; ++at)
    EXPECT_EQ(rowOf(row)->child(at)->provider(), &provider) << "the root's provider, not the clone";
  EXPECT_TRUE(rowOf(row)->fetched());
  EXPECT_FALSE(pool->start(new FeatchMoreWorker(busy, row, tree.get()))) << "fetched already";
  EXPECT_TRUE(settle());
}

TEST_F(DataProviderWorkerTest, AFetchRefusedWhileACheckOfTheRowRunsLeavesTheRowFetchable) {
  const QString top = mkdir("music");
  mkdir("music/a");
  auto gate = std::make_shared<Gate>();
  GatedProvider provider(gate);
  makeTree({&provider});
  const QModelIndex row = addRow(tree->rootIndex("/FileSystem/"), diskFolder(top), &provider);
  MediaItem* const item = rowOf(row);
  item->setFetched(true);

  ASSERT_TRUE(pool->start(new CheckFolderWorker(busy, row, tree.get())));
  ASSERT_TRUE(waitUntil([&] { return gate->waiting == 1; }));
  // The drive monitor marks the row to be read again while the check still lists it.
  tree->clearChildren(row);
  WarningCapture capture;
  EXPECT_FALSE(pool->start(new FeatchMoreWorker(busy, row, tree.get())));
  EXPECT_EQ(capture.warnings().size(), 1);
  EXPECT_FALSE(item->fetched());
  EXPECT_FALSE(item->fetching());

  gate->open.release();
  ASSERT_TRUE(settle());
  // The check found one subfolder where the row had none: it cleared the row, which stays fetchable.
  EXPECT_FALSE(item->fetched());
  ASSERT_TRUE(pool->start(new FeatchMoreWorker(busy, row, tree.get())));
  ASSERT_TRUE(waitUntil([&] { return !item->fetching(); }));
  EXPECT_EQ(childPaths(row), QStringList{"/FileSystem/" + top + "/a"});
  EXPECT_TRUE(settle());
}

TEST_F(DataProviderWorkerTest, ACheckClearsTheRowOnlyWhenItsSubfoldersChanged) {
  const QString top = mkdir("music");
  for (const char* name : {"a", "b", "c"})
    mkdir(QString("music/") + name);
  FSDataProvider provider(kAudioPatterns, {}, &database);
  makeTree({&provider});
  const QModelIndex row = addRow(tree->rootIndex("/FileSystem/"), diskFolder(top), &provider);
  // The rows the tree holds, in an order of their own.
  for (const char* name : {"c", "a", "b"})
    addRow(row, FolderPtr(new Folder("/FileSystem/" + top + '/' + name)), &provider);
  MediaItem* const item = rowOf(row);
  item->setFetched(true);
  const MediaItem* const first = item->child(0);

  ASSERT_TRUE(pool->start(new CheckFolderWorker(busy, row, tree.get())));
  ASSERT_TRUE(settle());
  EXPECT_EQ(item->childCount(), 3);
  EXPECT_EQ(item->child(0), first) << "the same subfolders in another order change nothing";
  EXPECT_TRUE(item->fetched());

  mkdir("music/d");
  ASSERT_TRUE(pool->start(new CheckFolderWorker(busy, row, tree.get())));
  ASSERT_TRUE(settle());
  EXPECT_EQ(item->childCount(), 0);
  EXPECT_FALSE(item->fetched());
}

/// The song database with a folder tree, and the crates, as rows of the tree.
class RemoveFolderTest : public DataProviderWorkerTest {
protected:
  void SetUp() override {
    DataProviderWorkerTest::SetUp();
    db = std::make_unique<DBDataProvider>(&database);
    crates = std::make_unique<CrateProvider>(QSharedPointer<CrateStateWatch>(), &database);
    files = std::make_unique<FSDataProvider>(kAudioPatterns, QSharedPointer<DataProviderStateWatch>(), &database);
    makeTree({db.get(), crates.get(), files.get()});
    dbRoot = tree->rootIndex("/Database/");
    a = addRow(dbRoot, store(*db, db->rootFolder(), "/Database/A"), db.get());
    b = addRow(a, store(*db, rowOf(a)->folder(), "/Database/A/B"), db.get());
    c = addRow(dbRoot, store(*db, db->rootFolder(), "/Database/C"), db.get());
    cratesRoot = tree->rootIndex("/Crates/");
    crate = addRow(cratesRoot, store(*crates, crates->rootFolder(), "/Crates/Deep"), crates.get());
  }
  static FolderPtr store(SqlDataProvider& provider, const FolderPtr& parent, const QString& path) {
    provider.cd(parent);
    const FolderPtr folder = provider.addFolder(path);
    EXPECT_TRUE(folder) << path.toStdString();
    return folder;
  }
  QStringList storedFolders() { return column("select path from Folders order by path"); }
  // Selections live on the test's stack: the one-argument constructor would make the tree their Qt
  // parent, and a tree that goes first would free them a second time.
  void select(QItemSelectionModel& selection, const QModelIndexList& rows) {
    for (const QModelIndex& index : rows)
      selection.select(index, QItemSelectionModel::Select);
  }

  std::unique_ptr<DBDataProvider> db;
  std::unique_ptr<CrateProvider> crates;
  std::unique_ptr<FSDataProvider> files;
  QPersistentModelIndex dbRoot, a, b, c, cratesRoot, crate;
};

TEST_F(RemoveFolderTest, RemovingTheShownFolderShowsItsParentThroughAClone) {
  tree->setCurrentIndex(b);
  QItemSelectionModel selection(tree.get(), nullptr);
  select(selection, {b});
  ASSERT_TRUE(pool->start(new RemoveFolderWorker(tree.get(), &selection, busy)));
  ASSERT_TRUE(settle());

  EXPECT_FALSE(b.isValid());
  EXPECT_FALSE(tree->index("/Database/A/B").isValid());
  EXPECT_FALSE(storedFolders().contains("/Database/A/B"));
  EXPECT_EQ(QModelIndex(tree->currentIndex()), QModelIndex(a));
  // The song list owns the clone it shows (it deletes it when it shows another folder).
  ASSERT_TRUE(table->currentFolder());
  EXPECT_EQ(table->currentFolder()->path(), "/Database/A");
}

TEST_F(RemoveFolderTest, RemovingAnotherFolderKeepsTheCurrentRowAndTheTable) {
  tree->setCurrentIndex(a);
  QItemSelectionModel selection(tree.get(), nullptr);
  select(selection, {c});
  ASSERT_TRUE(pool->start(new RemoveFolderWorker(tree.get(), &selection, busy)));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(c.isValid());
  EXPECT_EQ(QModelIndex(tree->currentIndex()), QModelIndex(a));
  EXPECT_FALSE(table->currentFolder()) << "the song list was not handed a folder";
}

TEST_F(RemoveFolderTest, RemovalsAreNumberedInTheOrderTheyAreMade) {
  tree->setCurrentIndex(a);
  QItemSelectionModel selection(tree.get(), nullptr);
  std::vector<QString> names;
  for (int i = 0; i < 3; ++i) {
    auto* worker = new RemoveFolderWorker(tree.get(), &selection, busy);
    names.push_back(worker->name());
    ASSERT_TRUE(pool->start(worker));
  }
  ASSERT_TRUE(settle());
  ASSERT_TRUE(names[0].startsWith("Remove folders "));
  const int first = names[0].mid(15).toInt();
  EXPECT_GE(first, 1);
  EXPECT_EQ(names[1], QString("Remove folders %1").arg(first + 1));
  EXPECT_EQ(names[2], QString("Remove folders %1").arg(first + 2));
}

TEST_F(RemoveFolderTest, AMixedSelectionRemovesOnlyTheCurrentRootsFolders) {
  // A song row under C: a row without a folder.
  const QModelIndex songRow = addRow(c, FolderPtr(), db.get(), SongPtr(new Song("/FileSystem/", "/x.mp3")));
  tree->setCurrentIndex(a);
  QItemSelectionModel selection(tree.get(), nullptr);
  select(selection, {c, crate, songRow});
  WarningCapture capture;
  ASSERT_TRUE(pool->start(new RemoveFolderWorker(tree.get(), &selection, busy)));
  ASSERT_TRUE(settle());

  EXPECT_FALSE(c.isValid());
  EXPECT_EQ(storedFolders(), (QStringList{"/Crates/", "/Crates/Deep", "/Database/", "/Database/A", "/Database/A/B"}));
  EXPECT_TRUE(crate.isValid()) << "another root's row stays";
  EXPECT_EQ(capture.warnings().filter("/Crates/Deep").size(), 1) << capture.warnings().join('\n').toStdString();
}

TEST_F(RemoveFolderTest, ASelectionOnTheStackOutlivesTheTreeItSelectedIn) {
  tree->setCurrentIndex(a);
  QItemSelectionModel selection(tree.get(), nullptr);
  select(selection, {c});
  ASSERT_TRUE(pool->start(new RemoveFolderWorker(tree.get(), &selection, busy)));
  ASSERT_TRUE(settle());
  // The tree goes (the panel closes) while the selection is still in scope.
  tree.reset();
  EXPECT_EQ(selection.model(), nullptr);
  EXPECT_TRUE(selection.selection().isEmpty());
}

TEST_F(RemoveFolderTest, ARootThatCannotDeleteSaysSoAndChangesNothing) {
  const QModelIndex top =
      addRow(tree->rootIndex("/FileSystem/"), FolderPtr(new Folder("/FileSystem/" + disk.path())), files.get());
  tree->setCurrentIndex(top);
  QItemSelectionModel selection(tree.get(), nullptr);
  select(selection, {top});
  WarningCapture capture;
  ASSERT_TRUE(pool->start(new RemoveFolderWorker(tree.get(), &selection, busy)));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(capture.warnings().contains("Data provider does not support delete operation /FileSystem/"))
      << capture.warnings().join('\n').toStdString();
  EXPECT_EQ(QModelIndex(tree->currentIndex()), QModelIndex(top));
  EXPECT_EQ(tree->rowCount(tree->rootIndex("/FileSystem/")), 1);
}

}  // namespace DataProviderWorkerTestLocal
