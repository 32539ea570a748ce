// Removing the selected songs of the song list through the removal task on a real "Velk.db": the
// row removals, the store, a failing store, a list that is no store's, a folder left before the
// task ends, a search narrowing the rows; and the row insertion override.
#include "ChangingRowsFixture.h"

#include "fakes/WarningCapture.h"

namespace {

class SongRemovalTest : public ChangingRowsTest {
protected:
  /// The removal tasks have ended and their results are applied.
  bool waitUntilTasksEnd() {
    return TestSupport::waitUntil([this] { return idleBusy(); }) &&
           TestSupport::holds([this] { return idleBusy(); }, 100);
  }
  QStringList names(std::initializer_list<int> numbers) {
    QStringList out;
    for (int number : numbers)
      out << QStringLiteral("%1.mp3").arg(number, 2, 10, QLatin1Char('0'));
    return out;
  }
};

TEST_F(SongRemovalTest, RemovingRowsOfAPlaylistRemovesEachRunOnceAndTheRelations) {
  playlist(QStringLiteral("Mix"), 12);
  showStored(QStringLiteral("/PlayLists/Mix"));
  ASSERT_TRUE(waitUntilRead());
  selectRows(3, 5);
  selectRows(9, 9);
  events.clear();
  EXPECT_TRUE(model->removeSelectedIndexes(view.selectionModel()));
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 8; }));
  ASSERT_TRUE(waitUntilTasksEnd());
  EXPECT_EQ(events, QStringList({"remove 9..9", "remove 3..5"}));
  const QStringList left = names({0, 1, 2, 6, 7, 8, 10, 11});
  EXPECT_EQ(shownNames(), left);
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Mix")), left);
}

TEST_F(SongRemovalTest, ASelectionMadeInAnyOrderRemovesTheSelectedRows) {
  // The row above the last run removed is not where it was before that run went.
  playlist(QStringLiteral("Order"), 12);
  showStored(QStringLiteral("/PlayLists/Order"));
  ASSERT_TRUE(waitUntilRead());
  selectRows(9, 9);
  selectRows(3, 5);
  selectRows(10, 10);
  events.clear();
  EXPECT_TRUE(model->removeSelectedIndexes(view.selectionModel()));
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 7; }));
  ASSERT_TRUE(waitUntilTasksEnd());
  const QStringList left = names({0, 1, 2, 6, 7, 8, 11});
  EXPECT_EQ(shownNames(), left);
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Order")), left);
  EXPECT_EQ(events, QStringList({"remove 10..10", "remove 3..5", "remove 6..6"}));
}

TEST_F(SongRemovalTest, PlaceholderRowsStartNoTask) {
  playlist(QStringLiteral("Slow"), 20);
  // The batch read arrives through the event loop: until then only placeholder rows show.
  showStored(QStringLiteral("/PlayLists/Slow"));
  ASSERT_EQ(model->rowCount(), 256);
  ASSERT_EQ(model->itemAt(0), nullptr);
  selectRows(0, 9);
  EXPECT_FALSE(model->removeSelectedIndexes(view.selectionModel()));
  ASSERT_TRUE(waitUntilRead());
  EXPECT_EQ(model->rowCount(), 20);
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Slow")).size(), 20);
}

TEST_F(SongRemovalTest, LeavingTheFolderBeforeTheTaskEndsLeavesTheNewRows) {
  playlist(QStringLiteral("Left"), 6);
  {
    // A second playlist of the same files.
    PlayListProvider provider(link.a.map.get(), &database);
    provider.cd(provider.addFolder(QStringLiteral("/PlayLists/Other")));
    provider.addSongs(songsOf(QStringLiteral("Left"), 6, QStringLiteral("/FileSystem/")));
  }
  showStored(QStringLiteral("/PlayLists/Left"));
  ASSERT_TRUE(waitUntilRead());
  selectRows(0, 2);
  EXPECT_TRUE(model->removeSelectedIndexes(view.selectionModel()));
  // The task's result comes back through the event loop, after the user went on.
  showStored(QStringLiteral("/PlayLists/Other"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_TRUE(waitUntilTasksEnd());
  EXPECT_EQ(shownNames(), names({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Left")), names({3, 4, 5}));
}

TEST_F(SongRemovalTest, AListThatIsNoStoreAndAFailingStoreKeepTheirRows) {
  playlist(QStringLiteral("Kept"), 4);
  struct Case {
    const char* name;
    bool files;
    const char* warning;
    const char* detail;
  };
  const Case cases[] = {
      {"a file-system folder", true, "Data provider does not support delete operation", "/FileSystem/"},
      {"a store that refuses the delete", false, "RemoveSongsWorker::proc() was unsuccessful", ""},
  };
  ASSERT_TRUE(
      runSql(QStringLiteral("create trigger Refuse before delete on Relations begin select raise(abort, "
                            "'refused'); end")));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.files)
      showFiles(QStringLiteral("Kept"));
    else
      showStored(QStringLiteral("/PlayLists/Kept"));
    ASSERT_TRUE(waitUntilRead());
    ASSERT_EQ(model->rowCount(), 4);
    view.selectionModel()->clear();
    selectRows(1, 2);
    WarningCapture capture;
    events.clear();
    EXPECT_TRUE(model->removeSelectedIndexes(view.selectionModel()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return capture.warnings().join('\n').contains(test.warning); }));
    ASSERT_TRUE(waitUntilTasksEnd());
    EXPECT_TRUE(capture.warnings().join('\n').contains(test.detail));
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(events, QStringList());
  }
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Kept")).size(), 4);
}

TEST_F(SongRemovalTest, RemovingWhileSearchingRemovesTheRowsFromTheFullList) {
  playlist(QStringLiteral("Search"), 12);
  showStored(QStringLiteral("/PlayLists/Search"));
  ASSERT_TRUE(waitUntilRead());
  // "Title 1", "Title 10" and "Title 11".
  setText("/Engine/Browser/SearchTerm", "title 1");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 3 && idleBusy(); }));
  ASSERT_EQ(shownNames(), names({1, 10, 11}));
  events.clear();
  EXPECT_TRUE(model->removeRows(1, 2));
  EXPECT_EQ(events, QStringList({"remove 1..2"}));
  EXPECT_EQ(shownNames(), names({1}));
  toggleResetSearch();
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 10 && idleBusy(); }));
  EXPECT_EQ(shownNames(), names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Only the rows went: the store keeps the songs.
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Search")).size(), 12);
  // Rows that are not loaded cannot go.
  EXPECT_FALSE(model->removeRows(9, 2));
  EXPECT_FALSE(model->removeRows(-1, 1));
}

