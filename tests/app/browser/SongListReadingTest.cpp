// The song list reading real database folders in batches: placeholder rows, the announced total,
// switching folders during a read, and the cells of the rows and the forms they show.
#include "SongListFixture.h"

#include <QColor>

namespace {

// A short folder is the case where the placeholders outnumber the songs. With no total announced,
// the end is known only when a read comes back empty, so a second block of 256 is put in at row
// 100 (100..355) and taken out again whole.
TEST_F(SongListTest, AHundredSongsComeInOneReadWithoutATotal) {
  databaseFolder(QStringLiteral("/Database/Hundred"), 100);
  show(QStringLiteral("/Database/Hundred"));
  ASSERT_TRUE(waitUntilRead());
  EXPECT_EQ(model->rowCount(), 100);
  // The first read: 256 placeholders, 100 songs, the surplus goes; the follow-up read finds nothing.
  const QStringList expected = {"reset", "insert 0..255", "remove 100..255", "insert 100..355", "remove 100..355"};
  // Events before the last reset belong to an earlier list, so they are cut off before comparing.
  EXPECT_EQ(events.mid(events.lastIndexOf("reset")), expected);
  // An attached view would keep asking for rows if this stayed true after the empty read.
  EXPECT_FALSE(model->canFetchMore(QModelIndex()));
  EXPECT_TRUE(TestSupport::holds([this] { return model->rowCount() == 100; }, 300));
}

// Once the first batch has brought the total, the missing 9744 rows are inserted in one step.
// Later batches only fill rows that exist, so they show up as dataChanged and not as inserts.
TEST_F(SongListTest, TenThousandSongsShowTheirTotalAfterTheFirstBatch) {
  databaseFolder(QStringLiteral("/Database/Big"), 10000);
  QStringList filled;
  // Connected before the folder is shown, so that the signal of the first batch is recorded too.
  QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& first, const QModelIndex& last) {
                     filled << QStringLiteral("%1..%2").arg(first.row()).arg(last.row());
                   });
  show(QStringLiteral("/Database/Big"));
  // A placeholder row has nothing in any role.
  for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::UserRole, Qt::ForegroundRole})
    EXPECT_FALSE(model->data(model->index(10, 0), role).isValid());
  ASSERT_TRUE(waitUntilRead());
  EXPECT_EQ(events.mid(events.lastIndexOf("reset")), QStringList({"reset", "insert 0..255", "insert 256..9999"}));
  // The first batch fills 256 rows and the later ones 4096: 256 + 4096 = 4352, 4352 + 4096 = 8448,
  // and the last one brings the remaining 1552.
  EXPECT_EQ(filled, QStringList({"0..255", "256..4351", "4352..8447", "8448..9999"}));
  EXPECT_EQ(model->rowCount(), 10000);
  EXPECT_EQ(model->itemAt(9999)->data(MediaItem::TitleColumn).toString(), QStringLiteral("Title 9999"));
}

TEST_F(SongListTest, SwitchingFoldersDuringAReadShowsNoRowOfTheOldFolder) {
  databaseFolder(QStringLiteral("/Database/Old"), 10000);
  databaseFolder(QStringLiteral("/Database/New"), 300);
  // Round 0 switches at once; rounds 1 to 4 wait for row 50, 100, 150 or 200 to be filled. These
  // rows all lie in the first 256, so most of the 10000 songs can still be outstanding at the
  // switch.
  for (int round = 0; round < 5; ++round) {
    show(QStringLiteral("/Database/Old"));
    // Somewhere in the reading of the old folder: after its first batch, or before.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->itemAt(round * 50) != nullptr || round == 0; }));
    show(QStringLiteral("/Database/New"));
    ASSERT_TRUE(waitUntilRead());
    const QStringList locations = shownLocations();
    // The three checks belong together: the count finds missing or surplus rows, the filter finds
    // rows of the old folder, and the set finds a song shown twice.
    EXPECT_EQ(locations.size(), 300);
    EXPECT_EQ(locations.filter(QStringLiteral("/Old/")), QStringList());
    EXPECT_EQ(QSet<QString>(locations.begin(), locations.end()).size(), 300);
  }
}

// Both reads deliver the same songs, so a late batch of the first read can't be told by its
// locations. Only the row count and the number of distinct locations give it away.
TEST_F(SongListTest, ReadingTheSameFolderAgainDuringAReadAddsNoRowTwice) {
  databaseFolder(QStringLiteral("/Database/Again"), 10000);
  show(QStringLiteral("/Database/Again"));
  // A filled row 0 means the first batch has arrived, so the second read starts on a partly filled
  // list.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->itemAt(0) != nullptr; }));
  model->updateDataProvider();
  ASSERT_TRUE(waitUntilRead());
  const QStringList locations = shownLocations();
  EXPECT_EQ(locations.size(), 10000);
  EXPECT_EQ(QSet<QString>(locations.begin(), locations.end()).size(), 10000);
}

