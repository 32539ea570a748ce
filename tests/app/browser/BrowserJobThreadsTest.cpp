// The browser controller's job threads on generated files: metadata reading queued for the songs
// the list shows and the list sorted again when it ends, the analysis progress on the engine's
// browser node, the stop of an analysis batch with its walker, and a missing file reported while a
// playlist is shown.

#include "BrowserControllerFixture.h"

#include "app/library/DBDataProvider.h"
#include "app/library/MediaItem.h"
#include "app/library/PlayListProvider.h"
#include "app/library/TagReaderFixtures.h"
#include "common/state/translators/StringTranslator.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QtConcurrent>
#include <cmath>
#include <mutex>

namespace {

class BrowserJobThreadsTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    makeControllerOverLibrary();
  }
  float engineProgress() {
    return engineProperty("/Engine/Browser/BrowserAnalyzeProgress")->translatorAs<NormalizedFloatTranslator>()->value();
  }
  QString engineInfo() { return textOf(engineProperty("/Engine/Browser/BrowserAnalyzeProgressInfo")); }
  /// Shows the folder at path in the song list and waits until it is read to its end (the reader's
  /// last batch, without songs, taken by the list) and its tags have been read.
  void readList(const QString& path) {
    const int& read = countReports(controller->metadataSpider(), &DataSpider::finishedQueue);
    int ends = 0;
    const QMetaObject::Connection counting =
        QObject::connect(controller->tableModel(), &VelkAudioDataTableModel::songsArrived, controller.get(),
                         [&ends](FolderPtr, QVector<SongPtr> songs, int, int) { ends += songs.isEmpty(); });
    go(row(path));
    ASSERT_TRUE(settle([&] { return ends > 0 && read > 0 && engineBusy() == 0; }));
    QObject::disconnect(counting);
  }
  QHeaderView* listHeader() { return controller->fileListView()->header(); }
};

TEST_F(BrowserJobThreadsTest, TheAnalysisProgressReachesTheEngine) {
  const QString location = "/FileSystem/" + dir.path() + "/b.mp3";
  const struct {
    int total;
    int done;
    float percent;
    float progress;
    QString info;
  } cases[] = {
      {3, 1, 50.0f, 0.5f, "Analyzing " + dir.path() + "/b.mp3 (2/3 - 50%)"},
      // 0.333 % of the batch is shown rounded up.
      {3, 0, 1.0f, 0.01f / 3.0f, "Analyzing " + dir.path() + "/b.mp3 (1/3 - 1%)"},
      {4, 3, 100.0f, 1.0f, "Analyzing " + dir.path() + "/b.mp3 (4/4 - 100%)"},
  };
  EXPECT_FALSE(controller->stopAnalyzingAction()->isEnabled());
  controller->songAnalyzeStarted(SongPtr::create(location));
  EXPECT_TRUE(controller->stopAnalyzingAction()->isEnabled());
  for (const auto& test : cases) {
    controller->setAnalysisBatch(test.total, test.done);
    controller->vkdProgress(test.percent);
    link.pump();
    EXPECT_NEAR(engineProgress(), test.progress, 1e-4) << test.info.toStdString();
    EXPECT_EQ(engineInfo(), test.info);
  }

  // Without a batch counted, a report is only kept for the song's row.
  controller->setAnalysisBatch(0, 0);
  controller->vkdProgress(70.0f);
  link.pump();
  EXPECT_EQ(controller->analysisPercent(), 70.0f);
  EXPECT_NEAR(engineProgress(), 1.0f, 1e-4);

  controller->setAnalysisBatch(3, 2);
  controller->songsAnalyzeFinished();
  link.pump();
  EXPECT_EQ(engineProgress(), 0.0f);
  EXPECT_EQ(engineInfo(), "");
  EXPECT_FALSE(controller->stopAnalyzingAction()->isEnabled());
  EXPECT_EQ(controller->analysisTotal(), 0);
  EXPECT_EQ(controller->analysisDone(), 0);
}

