// Sorting the song list on the model's pool: the column kept for later batches, a result overtaken
// by a batch, results reported out of order, drops of a sorted list, freeing the jobs, and cell edits
// while a long sort runs.
#include "SongListFixture.h"

#include "fakes/WarningCapture.h"

#include <QSemaphore>
#include <QThreadPool>

namespace {

/// The titles of the shown rows.
QStringList titles(VelkAudioDataTableModel& model) {
  QStringList titles;
  for (int row = 0; row < model.rowCount(); ++row) {
    if (MediaItem* item = model.itemAt(row))
      titles << item->data(MediaItem::TitleColumn).toString();
  }
  return titles;
}

/// count songs in memory, titled "T<i>".
QVector<SongPtr> songsOf(int count, int from = 0) {
  QVector<SongPtr> songs;
  for (int i = from; i < from + count; ++i) {
    const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/mem/%1.mp3").arg(i));
    song->setTitle(QStringLiteral("T%1").arg(i, 6, 10, QLatin1Char('0')));
    song->setMetainfoState(Song::ReadFromDatabase);
    songs << song;
  }
  return songs;
}

TEST_F(SongListTest, ASortAskedOfOneSongStartsNoJobButSortsLaterBatches) {
  databaseFolder(QStringLiteral("/Database/Sorted"), 600);
  databaseFolder(QStringLiteral("/Database/One"), 1);
  show(QStringLiteral("/Database/One"));
  ASSERT_TRUE(waitUntilRead());
  model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
  EXPECT_TRUE(model->findChildren<SortJob*>().isEmpty());
  show(QStringLiteral("/Database/Sorted"));
  ASSERT_TRUE(waitUntilRead());
  QStringList expected = titles(*model);
  std::sort(expected.begin(), expected.end(), std::greater<QString>());
  ASSERT_TRUE(TestSupport::waitUntil([&] { return titles(*model) == expected; }));
  EXPECT_EQ(model->rowCount(), 600);
}

TEST_F(SongListTest, AJobOvertakenByABatchIsDroppedAndTheBatchsSortApplies) {
  const FolderPtr folder = databaseFolder(QStringLiteral("/Database/Memory"), 0);
  model->replaceDataProvider(providerAt(QStringLiteral("/Database/Memory")));
  emit model->songsArrived(folder, songsOf(50000), 50000, -1);
  // The long list takes long under the sanitizers, with the tester walking it at each change.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 50000 && idleBusy(); }, 60000));
  WarningCapture capture;
  model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
  emit model->songsArrived(folder, songsOf(1, 50000), 1, -1);
  ASSERT_TRUE(TestSupport::waitUntil(
      [&] { return model->rowCount() == 50001 && model->itemAt(0)->data(MediaItem::TitleColumn) == "T050000"; },
      60000));
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->findChildren<SortJob*>().isEmpty(); }, 60000));
  EXPECT_TRUE(capture.debugLines().join('\n').contains(
      "void __thiscall VelkAudioDataTableModel::sortedListsCame(class SortJob *) error"));
  EXPECT_EQ(model->itemAt(50000)->data(MediaItem::TitleColumn).toString(), QStringLiteral("T000000"));
}

/// Sorts and waits until the job's report was handled.
void sortAndWait(VelkAudioDataTableModel& model, int column, Qt::SortOrder order) {
  model.sort(column, order);
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return model.findChildren<SortJob*>().isEmpty();
  }));
}

TEST_F(SongListTest, ChangedRowsTakeTheirNewPlaceInTheNextSort) {
  // The keys of a sorted column are kept for later sorts: a row whose cells change is read again.
  databaseFolder(QStringLiteral("/Database/Changing"), 30,
                 [](Song& song, int i) { song.setBpm(QString::number(100 + i)); });
  show(QStringLiteral("/Database/Changing"));
  ASSERT_TRUE(waitUntilRead());
  const auto rowOf = [&](const QString& title) {
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->itemAt(row)->data(MediaItem::TitleColumn).toString() == title)
        return row;
    }
    return -1;
  };
  sortAndWait(*model, MediaItem::TitleColumn, Qt::AscendingOrder);
  sortAndWait(*model, MediaItem::BpmColumn, Qt::AscendingOrder);
  ASSERT_EQ(rowOf(QStringLiteral("Title 0")), 0);

  // A cell edited.
  model->setData(model->index(rowOf(QStringLiteral("Title 0")), MediaItem::TitleColumn), QStringLiteral("Zed"));
  sortAndWait(*model, MediaItem::TitleColumn, Qt::AscendingOrder);
  EXPECT_EQ(rowOf(QStringLiteral("Zed")), 29);
  EXPECT_EQ(rowOf(QStringLiteral("Title 1")), 0);

  // A row updated by the analysis, in a column kept meanwhile.
  SongPtr analysed = SongPtr::create(*model->itemAt(rowOf(QStringLiteral("Title 7")))->song());
  analysed->setBpm(QStringLiteral("99"));
  model->songVkdAnalyzed(analysed);
  sortAndWait(*model, MediaItem::BpmColumn, Qt::AscendingOrder);
  EXPECT_EQ(rowOf(QStringLiteral("Title 7")), 0);

  // A row whose tags were read again.
  SongPtr tagged = SongPtr::create(*model->itemAt(rowOf(QStringLiteral("Title 3")))->song());
  tagged->setTitle(QStringLiteral("Abc"));
  model->songMetadataAnalyzed(tagged, 0);
  sortAndWait(*model, MediaItem::TitleColumn, Qt::DescendingOrder);
  EXPECT_EQ(rowOf(QStringLiteral("Abc")), 29);
  EXPECT_EQ(rowOf(QStringLiteral("Zed")), 0);
}

