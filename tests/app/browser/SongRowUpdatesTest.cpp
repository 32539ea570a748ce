// Rows of the song list that change while shown: metadata and analysis results, the engine's
// report of a changed BPM, played marks and new locations of found files, over folders of a real
// "Velk.db".
#include "ChangingRowsFixture.h"

#include <QColor>

namespace {

// Two distinct colours let a test tell from ForegroundRole alone which mark a row carries; a row
// with no mark answers an invalid QVariant instead of a colour.
const QColor kInvalid(Qt::red);
const QColor kPlayed(Qt::green);

/// The rows' dataChanged ranges, as "row,column..row,column".
class ChangeRecorder {
public:
  // The connection hangs on _context, so it ends with the recorder and a later signal cannot reach
  // a dead this. The model must be alive when the recorder is made.
  explicit ChangeRecorder(QAbstractItemModel* model) {
    QObject::connect(
        model, &QAbstractItemModel::dataChanged, &_context, [this](const QModelIndex& first, const QModelIndex& last) {
          // Each signal appends one text, in the order of arrival: a whole refreshed row 1 reads
          // "1,0..1,15", a single cell "2,4..2,4".
          ranges
              << QStringLiteral("%1,%2..%3,%4").arg(first.row()).arg(first.column()).arg(last.row()).arg(last.column());
        });
  }
  QStringList ranges;

private:
  // Declared after ranges and so destroyed before it: the connection is cut while the list the
  // lambda writes to still exists.
  QObject _context;
};

class SongRowUpdatesTest : public ChangingRowsTest {
protected:
  void SetUp() override {
    ChangingRowsTest::SetUp();
    model->setSchemeColors(kInvalid, kPlayed, QColor(Qt::blue));
  }
  // The role matters for the BPM: UserRole gives the value as kept, such as "97", while
  // DisplayRole gives it with one decimal, "97.0".
  QVariant cell(int row, int column, int role = Qt::DisplayRole) {
    return model->data(model->index(row, column), role);
  }
  /// A copy of the shown song of row, as a job thread reports it.
  SongPtr reported(int row) { return SongPtr::create(*model->itemAt(row)->song()); }
  /// Sets "/Engine/Master/ChangedMetaDataFile" on the engine's side, as the track loader does.
  void changedMetaData(const char* value) {
    // link.b is the engine's end. The pump has to carry the value across, since the tests read the
    // cells and the store right after this call without waiting.
    link.b->setPropertyState(link.b->getProperty("/Engine/Master/ChangedMetaDataFile"), text(value));
    link.pump();
  }
  // Read at the engine's end, so an empty text shows that the clearing done on the application's
  // side has travelled back.
  QString changedMetaDataOnEngine() { return textOf(link.b->getProperty("/Engine/Master/ChangedMetaDataFile")); }
};

// The second argument of songMetadataAnalyzed is the reader's result: 1 marks the row invalid, 0
// takes over the tags and lifts the mark.
TEST_F(SongRowUpdatesTest, AnUnreadableFileTurnsTheRowInvalidUntilItsTagsArrive) {
  playlist(QStringLiteral("Tags"), 3);
  showStored(QStringLiteral("/PlayLists/Tags"));
  ASSERT_TRUE(waitUntilRead());
  ChangeRecorder changes(model.get());
  model->songMetadataAnalyzed(reported(1), 1);
  EXPECT_EQ(cell(1, 0, Qt::ForegroundRole).value<QColor>(), kInvalid);
  // The neighbour stays unmarked, so the report touched its own row and not the whole list.
  EXPECT_FALSE(cell(0, 0, Qt::ForegroundRole).isValid());

  // The fields are set on a copy; the row shows none of them until the copy is reported.
  const SongPtr song = reported(1);
  song->setTitle(QStringLiteral("New Title"));
  song->setBpm(QStringLiteral("124.5"));
  song->setYear(QStringLiteral("1999"));
  model->songMetadataAnalyzed(song, 0);
  EXPECT_FALSE(cell(1, 0, Qt::ForegroundRole).isValid());
  EXPECT_EQ(cell(1, MediaItem::TitleColumn).toString(), QStringLiteral("New Title"));
  EXPECT_EQ(cell(1, MediaItem::BpmColumn).toString(), QStringLiteral("124.5"));
  EXPECT_EQ(cell(1, MediaItem::YearColumn).toString(), QStringLiteral("1999"));
  // One whole-row range for each of the two reports. The failed one needs it too, as the colour
  // applies to the row and not to one column.
  EXPECT_EQ(changes.ranges, QStringList({"1,0..1,15", "1,0..1,15"}));

  // Songs of no listed row change nothing.
  changes.ranges.clear();
  model->songMetadataAnalyzed(SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/elsewhere.mp3")), 1);
  // A null song is accepted and ignored, like the unknown path before it.
  model->songMetadataAnalyzed(SongPtr(), 0);
  EXPECT_EQ(changes.ranges, QStringList());
}

// The same file can be listed under one provider root and reported under another. The roots differ
// in each case and the path is equal, so the path has to be enough to find the row.
TEST_F(SongRowUpdatesTest, AResultUnderAnotherRootFindsTheListedRow) {
  struct Case {
    const char* listedRoot;
    const char* reportedRoot;
  };
  const Case cases[] = {{"/iTunes/", "/FileSystem/"}, {"/iPod/", "/FileSystem/"}, {"/FileSystem/", "/iTunes/"}};
  int round = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.listedRoot);
    // A number per round, Roots0 to Roots2, keeps each playlist apart from those of the earlier
    // rounds.
    const QString name = QStringLiteral("Roots%1").arg(round++);
    playlist(name, 2, test.listedRoot);
    showStored(QStringLiteral("/PlayLists/") + name);
    ASSERT_TRUE(waitUntilRead());
    // A new song rather than a copy of the listed one: it shares just the path with row 1.
    const SongPtr song = SongPtr::create(test.reportedRoot, model->itemAt(1)->song()->path());
    song->setTitle(QStringLiteral("Reported"));
    model->songMetadataAnalyzed(song, 0);
    EXPECT_EQ(cell(1, MediaItem::TitleColumn).toString(), QStringLiteral("Reported"));
    // Row 0 has the same listed root as row 1, so its old title shows that the match was not made
    // on the root.
    EXPECT_EQ(cell(0, MediaItem::TitleColumn).toString(), QStringLiteral("Title 0"));
  }
}