TEST_F(BrowserJobThreadsTest, ABatchAnalysedByTheSpiderCountsEachSongAndEndsAtZero) {
  Property* info = engineProperty("/Engine/Browser/BrowserAnalyzeProgressInfo");
  QStringList shown;
  RecordingObserver observer;
  observer.onState = [&](Property* property) { shown << textOf(property); };
  info->addObserver(&observer);
  const QVector<SongPtr> songs{wav("a.wav"), wav("b.wav"), wav("c.wav")};
  controller->setAnalysisBatch(3, 0);
  for (const SongPtr& song : songs)
    ASSERT_TRUE(controller->analysisSpider()->createVkd(song, true));
  ASSERT_TRUE(settle([&] { return controller->analysisTotal() == 0 && !shown.isEmpty() && shown.last().isEmpty(); }));
  info->removeObserver(&observer);
  for (int i = 0; i < 3; ++i) {
    const QString name = songs[i]->path();
    EXPECT_FALSE(shown.filter(QString("Analyzing %1 (%2/3 - ").arg(name).arg(i + 1)).isEmpty()) << i;
  }
  EXPECT_EQ(engineProgress(), 0.0f);
  EXPECT_FALSE(controller->stopAnalyzingAction()->isEnabled());
}

TEST_F(BrowserJobThreadsTest, StoppingWaitsForTheWalkerAndDropsWhatItQueuedMeanwhile) {
  QVector<SongPtr> early;
  for (int i = 0; i < 20; ++i)
    early << wav(QString("early%1.wav").arg(i));
  // Long enough that the spider is still at the first when the stop comes.
  const QVector<SongPtr> late{wav("late1.wav", 180), wav("late2.wav", 180)};
  DataSpider* analysis = controller->analysisSpider();
  const QVector<QPair<SongPtr, int>>& arrived = songReports(analysis, &DataSpider::arrivedVkd);
  const int& finished = countReports(analysis, &DataSpider::finishedQueue);
  std::atomic<int> queued{0};
  VelkBrowserController* subject = controller.get();
  controller->keepAnalysisWalker(QtConcurrent::run([&, subject] {
    for (const SongPtr& song : early) {
      analysis->createVkd(song, true);
      ++queued;
    }
    while (!subject->stopAnalysisRequested())
      QThread::msleep(1);
    // A walker that was between two songs queues them yet.
    for (const SongPtr& song : late)
      analysis->createVkd(song, true);
  }));
  ASSERT_TRUE(settle([&] { return queued == early.size() && arrived.size() > 0; }));
  controller->stopAnalyzeSlot();
  EXPECT_EQ(controller->analysisTotal(), 0);
  ASSERT_TRUE(settle([&] { return finished > 0; }));
  QStringList analysed;
  for (const auto& [song, result] : qAsConst(arrived)) {
    if (result == 0)
      analysed << song->path();
  }
  for (const SongPtr& song : late)
    EXPECT_FALSE(analysed.contains(song->path())) << song->path().toStdString();
}

TEST_F(BrowserJobThreadsTest, TheListIsSortedAgainWhenItsTagsAreRead) {
  readList("/Database/F");
  QSignalSpy resets(controller->tableModel(), &QAbstractItemModel::modelReset);
  listHeader()->setSortIndicator(0, Qt::AscendingOrder);
  // The list's tags are read (readList waits for that), so the click sorts once, and only once.
  ASSERT_TRUE(settle([&] { return resets.size() >= 1; }));
  EXPECT_TRUE(TestSupport::holds([&] { return resets.size() == 1; })) << resets.size() << " resets";
  // The list read again queues its tags; once they are read, a sort must follow. This runs after
  // the controller's own reaction to the same report.
  int resetsWhenRead = -1;
  QObject::connect(controller->metadataSpider(), &DataSpider::finishedQueue, controller.get(),
                   [&] { resetsWhenRead = resets.size(); });
  controller->refreshCurrentLocation();
  ASSERT_TRUE(settle([&] { return resetsWhenRead >= 0; }));
  EXPECT_TRUE(settle([&] { return resets.size() > resetsWhenRead; }));
}