TEST_F(SongListTest, AnEarlierSortReportingLastLeavesTheLaterOrder) {
  databaseFolder(QStringLiteral("/Database/Order"), 20);
  show(QStringLiteral("/Database/Order"));
  ASSERT_TRUE(waitUntilRead());
  // The pool is held, so that the earlier job can be taken out of its queue and run after the later
  // one has reported, as a busy pool thread would.
  auto* pool = model->findChild<QThreadPool*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(pool);
  pool->setMaxThreadCount(1);
  QSemaphore held;
  pool->start([&held] { held.acquire(); });
  model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
  const QList<SortJob*> first = model->findChildren<SortJob*>();
  ASSERT_EQ(first.size(), 1);
  ASSERT_TRUE(pool->tryTake(first.first()));
  model->sort(MediaItem::TitleColumn, Qt::AscendingOrder);
  held.release();
  QStringList expected = titles(*model);
  std::sort(expected.begin(), expected.end());
  // The later job has reported once only the earlier one is left.
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return model->findChildren<SortJob*>().size() == 1;
  }));
  EXPECT_EQ(titles(*model), expected);
  first.first()->run();
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return model->findChildren<SortJob*>().isEmpty();
  }));
  EXPECT_EQ(titles(*model), expected);
}

TEST_F(SongListTest, ASortOvertakenByARemovalIsAskedForAgain) {
  databaseFolder(QStringLiteral("/Database/Removal"), 20);
  show(QStringLiteral("/Database/Removal"));
  ASSERT_TRUE(waitUntilRead());
  WarningCapture capture;
  model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
  // Before the job can report: its result no longer fits the rows.
  ASSERT_TRUE(model->removeRows(0, 1));
  QStringList expected = titles(*model);
  std::sort(expected.begin(), expected.end(), std::greater<QString>());
  ASSERT_TRUE(TestSupport::waitUntil([&] { return titles(*model) == expected; }));
  EXPECT_TRUE(capture.debugLines().join('\n').contains(
      "void __thiscall VelkAudioDataTableModel::sortedListsCame(class SortJob *) error"));
}

TEST_F(SongListTest, ASortedListRefusesDrops) {
  databaseFolder(QStringLiteral("/Database/Store"), 3);
  show(QStringLiteral("/Database/Store"));
  ASSERT_TRUE(waitUntilRead());
  EXPECT_TRUE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
  model->sort(MediaItem::ArtistColumn, Qt::AscendingOrder);
  EXPECT_FALSE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
  model->sort(-1, Qt::AscendingOrder);
  EXPECT_TRUE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
}

TEST_F(SongListTest, NoSortJobOutlivesItsReport) {
  databaseFolder(QStringLiteral("/Database/Jobs"), 20);
  show(QStringLiteral("/Database/Jobs"));
  ASSERT_TRUE(waitUntilRead());
  for (int request = 0; request < 1000; ++request)
    model->sort(request % 16, request % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return model->findChildren<SortJob*>().isEmpty();
  }));
}

TEST_F(SongListTest, CellEditsDuringALongSort) {
  // For the thread sanitizer: the job compares the keys it was given, never the rows. The tester
  // walks every cell at each edit, which takes seconds a walk on this list: it stays out.
  tester.reset();
  const FolderPtr folder = databaseFolder(QStringLiteral("/Database/Long"), 0);
  model->replaceDataProvider(providerAt(QStringLiteral("/Database/Long")));
  emit model->songsArrived(folder, songsOf(100000), 100000, -1);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 100000 && idleBusy(); }, 60000));
  model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
  for (int row = 0; row < 2000; ++row)
    model->setData(model->index(row * 37, MediaItem::TitleColumn), QStringLiteral("edited"), Qt::EditRole);
  ASSERT_TRUE(TestSupport::waitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return model->findChildren<SortJob*>().isEmpty();
      },
      60000));
  // Sorted by the titles of the moment of the request.
  EXPECT_EQ(model->itemAt(1)->data(MediaItem::TitleColumn).toString(), QStringLiteral("T099998"));
}

}  // namespace
