// The sort job on rows of songs: the three comparators, stability in both orders, and the two lists
// a job sorts.
#include "app/browser/SortJob.h"

#include "SongRows.h"

#include <gtest/gtest.h>

namespace {

/// Rows named by their value of column; the file names say the value.
HashedMediaList rowsWith(int column, const QStringList& values) {
  HashedMediaList list;
  for (int i = 0; i < values.size(); ++i) {
    const MediaItemPtr item = rowAt(QStringLiteral("%1-%2").arg(i).arg(values[i]));
    item->setColumnData(column, values[i]);
    list.append(item);
  }
  return list;
}

QStringList valuesOf(const HashedMediaList& list, int column) {
  QStringList values;
  for (const MediaItemPtr& item : list.list())
    values << item->data(column).toString();
  return values;
}

/// Runs a job over list (as both lists) and gives the sorted media list.
HashedMediaList sorted(const HashedMediaList& list, int column, Qt::SortOrder order) {
  SortJob job(list, list, 7, column, order, nullptr);
  job.run();
  EXPECT_EQ(namesOf(job.mediaList()), namesOf(job.filteredMediaList()));
  return job.mediaList();
}

TEST(SongSortTest, ComparatorsOfTheColumns) {
  struct Case {
    const char* name;
    int column;
    Qt::SortOrder order;
    QStringList values;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"BPM numbers, then a word",
       MediaItem::BpmColumn,
       Qt::AscendingOrder,
       {"128", "word", "95.5"},
       {"95.5", "128", "word"}},
      {"BPM descending", MediaItem::BpmColumn, Qt::DescendingOrder, {"95.5", "word", "128"}, {"word", "128", "95.5"}},
      {"YEAR and TRACK # as numbers",
       MediaItem::YearColumn,
       Qt::AscendingOrder,
       {"2010", "999", "1999"},
       {"999", "1999", "2010"}},
      {"LENGTH reads minutes and hours",
       MediaItem::LengthColumn,
       Qt::AscendingOrder,
       {"01:02:03", "59:59", "03:45"},
       {"03:45", "59:59", "01:02:03"}},
      {"LENGTH descending",
       MediaItem::LengthColumn,
       Qt::DescendingOrder,
       {"03:45", "01:02:03", "59:59"},
       {"01:02:03", "59:59", "03:45"}},
      {"LENGTH that no format reads compares as text",
       MediaItem::LengthColumn,
       Qt::AscendingOrder,
       {"b", "75:00", "00:10"},
       {"00:10", "75:00", "b"}},
      {"a capital Z sorts before small letters",
       MediaItem::ArtistColumn,
       Qt::AscendingOrder,
       {"abba", "Zappa", "beck"},
       {"Zappa", "abba", "beck"}},
      {"text is compared by code units, not by locale",
       MediaItem::TitleColumn,
       Qt::AscendingOrder,
       {"éa", "fa", "ea"},
       {"ea", "fa", "éa"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(valuesOf(sorted(rowsWith(test.column, test.values), test.column, test.order), test.column),
              test.expected);
  }
}

TEST(SongSortTest, EqualKeysKeepTheirOrderInBothOrders) {
  // The file names carry the original positions: 0-b, 1-a, 2-b, 3-a, 4-b.
  const HashedMediaList list = rowsWith(MediaItem::GenreColumn, {"b", "a", "b", "a", "b"});
  EXPECT_EQ(namesOf(sorted(list, MediaItem::GenreColumn, Qt::AscendingOrder)),
            QStringList({"1-a", "3-a", "0-b", "2-b", "4-b"}));
  EXPECT_EQ(namesOf(sorted(list, MediaItem::GenreColumn, Qt::DescendingOrder)),
            QStringList({"0-b", "2-b", "4-b", "1-a", "3-a"}));
}

TEST(SongSortTest, AJobSortsBothListsAndRebuildsTheirIndexes) {
  const HashedMediaList all = rowsWith(MediaItem::KeyColumn, {"d", "c", "b", "a"});
  HashedMediaList shown;
  shown.append(all.at(0));
  shown.append(all.at(2));
  SortJob job(all, shown, 3, MediaItem::KeyColumn, Qt::AscendingOrder, nullptr);
  job.run();
  EXPECT_EQ(valuesOf(job.mediaList(), MediaItem::KeyColumn), QStringList({"a", "b", "c", "d"}));
  EXPECT_EQ(valuesOf(job.filteredMediaList(), MediaItem::KeyColumn), QStringList({"b", "d"}));
  EXPECT_EQ(job.filteredMediaList().indexOf(all.at(0)->path()), 1);
  EXPECT_EQ(job.mediaList().indexOf(all.at(0)->path()), 3);
  // The job's copies leave the lists it was given alone.
  EXPECT_EQ(valuesOf(all, MediaItem::KeyColumn), QStringList({"d", "c", "b", "a"}));
  EXPECT_EQ(job.stamp(), 3u);
}

}  // namespace