TEST_F(SongListTest, CellsEditColourAndLabel) {
  databaseFolder(QStringLiteral("/Database/Cells"), 3);
  show(QStringLiteral("/Database/Cells"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_EQ(model->rowCount(), 3);
  MediaItem* item = model->itemAt(1);
  // The label is read, but the column shows it only once edited.
  EXPECT_EQ(item->song()->label(), QStringLiteral("Label 1"));
  EXPECT_EQ(model->data(model->index(1, MediaItem::LabelColumn)).toString(), QString());

  QList<MediaItem*> edited;
  QObject::connect(model.get(), &VelkAudioDataTableModel::itemEdited, [&](MediaItem* item) { edited << item; });
  const QModelIndex title = model->index(1, MediaItem::TitleColumn);
  // Only the edit role may write. A refused role must leave the song as it was and emit no
  // itemEdited.
  EXPECT_FALSE(model->setData(title, QStringLiteral("Display"), Qt::DisplayRole));
  EXPECT_FALSE(model->setData(title, QStringLiteral("User"), Qt::UserRole));
  EXPECT_EQ(edited.count(), 0);
  EXPECT_EQ(item->song()->title(), QStringLiteral("Title 1"));
  EXPECT_TRUE(model->setData(title, QStringLiteral("Edited"), Qt::EditRole));
  EXPECT_EQ(item->song()->title(), QStringLiteral("Edited"));
  EXPECT_EQ(model->data(title).toString(), QStringLiteral("Edited"));
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.at(0), item);
  // The lookup by location must still find the row after its title has changed.
  EXPECT_EQ(model->indexOfLocation(item->song()->location()).row(), 1);

  model->setSchemeColors(QColor(Qt::red), QColor(Qt::blue), QColor(Qt::green));
  const QModelIndex cell = model->index(1, 0);
  // A plain row gives no colour, which leaves the choice to the view.
  EXPECT_FALSE(model->data(cell, Qt::ForegroundRole).isValid());
  item->setPlayed(true);
  EXPECT_EQ(model->data(cell, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
  // The row is still marked as played here, so red shows that invalid metadata takes precedence
  // over the played colour.
  item->setMetadataValid(false);
  EXPECT_EQ(model->data(cell, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

TEST_F(SongListTest, TempoAndYearCellsShowInOneFormAndNoneAsEmpty) {
  databaseFolder(QStringLiteral("/Database/Forms"), 1);
  show(QStringLiteral("/Database/Forms"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_EQ(model->rowCount(), 1);
  struct Case {
    int column;
    const char* stored;
    const char* shown;
  };
  // As tags, the analysis, the engine's tempo changes and the iPod leave them.
  const Case cases[] = {
      {MediaItem::BpmColumn, "124", "124.0"},
      {MediaItem::BpmColumn, "124.0", "124.0"},
      {MediaItem::BpmColumn, "129.87", "129.9"},
      {MediaItem::BpmColumn, "0", ""},
      {MediaItem::BpmColumn, "", ""},
      {MediaItem::BpmColumn, "fast", "fast"},
      {MediaItem::YearColumn, "0", ""},
      {MediaItem::YearColumn, "1999", "1999"},
      {MediaItem::YearColumn, "", ""},
      {MediaItem::TrackColumn, "0", "0"},
  };
  // The cases run in turn on the same cell of the one row, each overwriting the text before it.
  for (const Case& c : cases) {
    const QModelIndex cell = model->index(0, c.column);
    ASSERT_TRUE(model->setData(cell, QString::fromUtf8(c.stored), Qt::EditRole));
    // Tempo is rounded to one decimal, so 129.87 shows as 129.9, while text that is no number
    // passes unchanged. Zero counts as "none" for tempo and year, but a track of 0 stays visible.
    EXPECT_EQ(model->data(cell).toString(), QString::fromUtf8(c.shown)) << c.column << " " << c.stored;
    EXPECT_EQ(model->data(cell, Qt::EditRole).toString(), QString::fromUtf8(c.shown)) << "the editor starts from it";
    EXPECT_EQ(model->data(cell, Qt::UserRole).toString(), QString::fromUtf8(c.stored)) << "the stored text";
  }
}

}  // namespace