TEST_F(SongRemovalTest, AFilterJobUnderWayBringsNoRemovedRowBack) {
  playlist(QStringLiteral("Job"), 6);
  showStored(QStringLiteral("/PlayLists/Job"));
  ASSERT_TRUE(waitUntilRead());
  // The job copies the rows as they are now; its result comes through the event loop.
  model->applyFilters();
  EXPECT_TRUE(model->removeRows(0, 2));
  ASSERT_TRUE(TestSupport::waitUntil([&] { return idleBusy(); }));
  ASSERT_TRUE(TestSupport::holds([&] { return model->rowCount() == 4; }, 300));
  EXPECT_EQ(shownNames(), names({2, 3, 4, 5}));
}

TEST_F(SongRemovalTest, TaskNamesNeverRepeat) {
  playlist(QStringLiteral("Names"), 6);
  showStored(QStringLiteral("/PlayLists/Names"));
  ASSERT_TRUE(waitUntilRead());
  WarningCapture capture;
  for (int row : {0, 2, 3}) {
    view.selectionModel()->clear();
    selectRows(row, row);
    EXPECT_TRUE(model->removeSelectedIndexes(view.selectionModel()));
  }
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 3; }));
  ASSERT_TRUE(waitUntilTasksEnd());
  EXPECT_EQ(capture.warnings().filter(QStringLiteral("rejected")), QStringList());
  const QStringList made = capture.debugLines().filter(QStringLiteral("Task initialized"));
  ASSERT_EQ(made.size(), 3);
  QSet<QString> taskNames;
  for (const QString& line : made)
    taskNames.insert(line.section(QStringLiteral("Remove songs "), 1).section(' ', 0, 0));
  EXPECT_EQ(taskNames.size(), 3);
}

TEST_F(SongRemovalTest, InsertedRowsFindTheirPlaceInTheFullList) {
  playlist(QStringLiteral("Insert"), 12);
  showStored(QStringLiteral("/PlayLists/Insert"));
  ASSERT_TRUE(waitUntilRead());
  EXPECT_TRUE(model->insertRows(2, 1));
  EXPECT_EQ(shownNames().mid(0, 4), QStringList({"00.mp3", "01.mp3", "<empty>", "02.mp3"}));
  EXPECT_FALSE(model->insertRows(14, 1));
  EXPECT_FALSE(model->insertRows(0, 0));

  setText("/Engine/Browser/SearchTerm", "title 1");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 3 && idleBusy(); }));
  events.clear();
  // Shown row 1 ("10.mp3") maps to its place among every row.
  EXPECT_TRUE(model->insertRows(1, 2));
  EXPECT_EQ(events, QStringList({"insert 1..2"}));
  EXPECT_EQ(shownNames(), QStringList({"01.mp3", "<empty>", "<empty>", "10.mp3", "11.mp3"}));
  // Below the shown rows: the new row goes to the top of the full list, where the shown row after
  // it can no longer be found.
  EXPECT_TRUE(model->insertRows(5, 1));
  WarningCapture capture;
  EXPECT_FALSE(model->insertRows(5, 1));
  EXPECT_TRUE(capture.warnings().contains(QStringLiteral("insertRows: couldn't find an item in medialist")));

  toggleResetSearch();
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 16 && idleBusy(); }));
  EXPECT_EQ(shownNames(),
            QStringList({"<empty>", "00.mp3", "01.mp3", "<empty>", "02.mp3", "03.mp3", "04.mp3", "05.mp3", "06.mp3",
                         "07.mp3", "08.mp3", "09.mp3", "<empty>", "<empty>", "10.mp3", "11.mp3"}));
}

}  // namespace