TEST_F(BrowserJobThreadsTest, AFinishedBatchSortsAgainWhenTheListIsSortedByBpm) {
  readList("/Database/F");
  QSignalSpy resets(controller->tableModel(), &QAbstractItemModel::modelReset);
  listHeader()->setSortIndicator(4, Qt::AscendingOrder);
  ASSERT_TRUE(settle([&] { return resets.size() == 1; }));
  controller->songsAnalyzeFinished();
  EXPECT_TRUE(settle([&] { return resets.size() == 2; }));
}

TEST_F(BrowserJobThreadsTest, EachBatchMarksThePlayedRowsAndTheirTagsReachTheRows) {
  const QString played = dir.filePath("f2.mp3");
  controller->playedPaths() << played;
  readList("/Database/F");
  VelkAudioDataTableModel* list = controller->tableModel();
  ASSERT_EQ(list->rowCount(), 3);
  for (int row = 0; row < list->rowCount(); ++row)
    EXPECT_EQ(list->itemAt(row)->played(), list->itemAt(row)->song()->path() == played) << row;
  // The files are gone: the reading of their tags fails, and the rows show it.
  EXPECT_TRUE(settle(
      [&] {
        for (int row = 0; row < list->rowCount(); ++row)
          if (list->itemAt(row)->metadataValid())
            return false;
        return true;
      },
      10000));

  // A batch without songs queues no reading of tags.
  const int& read = countReports(controller->metadataSpider(), &DataSpider::finishedQueue);
  emit list->songsArrived(list->currentFolder(), {}, 0, 0);
  QTest::qWait(100);
  EXPECT_EQ(read, 0);
}

TEST_F(BrowserJobThreadsTest, TheAnalysisOfAListedSongReachesItsRow) {
  readList("/PlayLists/Mix");
  VelkAudioDataTableModel* list = controller->tableModel();
  ASSERT_EQ(list->rowCount(), 1);
  QSignalSpy changes(list, &QAbstractItemModel::dataChanged);
  controller->setAnalysisBatch(1, 0);
  ASSERT_TRUE(controller->analysisSpider()->createVkd(list->itemAt(0)->song(), true));
  ASSERT_TRUE(settle([&] { return controller->analysisTotal() == 0; }));
  // Only the analysis changes the BPM cell alone.
  const QModelIndex bpm = list->index(0, MediaItem::BpmColumn);
  const auto bpmCellOnly = [&](const QList<QVariant>& change) {
    return change.at(0).toModelIndex() == bpm && change.at(1).toModelIndex() == bpm;
  };
  EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), bpmCellOnly));
}

TEST_F(BrowserJobThreadsTest, AMissingFileOfAShownPlaylistStartsTheSearch) {
  const SongPtr gone = SongPtr::create("/FileSystem/", dir.filePath("gone/m.mp3"));
  gone->setId(7);
  // The folder's own songs are gone too: their tag reading has to end before the playlist is
  // shown, or its reports of missing files would arrive while the playlist is.
  readList("/Database/F");
  controller->songAnalyzed(gone, 1);
  EXPECT_TRUE(boxes("Files not found").isEmpty());
  const int& read = countReports(controller->metadataSpider(), &DataSpider::finishedQueue);
  go(row("/PlayLists/Mix"));
  ASSERT_TRUE(settle([&] { return read > 0; }));
  controller->songAnalyzed(gone, 0);
  EXPECT_TRUE(boxes("Files not found").isEmpty());
  controller->songAnalyzed(gone, 1);
  EXPECT_EQ(boxes("Files not found").size(), 1);
}

}  // namespace