// The search hides the song before its tags are known. The report must therefore find it among all
// rows, not just the shown ones, and test it against the search again.
TEST_F(SongRowUpdatesTest, ASongWhoseNewTagsPassTheSearchIsShown) {
  // The folder's songs were stored without any field: their metadata counts as never read.
  databaseFolder(QStringLiteral("/Database/Blank"), 4, [](Song& song, int) {
    song.setTitle(QString());
    song.setArtist(QString());
    song.setLabel(QString());
  });
  show(QStringLiteral("/Database/Blank"));
  ASSERT_TRUE(waitUntilRead());
  // Makes sure the blank fields really left the song in the unread state this test is about.
  ASSERT_EQ(model->itemAt(2)->song()->metainfoState(), int(Song::NothingRead));
  setText("/Engine/Browser/SearchTerm", "sunrise");
  // No stored field contains the word yet, so the list empties. Waiting for idle as well keeps the
  // first filter run from overlapping the report below.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 0 && idleBusy(); }));

  // As the metadata reader reports a song: its own record, with the tags read.
  const SongPtr song =
      SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("%1/Blank/000002.mp3").arg(dir.path()));
  song->setTitle(QStringLiteral("Sunrise"));
  song->setMetainfoState(Song::ReadFromSource);
  model->songMetadataAnalyzed(song, 0);
  // The row does not have to appear within the call, hence the wait. "Sunrise" passes the term
  // "sunrise" because the search ignores case.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 1; }));
  EXPECT_EQ(shownNames(), QStringList({"000002.mp3"}));
}

