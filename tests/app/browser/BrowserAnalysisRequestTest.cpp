// The browser controller's analysis requests on generated files: selected songs queued on the real
// analysis spider unless analysed already (or forced), selected folders walked on the global pool,
// the walk stopped, rows whose tags could not be read left out, walks counted together, and a
// controller destroyed while a walk runs.

#include "BrowserEditingFixture.h"

#include "app/library/TagReader.h"
#include "app/library/TagReaderFixtures.h"

#include <QThreadPool>

namespace {

class BrowserAnalysisRequestTest : public BrowserEditingTest {
protected:
  void SetUp() override {
    BrowserEditingTest::SetUp();
    // The spider reports from its own thread: the reports are taken on this one, where the test
    // reads them.
    QObject::connect(controller->analysisSpider(), &DataSpider::startedVkd, &reportReceiver,
                     [this](const SongPtr& song) { started << song; });
    QObject::connect(controller->analysisSpider(), &DataSpider::finishedQueue, &reportReceiver, [this] { ++finished; });
  }
  /// Folders of tiny files that no reader opens: count files in each of folders sub-folders of
  /// name, or in name itself for none.
  QString fileTree(const QString& name, int folders, int count) {
    const QString root = dir.filePath(name);
    for (int folder = 0; folder < qMax(1, folders); ++folder) {
      const QString at = folders == 0 ? root : root + QString("/f%1").arg(folder);
      EXPECT_TRUE(QDir().mkpath(at));
      for (int i = 0; i < count; ++i)
        EXPECT_TRUE(TagReaderFixtures::writeBytes(at + QString("/%1.mp3").arg(i), "ID3"));
    }
    return root;
  }
  /// Triggers the analysis entry of the menu for the view's first selected row.
  void request(const QString& entry, bool tree) {
    const QModelIndex first =
        (tree ? controller->locationView() : controller->fileListView())->selectionModel()->selectedRows().value(0);
    if (tree)
      controller->buildLocationMenu(controller->itemFromIndex(first));
    else
      controller->buildSongContextMenu(controller->itemFromIndex(first));
    QAction* action = menuEntry(entry);
    ASSERT_NE(action, nullptr) << entry.toStdString();
    action->trigger();
  }
  /// The file names the analysis spider started, in order, once it ran through its queue.
  QStringList analysed(int expected) {
    EXPECT_TRUE(settle([&] { return started.size() >= expected && finished > 0; }));
    EXPECT_TRUE(TestSupport::holds([&] { return started.size() == expected; }));
    QStringList names;
    for (const SongPtr& song : qAsConst(started))
      names << QDir(dir.path()).relativeFilePath(song->path());
    return names;
  }
  void removeAnalysisFiles(const QStringList& names) {
    for (const QString& name : names)
      QFile::remove(vkdPathFor(dir.filePath(name)));
  }

