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
    // The position in front keeps the file names, and so the paths, distinct when values repeat.
    // It also lets a test see which of two equal rows came first.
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
  // One list serves as the full and as the filtered one, with keys read from it. The 7 is just a
  // stamp, which has no part in the sorting.
  SortJob job(list, list, QSharedPointer<const SongSortKeys>::create(list, column), 7, order, nullptr);
  // Called directly, so the job runs on the test's own thread and its lists are ready on return.
  job.run();
  // Equal lists sorted by the same keys must come out alike; checked here for every case that uses
  // this helper.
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
  // Each case would come out differently under a simpler comparison. As text "1999" would precede
  // "999", and "01:02:03" would precede "03:45". "75:00" is no valid time, so it is compared as
  // text. The null unit makes "Artist 1" longer, so it belongs after the plain one and before
  // "Artist 10". "éa", "ea" and "EA" read alike and stay in the order given, ahead of "fa".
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
      {"capitals read as small letters",
       MediaItem::ArtistColumn,
       Qt::AscendingOrder,
       {"abba", "Zappa", "beck", "Beatles"},
       {"abba", "Beatles", "beck", "Zappa"}},
      {"letters read without their accents, and compatibility forms as their plain ones",
       MediaItem::ArtistColumn,
       Qt::AscendingOrder,
       {"\u00c9mile", "Eve", "edgar", "\ufb01re", "fade", "\u00e9mile b"},
       {"edgar", "\u00c9mile", "\u00e9mile b", "Eve", "fade", "\ufb01re"}},
      {"texts sharing their beginning, ending within a few units or long after",
       MediaItem::ArtistColumn,
       Qt::AscendingOrder,
       {"Artist 9", "Artist 100000 b", "Artist 1", "Artist 10", "Artist", QString("Artist 1") + QChar(0),
        "Artist 100000 a"},
       {"Artist", "Artist 1", QString("Artist 1") + QChar(0), "Artist 10", "Artist 100000 a", "Artist 100000 b",
        "Artist 9"}},
      {"the same, descending",
       MediaItem::ArtistColumn,
       Qt::DescendingOrder,
       {"Artist 9", "Artist 100000 b", "Artist 1", "Artist 10", "Artist", "Artist 100000 a"},
       {"Artist 9", "Artist 100000 b", "Artist 100000 a", "Artist 10", "Artist 1", "Artist"}},
      {"no common beginning, non-ASCII units",
       MediaItem::AlbumColumn,
       Qt::AscendingOrder,
       {"b", "", "\u00e9t\u00e9", "B", "ab"},
       {"", "ab", "b", "B", "\u00e9t\u00e9"}},
      {"numbers in every notation the conversion reads",
       MediaItem::BpmColumn,
       Qt::AscendingOrder,
       {"1e2", "99.5", "-3", "0.25", "5.", "007", "123456789012345678"},
       {"-3", "0.25", "5.", "007", "99.5", "1e2", "123456789012345678"}},
      {"negative numbers descending",
       MediaItem::TrackColumn,
       Qt::DescendingOrder,
       {"-2", "10", "-10.5", "2"},
       {"10", "2", "-2", "-10.5"}},
      {"texts alike once read keep their order",
       MediaItem::TitleColumn,
       Qt::AscendingOrder,
       {"éa", "fa", "ea", "EA"},
       {"éa", "ea", "EA", "fa"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Compares the column's values instead of the file names, so the expected lists read as the
    // column would.
    EXPECT_EQ(valuesOf(sorted(rowsWith(test.column, test.values), test.column, test.order), test.column),
              test.expected);
  }
}

TEST(SongSortTest, EqualKeysKeepTheirOrderInBothOrders) {
  // The file names carry the original positions: 0-b, 1-a, 2-b, 3-a, 4-b.
  const HashedMediaList list = rowsWith(MediaItem::GenreColumn, {"b", "a", "b", "a", "b"});
  EXPECT_EQ(namesOf(sorted(list, MediaItem::GenreColumn, Qt::AscendingOrder)),
            QStringList({"1-a", "3-a", "0-b", "2-b", "4-b"}));
  // Descending is not the ascending list reversed: the b rows now come first but still run 0, 2,
  // 4, where a reversal would give 4, 2, 0.
  EXPECT_EQ(namesOf(sorted(list, MediaItem::GenreColumn, Qt::DescendingOrder)),
            QStringList({"0-b", "2-b", "4-b", "1-a", "3-a"}));
}

