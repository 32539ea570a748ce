// The song list's row container: lookups by location after each kind of change, copies and the
// suspended index.
#include "SongRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Checks that looking a row up by its location agrees with where the row stands after the list was
// changed. Most tests start from tenRows(), where "3.mp3" is row 3, apply one change and compare
// indexOf() with the expected row, -1 standing for not found. The changes are kept in tables of
// Case, each run on a fresh list. Suspending stops new rows from being indexed and resumeIndex()
// builds the index anew, so several cases look up before and after the resume. The text built here
// has to match the location of the rows exactly, letter case included.
QString location(const QString& name) {
  return QStringLiteral("/FileSystem//music/") + name;
}

/// Ten rows "0.mp3" .. "9.mp3".
HashedMediaList tenRows() {
  QStringList names;
  for (int i = 0; i < 10; ++i)
    names << QStringLiteral("%1.mp3").arg(i);
  return rowsAt(names);
}

// One change and the lookups expected after it. The change may make checks of its own halfway;
// locations left out of rows are not checked.
struct Case {
  const char* name;
  std::function<void(HashedMediaList&)> change;
  // Expected row of each location after the change (-1: absent).
  std::vector<std::pair<QString, int>> rows;
};

TEST(HashedMediaListTest, LookupsAfterChanges) {
  const std::vector<Case> cases = {
      {"a location differing only in letter case is not found",
       [](HashedMediaList&) {},
       {{QStringLiteral("/FileSystem//MUSIC/3.mp3"), -1}, {location("3.MP3"), -1}, {location("3.mp3"), 3}}},
      {"removeAt past the end removes what exists",
       [](HashedMediaList& list) {
         // Only rows 8 and 9 exist from here on, so the count of 100 is cut to 2.
         list.removeAt(8, 100);
         EXPECT_EQ(list.size(), 8);
       },
       {{location("7.mp3"), 7}, {location("8.mp3"), -1}, {location("9.mp3"), -1}}},
      {"removeAt of a row that does not exist removes nothing",
       [](HashedMediaList& list) {
         // Row 10 is the first one past the end of ten rows; neither it nor -1 may be moved to a
         // row that exists.
         list.removeAt(10, 1);
         list.removeAt(-1, 1);
         EXPECT_EQ(list.size(), 10);
       },
       {{location("9.mp3"), 9}}},
      {"removeAt re-indexes the rows behind",
       [](HashedMediaList& list) { list.removeAt(2, 3); },
       {{location("1.mp3"), 1}, {location("2.mp3"), -1}, {location("5.mp3"), 2}, {location("9.mp3"), 6}}},
      {"move(5, 2) re-indexes the rows between",
       [](HashedMediaList& list) { list.move(5, 2); },
       {{location("5.mp3"), 2},
        {location("2.mp3"), 3},
        {location("3.mp3"), 4},
        {location("4.mp3"), 5},
        {location("6.mp3"), 6}}},
      {"replaceAt indexes the new element",
       [](HashedMediaList& list) { list.replaceAt(4, rowAt(QStringLiteral("new.mp3"))); },
       {{location("new.mp3"), 4}}},
      {"rekey moves a row to its song's new location",
       [](HashedMediaList& list) {
         // rekey() is told only the old location, so the song must carry the new one before the
         // call.
         list.at(6)->song()->setLocation(location("moved.mp3"));
         list.rekey(location("6.mp3"));
       },
       {{location("6.mp3"), -1}, {location("moved.mp3"), 6}}},
      {"removeItem removes every row of the item",
       [](HashedMediaList& list) {
         // The same item then stands at rows 1 and 10. Eleven rows less these two leave 9, and
         // "9.mp3" moves up from 9 to 8. The shared pointer held here keeps the item alive while
         // its rows go.
         const MediaItemPtr item = list.at(1);
         list.append(item);
         list.removeItem(item.data());
         EXPECT_EQ(list.size(), 9);
       },
       {{location("1.mp3"), -1}, {location("9.mp3"), 8}}},
      {"inserting before the end under a suspended index, then resuming",
       [](HashedMediaList& list) {
         list.suspendIndex();
         list.insert(0, rowAt(QStringLiteral("first.mp3")));
         // The row is in the list already, but the suspended index does not know it; the resume
         // also shifts the ten others by one.
         EXPECT_EQ(list.indexOf(location("first.mp3")), -1);
         list.resumeIndex();
       },
       {{location("first.mp3"), 0}, {location("0.mp3"), 1}, {location("9.mp3"), 10}}},
      {"suspending after the rows were replaced keeps the index of the rows replaced",
       [](HashedMediaList& list) {
         MediaList reversed = list.list();
         std::reverse(reversed.begin(), reversed.end());
         // No lookup comes between this and the suspension, so the reversed rows must be found
         // without a resume: "0.mp3" at 9, "9.mp3" at 0. Only the row appended later stays
         // unknown.
         list.assignList(reversed);
         list.suspendIndex();
         list.append(rowAt(QStringLiteral("late.mp3")));
       },
       {{location("late.mp3"), -1}, {location("0.mp3"), 9}, {location("9.mp3"), 0}}},
      {"clearing under a suspended index leaves the rows appended afterwards unindexed",
       [](HashedMediaList& list) {
         list.suspendIndex();
         // There is no resume in this case: the old keys have to go with the rows even while the
         // index is suspended.
         list.clear();
         list.append(rowAt(QStringLiteral("late.mp3")));
       },
       {{location("late.mp3"), -1}, {location("0.mp3"), -1}}},
      {"with two rows of one location the later wins; removing it drops the key until a rebuild",
       [](HashedMediaList& list) {
         list.append(rowAt(QStringLiteral("2.mp3")));
         // Nothing was suspended here; the call serves to build the index anew.
         list.resumeIndex();
         EXPECT_EQ(list.indexOf(location("2.mp3")), 10);
         list.removeAt(10);
         // Row 2 still has this location, but the key pointed to row 10 and went with it. The
         // rebuild below finds row 2 again.
         EXPECT_EQ(list.indexOf(location("2.mp3")), -1);
         list.resumeIndex();
       },
       {{location("2.mp3"), 2}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    HashedMediaList list = tenRows();
    test.change(list);
    for (const auto& expected : test.rows) {
      EXPECT_EQ(list.indexOf(expected.first), expected.second) << expected.first.toStdString();
      // An expected -1 is no row to ask at() for, so absent locations are checked for a null item
      // instead.
      if (expected.second >= 0)
        EXPECT_EQ(list.itemByLocation(expected.first), list.at(expected.second));
      else
        EXPECT_TRUE(list.itemByLocation(expected.first).isNull());
    }
  }
}

TEST(HashedMediaListTest, ACopyIsUnchangedByLaterAppendsAndStartsNotSuspended) {
  HashedMediaList list = tenRows();
  // Suspended before the copy is made, to show that the copy constructor leaves the flag behind.
  list.suspendIndex();
  const HashedMediaList copy(list);
  EXPECT_FALSE(copy.indexSuspended());
  list.append(rowAt(QStringLiteral("late.mp3")));
  list.resumeIndex();
  EXPECT_EQ(copy.size(), 10);
  EXPECT_EQ(copy.indexOf(location("late.mp3")), -1);
  EXPECT_EQ(list.indexOf(location("late.mp3")), 10);

  // Assignment takes the suspended flag with the rows.
  list.suspendIndex();
  // Declared first and assigned on a line of its own: an initialisation with "=" would run the
  // copy constructor, which starts not suspended.
  HashedMediaList assigned;
  assigned = list;
  EXPECT_TRUE(assigned.indexSuspended());
}

TEST(HashedMediaListTest, SeveralLocationsAreFoundAlikeWithOrWithoutTheIndexMade) {
  HashedMediaList list = tenRows();
  list.append(rowAt(QStringLiteral("3.mp3")));
  const QVector<QString> locations = {location("3.mp3"), location("9.mp3"), location("nowhere.mp3"), location("0.mp3")};
  // The answers come in the order of the locations asked for. "3.mp3" stands at rows 3 and 10, and
  // the later one wins.
  const QVector<int> expected = {10, 9, -1, 0};
  // Rows appended to a list whose index was never needed leave it unmade: one pass finds them.
  EXPECT_EQ(list.rowsOf(locations), expected);
  // This lookup makes the index, so the same question below is answered with it.
  ASSERT_EQ(list.indexOf(location("9.mp3")), 9);
  EXPECT_EQ(list.rowsOf(locations), expected);
}

TEST(HashedMediaListTest, BulkRemovalsLeaveTheRowsFoundWhereTheyAre) {
  const std::vector<Case> cases = {
      {"takeRows of a run in the middle",
       [](HashedMediaList& list) { list.takeRows(2, 3); },
       {{location("1.mp3"), 1}, {location("2.mp3"), -1}, {location("4.mp3"), -1}, {location("5.mp3"), 2}}},
      {"takeRows past the end takes what exists",
       [](HashedMediaList& list) {
         list.takeRows(8, 100);
         EXPECT_EQ(list.size(), 8);
       },
       {{location("7.mp3"), 7}, {location("8.mp3"), -1}}},
      {"takeRows of no row takes nothing",
       [](HashedMediaList& list) {
         list.takeRows(10, 1);
         list.takeRows(-1, 1);
         list.takeRows(3, 0);
         EXPECT_EQ(list.size(), 10);
       },
       {{location("9.mp3"), 9}}},
      {"removeItems of two rows",
       [](HashedMediaList& list) {
         // Both pointers are taken before anything is removed. "4.mp3" then has one removed row
         // before it and moves to 3, "9.mp3" has two and moves to 7.
         list.removeItems({list.at(3).data(), list.at(7).data()});
         EXPECT_EQ(list.size(), 8);
       },
       {{location("3.mp3"), -1}, {location("4.mp3"), 3}, {location("7.mp3"), -1}, {location("9.mp3"), 7}}},
      {"removeItems while suspended drops the keys, the rows behind are found after the resume",
       [](HashedMediaList& list) {
         list.suspendIndex();
         list.removeItems({list.at(3).data()});
         EXPECT_EQ(list.indexOf(location("3.mp3")), -1);
         // The row stands at 3 by now, but the suspended index still answers with its old number:
         // a row looked up before the resume may be out of date.
         EXPECT_EQ(list.indexOf(location("4.mp3")), 4);
         list.resumeIndex();
       },
       {{location("4.mp3"), 3}, {location("9.mp3"), 8}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each change runs on a list whose index was not asked for yet and on one where a lookup has
    // made it; both must end alike.
    for (const bool indexMade : {false, true}) {
      HashedMediaList list = tenRows();
      if (indexMade)
        ASSERT_EQ(list.indexOf(location("0.mp3")), 0);
      test.change(list);
      for (const auto& expected : test.rows)
        EXPECT_EQ(list.indexOf(expected.first), expected.second) << expected.first.toStdString() << indexMade;
    }
  }
}

}  // namespace