  // A tag read queued after the song list's, and whether it was answered.
  SongPtr marker;
  bool markerRead = false;
  // The analysis spider's reports so far: the songs it started and its emptied queues.
  QVector<SongPtr> started;
  int finished = 0;
};

TEST_F(BrowserAnalysisRequestTest, SongsAndFoldersAreQueuedUnlessAnalysedAlready) {
  ASSERT_TRUE(QDir().mkpath(dir.filePath("walk/sub")));
  for (const char* name : {"walk/x.wav", "walk/sub/y.wav"})
    wav(name, 1);
  ASSERT_TRUE(TagReaderFixtures::writeBytes(vkdPathFor(music + "/a.wav"), "analysed"));
  const QModelIndex walk = fileSystemRow(dir.filePath("walk"));
  const struct {
    const char* entry;
    bool tree;
    int total;
    QStringList queued;
  } cases[] = {
      {"Analyze File(s)", false, 1, {"music/b.wav"}},
      {"Force Analyze File(s)", false, 2, {"music/a.wav", "music/b.wav"}},
      {"Analyze File(s)", true, -1, {"walk/x.wav"}},
      // The sub-folder's songs after the folder's own.
      {"Analyze File(s) Recursively", true, -1, {"walk/x.wav", "walk/sub/y.wav"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.entry);
    removeAnalysisFiles({"music/b.wav", "walk/x.wav", "walk/sub/y.wav"});
    if (test.tree) {
      select(controller->locationView(), {walk});
    } else {
      showFiles(music, 3);
      selectInList({"a.wav", "b.wav"});
    }
    started.clear();
    finished = 0;
    request(test.entry, test.tree);
    if (test.total >= 0)
      EXPECT_EQ(controller->analysisTotal(), test.total);
    EXPECT_EQ(analysed(test.queued.size()), test.queued);
    EXPECT_TRUE(settle([&] { return controller->analysisTotal() == 0; }));
  }
}

TEST_F(BrowserAnalysisRequestTest, ARowWhoseTagsCouldNotBeReadIsNeverQueued) {
  const QString bad = fileTree("bad", 0, 1);
  showFiles(bad, 1);
  VelkAudioDataTableModel* list = controller->tableModel();
  ASSERT_TRUE(settle([&] { return !list->canFetchMore(QModelIndex()); }));
  // The list's own tag reads of the file (the reader opens it) are taken first, however slow the
  // machine: a read queued after them is answered after them. The report below stands in for an
  // answer that found the file unreadable.
  marker = SongPtr::create("/FileSystem/", bad + "/0.mp3");
  QObject::connect(controller->metadataSpider(), &DataSpider::arrivedSong, list,
                   [this](const SongPtr& song) { markerRead |= song == marker; });
  controller->metadataSpider()->getMetaInfo({marker}, true);
  ASSERT_TRUE(settle([&] { return markerRead; }));
  // The tag reader's report for the file, as the list takes it.
  controller->tableModel()->songMetadataAnalyzed(controller->tableModel()->itemAt(0)->song(), 1);
  ASSERT_FALSE(controller->tableModel()->itemAt(0)->metadataValid());
  selectInList({"0.mp3"});
  for (const char* entry : {"Analyze File(s)", "Force Analyze File(s)"}) {
    request(entry, false);
    EXPECT_EQ(controller->analysisTotal(), 0) << entry;
  }
  EXPECT_TRUE(TestSupport::holds([&] { return started.isEmpty(); }));
}

TEST_F(BrowserAnalysisRequestTest, StopEndsTheWalkAndANewRequestClearsIt) {
  const QString big = fileTree("big", 100, 20);
  select(controller->locationView(), {fileSystemRow(big)});
  request("Force Analyze File(s) Recursively", true);
  ASSERT_TRUE(settle([&] { return !started.isEmpty(); }));
  controller->stopAnalyzeSlot();
  EXPECT_TRUE(controller->stopAnalysisRequested());
  // The walk has ended: nothing more is queued, at most the running analysis reports yet (the
  // reports sent before the stop are taken first).
  QCoreApplication::sendPostedEvents(&reportReceiver, QEvent::MetaCall);
  const int afterStop = started.size();
  EXPECT_TRUE(TestSupport::holds([&] { return started.size() <= afterStop + 1; }, 500));
  EXPECT_LT(started.size(), 2000);

  controller->fileListView()->selectionModel()->clearSelection();
  controller->analyzeSelection(false, false);
  EXPECT_FALSE(controller->stopAnalysisRequested());
}

TEST_F(BrowserAnalysisRequestTest, FourWalksAtOnceCountEverySong) {
  QModelIndexList rows;
  for (const char* name : {"w1", "w2", "w3", "w4"})
    rows << fileSystemRow(fileTree(name, 0, 250));
  select(controller->locationView(), rows);
  controller->analyzeSelection(false, true);
  // The batch's end resets the count on this thread's event loop, which does not run meanwhile.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(controller->analysisTotal(), 1000);
}

TEST_F(BrowserAnalysisRequestTest, TheControllerGoesCleanlyDuringAWalk) {
  const QString big = fileTree("big", 100, 20);
  select(controller->locationView(), {fileSystemRow(big)});
  request("Force Analyze File(s) Recursively", true);
  ASSERT_TRUE(settle([&] { return !started.isEmpty(); }));
  // The walker, still queueing, must be stopped and waited for before the spider and the
  // controller go.
  controller.reset();
}

}  // namespace