TEST_F(SongRowUpdatesTest, AnAnalysisResultWritesOnlyWhatItKnowsAndRefreshesTheBpmCell) {
  playlist(QStringLiteral("Analysed"), 3);
  showStored(QStringLiteral("/PlayLists/Analysed"));
  ASSERT_TRUE(waitUntilRead());
  ChangeRecorder changes(model.get());
  const SongPtr song = reported(2);
  song->setBpm(QStringLiteral("126.0"));
  // An empty field means the analysis does not know the value. It must not wipe the row's bitrate,
  // which is still "320" below.
  song->setBitrate(QString());
  song->setLength(QStringLiteral("05:12"));
  model->songVkdAnalyzed(song);
  EXPECT_EQ(cell(2, MediaItem::BpmColumn).toString(), QStringLiteral("126.0"));
  EXPECT_EQ(cell(2, MediaItem::LengthColumn).toString(), QStringLiteral("05:12"));
  EXPECT_EQ(cell(2, MediaItem::BitrateColumn).toString(), QStringLiteral("320"));
  // Just the BPM cell is announced, although the length was written as well; a metadata report
  // announces columns 0 to 15.
  EXPECT_EQ(changes.ranges, QStringList({"2,4..2,4"}));
}

// A report reads "<bpm>/<path>" and is split at the first slash. Backslashes count as slashes when
// the row is looked up, so "C:\Music\a.mp3" finds the song stored as "C:/Music/a.mp3".
TEST_F(SongRowUpdatesTest, ChangedBpmTable) {
  // A database folder with the engine's two path forms, Windows and Linux.
  const QString windows = QStringLiteral("C:/Music/a.mp3");
  const QString linux = QStringLiteral("/music/a.mp3");
  {
    DBDataProvider provider(&database);
    // addSongs takes no folder: the songs go where the provider stands, so it has to enter the new
    // folder first.
    provider.cd(provider.rootFolder());
    provider.cd(provider.addFolder(QStringLiteral("/Database/Bpm")));
    provider.addSongs({SongPtr::create(QStringLiteral("/FileSystem/"), windows),
                       SongPtr::create(QStringLiteral("/FileSystem/"), linux)});
  }
  show(QStringLiteral("/Database/Bpm"));
  ASSERT_TRUE(waitUntilRead());
  // Asks the database itself by path, so a BPM that reached the row but not the store is noticed.
  const auto storedBpm = [&](const QString& path) {
    ProbeEngine probe(database);
    return probe.column(QStringLiteral("select bpm from Songs where path = ?"), {path}).value(0);
  };
  struct Case {
    const char* name;
    const char* value;
    QStringList shownBpms;  // of rows 0 and 1
    QStringList storedBpms;
    // The number of dataChanged signals the report may cause.
    int changes;
  };
  // The order counts, as each case starts from the values the one before left. 128.26 is rounded
  // to 128.3 and written; 128.31 then rounds to the same 128.3 and changes nothing. Rejected
  // reports leave both rows as they were.
  const Case cases[] = {
      {"a BPM of 0 only clears", "0/C:\\Music\\a.mp3", {"", ""}, {"", ""}, 0},
      {"an unreadable BPM only clears", "abc/C:\\Music\\a.mp3", {"", ""}, {"", ""}, 0},
      {"a Windows path", "128.26/C:\\Music\\a.mp3", {"128.3", ""}, {"128.3", ""}, 1},
      {"the same BPM again", "128.31/C:\\Music\\a.mp3", {"128.3", ""}, {"128.3", ""}, 0},
      {"a Linux path splits at its first '/'", "128.26//music/a.mp3", {"128.3", "128.3"}, {"128.3", "128.3"}, 1},
      {"a file not listed", "99/C:\\Music\\b.mp3", {"128.3", "128.3"}, {"128.3", "128.3"}, 0},
      {"no path", "99", {"128.3", "128.3"}, {"128.3", "128.3"}, 0},
      {"an infinite BPM", "inf/C:\\Music\\a.mp3", {"128.3", "128.3"}, {"128.3", "128.3"}, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new recorder for each case, so the count holds the signals of this report alone.
    ChangeRecorder changes(model.get());
    changedMetaData(test.value);
    EXPECT_EQ(QStringList({cell(0, MediaItem::BpmColumn).toString(), cell(1, MediaItem::BpmColumn).toString()}),
              test.shownBpms);
    EXPECT_EQ(QStringList({storedBpm(windows), storedBpm(linux)}), test.storedBpms);
    EXPECT_EQ(changes.ranges.size(), test.changes);
    // The property is emptied after every report, including those that were refused or matched no
    // row.
    EXPECT_EQ(changedMetaDataOnEngine(), QString());
  }
  // The same BPM again writes nothing: a value stored meanwhile stays.
  ASSERT_TRUE(runSql(QStringLiteral("update Songs set bpm = '77'")));
  // The row still shows 128.3, which is what 128.26 rounds to, so nothing is written and the 77
  // put in behind the model's back survives.
  changedMetaData("128.26/C:\\Music\\a.mp3");
  EXPECT_EQ(storedBpm(windows), QStringLiteral("77"));
  EXPECT_EQ(changedMetaDataOnEngine(), QString());
}

TEST_F(SongRowUpdatesTest, AChangedBpmReachesTheStoreOfPlaylistsCratesAndTheDatabase) {
  playlist(QStringLiteral("Store"), 2);
  crate(QStringLiteral("Store"), 2);
  {
    DBDataProvider provider(&database);
    provider.cd(provider.rootFolder());
    provider.cd(provider.addFolder(QStringLiteral("/Database/Store")));
    provider.addSongs({SongPtr::create(QStringLiteral("/FileSystem/"), dir.filePath("files/Db/00.mp3")),
                       SongPtr::create(QStringLiteral("/FileSystem/"), dir.filePath("files/Db/01.mp3"))});
  }
  // The list's folder and the directory its files lie in. The playlist and the crate share the
  // files of "Store"; the database folder has its own under "Db".
  const char* const lists[][2] = {{"/PlayLists/Store", "Store"}, {"/Crates/Store", "Store"}, {"/Database/Store", "Db"}};
  double bpm = 100;
  for (const auto& list : lists) {
    SCOPED_TRACE(list[0]);
    showStored(QString::fromLatin1(list[0]));
    ASSERT_TRUE(waitUntilRead());
    // The reports carry 101, 102 and 103. The crate's song already has 101 from the playlist's
    // round, so a repeated number would count as no change and prove nothing.
    bpm += 1;
    const QString path = dir.filePath(QStringLiteral("files/%1/01.mp3").arg(list[1]));
    changedMetaData(QStringLiteral("%1/%2").arg(bpm).arg(path).toUtf8().constData());
    EXPECT_EQ(cell(1, MediaItem::BpmColumn, Qt::UserRole).toString(), QString::number(bpm));
    EXPECT_EQ(cell(1, MediaItem::BpmColumn).toString(), QString::number(bpm, 'f', 1)) << "shown with one decimal";
    EXPECT_EQ(storedField("bpm", list[1], 1), QString::number(bpm));
    // Song 0 of the same directory keeps its empty BPM: the store is updated for one path, not for
    // the folder.
    EXPECT_EQ(storedField("bpm", list[1], 0), QString());
  }
}

// The report names a path without a root. A lookup that borrowed the root of the first row would
// look for "/FileSystem/" and miss the second row, which is listed under "/iTunes/".
TEST_F(SongRowUpdatesTest, AChangedBpmShowsInARowOfAnotherRootThanTheFirstRow) {
  {
    PlayListProvider provider(link.a.map.get(), &database);
    provider.cd(provider.addFolder(QStringLiteral("/PlayLists/Mixed")));
    provider.addSongs({SongPtr::create(QStringLiteral("/FileSystem/"), songFile(QStringLiteral("Mixed"), 0)),
                       SongPtr::create(QStringLiteral("/iTunes/"), songFile(QStringLiteral("Mixed"), 1))});
  }
  showStored(QStringLiteral("/PlayLists/Mixed"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_EQ(model->itemAt(1)->song()->providerRoot(), QStringLiteral("/iTunes/"));
  ChangeRecorder changes(model.get());
  changedMetaData(QStringLiteral("97.04/%1").arg(model->itemAt(1)->song()->path()).toUtf8().constData());
  // 97.04 rounds to 97.0, kept as "97" in the row and in the store; the display puts the decimal
  // back.
  EXPECT_EQ(cell(1, MediaItem::BpmColumn, Qt::UserRole).toString(), QStringLiteral("97"));
  EXPECT_EQ(cell(1, MediaItem::BpmColumn).toString(), QStringLiteral("97.0"));
  EXPECT_EQ(changes.ranges, QStringList({"1,0..1,15"}));
  EXPECT_EQ(storedField("bpm", QStringLiteral("Mixed"), 1), QStringLiteral("97"));
}

TEST_F(SongRowUpdatesTest, PlayedMarksAndFoundFilesFindTheirRows) {
  playlist(QStringLiteral("Played"), 4);
  showStored(QStringLiteral("/PlayLists/Played"));
  ASSERT_TRUE(waitUntilRead());
  ChangeRecorder changes(model.get());
  // A location is the provider root followed by the absolute path, hence the double slash. One
  // that is not listed marks nothing.
  model->markPlayed(QStringLiteral("/FileSystem//nowhere/x.mp3"));
  EXPECT_EQ(changes.ranges, QStringList());
  for (int row = 0; row < 4; ++row)
    EXPECT_FALSE(cell(row, 0, Qt::ForegroundRole).isValid());
  // A deck's track comes as a file-system location.
  model->markPlayedLocations({model->itemAt(1)->song()->location(), model->itemAt(3)->song()->location()});
  EXPECT_EQ(cell(1, 0, Qt::ForegroundRole).value<QColor>(), kPlayed);
  EXPECT_EQ(cell(3, 0, Qt::ForegroundRole).value<QColor>(), kPlayed);
  EXPECT_FALSE(cell(2, 0, Qt::ForegroundRole).isValid());
  // One signal per marked row; rows 1 and 3 are not joined into a range that would take in row 2.
  EXPECT_EQ(changes.ranges.size(), 2);

  // An unknown old location answers false, and the new one is not added.
  EXPECT_FALSE(model->replaceSongLocation(QStringLiteral("/FileSystem//nowhere/x.mp3"),
                                          QStringLiteral("/FileSystem//found/x.mp3")));
  const QString old = model->itemAt(2)->song()->location();
  const QString found = QStringLiteral("/FileSystem//found/02.mp3");
  ASSERT_TRUE(model->replaceSongLocation(old, found));
  // The lookup must follow the move: the new location leads to the same row, and the old one no
  // longer leads anywhere.
  EXPECT_EQ(model->indexOfLocation(found).row(), 2);
  EXPECT_FALSE(model->indexOfLocation(old).isValid());
  // Every row read finds it as well: an analysis result under the new location reaches the row.
  const SongPtr analysed = SongPtr::create(found);
  analysed->setBpm(QStringLiteral("133.0"));
  model->songVkdAnalyzed(analysed);
  EXPECT_EQ(cell(2, MediaItem::BpmColumn).toString(), QStringLiteral("133.0"));
  // The row's song itself has moved: its path is the new location without the root.
  EXPECT_EQ(model->itemAt(2)->song()->path(), QStringLiteral("/found/02.mp3"));
}

}  // namespace