// The values here differ as text, or agree for a long stretch, and are still equal as keys.
// Comparing the texts to break a tie would upset the order.
TEST(SongSortTest, EqualNumbersTimesAndLongTextsKeepTheirOrderInBothOrders) {
  struct Case {
    const char* name;
    int column;
    QStringList values;
    QStringList ascending;
    QStringList descending;
  };
  // The expected entries are file names, position first: "2--0" is the value "-0" from position 2.
  // The three zeros keep the order 0, 2, 3 in both directions.
  const std::vector<Case> cases = {
      {"0, -0 and 0.0 are one number",
       MediaItem::BpmColumn,
       {"0", "1", "-0", "0.0", "1.0"},
       {"0-0", "2--0", "3-0.0", "1-1", "4-1.0"},
       {"1-1", "4-1.0", "0-0", "2--0", "3-0.0"}},
      {"05:00 and 00:05:00 are one time",
       MediaItem::LengthColumn,
       {"05:00", "00:01", "00:05:00"},
       {"1-00:01", "0-05:00", "2-00:05:00"},
       {"0-05:00", "2-00:05:00", "1-00:01"}},
      {"texts equal far behind their beginning",
       MediaItem::ArtistColumn,
       {"Artist 100000 b", "Artist 100000 a", "Artist 100000 b"},
       {"1-Artist 100000 a", "0-Artist 100000 b", "2-Artist 100000 b"},
       {"0-Artist 100000 b", "2-Artist 100000 b", "1-Artist 100000 a"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The same list is sorted twice; this works because a job leaves the list it was given
    // unchanged.
    const HashedMediaList list = rowsWith(test.column, test.values);
    EXPECT_EQ(namesOf(sorted(list, test.column, Qt::AscendingOrder)), test.ascending);
    EXPECT_EQ(namesOf(sorted(list, test.column, Qt::DescendingOrder)), test.descending);
  }
}

TEST(SongSortTest, NumbersReadAsTheStringConversionReadsThem) {
  // Chosen around the limits of a double: 9007199254740993 is 2^53 + 1 and has no exact double,
  // and 2.675 or 4.35 have no exact binary form. Others test the notation: a leading space, a
  // missing digit on either side of the point, a comma, an empty text.
  const char* const texts[] = {"128",
                               "95.5",
                               "0.1",
                               "0.3",
                               "123456789012345",
                               "1234567890123456",
                               "0.000000000000001",
                               "2.675",
                               "007",
                               "1e3",
                               " 12",
                               "12.",
                               ".5",
                               "-3",
                               "1,5",
                               "",
                               "abc",
                               "4.35",
                               "9007199254740993",
                               "99.99999999999999"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    bool expectedOk = false;
    const double expected = QString(text).toDouble(&expectedOk);
    double value = -1;
    EXPECT_EQ(SongSortKeys::readNumber(text, &value), expectedOk);
    // For a text that is no number just the refusal is checked; what is left in value then is not
    // part of the comparison.
    if (expectedOk) {
      // Exact equality on purpose: a result that is off in the last bit could order two equal
      // numbers differently.
      EXPECT_EQ(value, expected);
    }
  }
}

TEST(SongSortTest, AJobSortsBothListsAndRebuildsTheirIndexes) {
  const HashedMediaList all = rowsWith(MediaItem::KeyColumn, {"d", "c", "b", "a"});
  // The filtered list holds two of the four rows, "d" and "b", and shares the row objects with the
  // full one.
  HashedMediaList shown;
  shown.append(all.at(0));
  shown.append(all.at(2));
  // The keys are made from the full list and serve both, so each row of the filtered list has to
  // be in the full one.
  SortJob job(all, shown, QSharedPointer<const SongSortKeys>::create(all, MediaItem::KeyColumn), 3, Qt::AscendingOrder,
              nullptr);
  job.run();
  EXPECT_EQ(valuesOf(job.mediaList(), MediaItem::KeyColumn), QStringList({"a", "b", "c", "d"}));
  EXPECT_EQ(valuesOf(job.filteredMediaList(), MediaItem::KeyColumn), QStringList({"b", "d"}));
  // Row "0-d" stood at 0 in both lists. After sorting it is at 1 of {b, d} and at 3 of {a, b, c,
  // d}, so a path index left from before the sort would answer 0.
  EXPECT_EQ(job.filteredMediaList().indexOf(all.at(0)->path()), 1);
  EXPECT_EQ(job.mediaList().indexOf(all.at(0)->path()), 3);
  // The job's copies leave the lists it was given alone.
  EXPECT_EQ(valuesOf(all, MediaItem::KeyColumn), QStringList({"d", "c", "b", "a"}));
  // The stamp comes back as it was handed in.
  EXPECT_EQ(job.stamp(), 3u);
}

}  // namespace
