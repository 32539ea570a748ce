// The song record's field table: numbers, column names, and reading and writing by number.
#include "app/library/SongsTable.h"

#include "app/library/Song.h"
#include "fakes/WarningCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Getter = const QString& (Song::*)() const;

// Each field number with its column name and the member it stands for, written out apart from the
// table's own switch so that a number bound to the wrong member shows.
struct FieldCase {
  int field;
  const char* name;
  Getter member;
};
const FieldCase kTextFields[] = {
    {0, "title", &Song::title},      {1, "artist", &Song::artist},   {2, "album", &Song::album},
    {3, "year", &Song::year},        {4, "track", &Song::track},     {5, "genre", &Song::genre},
    {6, "custom1", &Song::custom1},  {7, "custom2", &Song::custom2}, {8, "custom3", &Song::custom3},
    {9, "type", &Song::type},        {10, "label", &Song::label},    {11, "length", &Song::length},
    {12, "bitrate", &Song::bitrate}, {13, "key", &Song::key},        {14, "bpm", &Song::bpm},
};

TEST(SongsTable, NamesTheFifteenTextFieldsAndThePath) {
  WarningCapture log;
  for (const FieldCase& c : kTextFields)
    EXPECT_STREQ(SongsTable::nameOf(c.field), c.name) << c.field;
  EXPECT_STREQ(SongsTable::nameOf(16), "path");
  EXPECT_EQ(log.warnings(), QStringList());
}

TEST(SongsTable, OtherNumbersAreLoggedAndAnsweredEmpty) {
  Song song(QStringLiteral("/FileSystem/"), QStringLiteral("/music/a.mp3"));
  for (const int field : {15, -1, 17}) {
    SCOPED_TRACE(field);
    WarningCapture log;
    EXPECT_STREQ(SongsTable::nameOf(field), "");
    EXPECT_EQ(SongsTable::songGetValue(song, field), "");
    EXPECT_EQ(SongsTable::songText(song, field), nullptr);
    const QString number = QString::number(field);
    EXPECT_EQ(log.warnings(), (QStringList{"SongsTable::nameOf(). Invalid field " + number,
                                           "SongsTable::songGetValue(). Invalid field " + number}));
  }
}

TEST(SongsTable, ThePathFieldIsTheFileName) {
  struct Case {
    QString path;
    QString fileName;
  };
  const Case cases[] = {
      {"C:/Music/a.mp3", "a.mp3"},
      {"/music/a.mp3", "a.mp3"},
      {"a.mp3", "a.mp3"},
      {"/music/", ""},
  };
  for (const Case& c : cases) {
    const Song song(QStringLiteral("/FileSystem/"), c.path);
    EXPECT_EQ(SongsTable::songGetValue(song, SongsTable::Path), c.fileName) << c.path.toStdString();
    EXPECT_EQ(SongsTable::songText(song, SongsTable::Path), nullptr) << "made afresh, not stored";
  }
  // The file name comes from the path, not from the location: a root alone has none.
  EXPECT_EQ(SongsTable::songGetValue(Song(QStringLiteral("/Database/")), SongsTable::Path), "");
}

TEST(SongsTable, EachFieldSetsExactlyItsOwnMember) {
  for (const FieldCase& set : kTextFields) {
    SCOPED_TRACE(set.name);
    Song song(QStringLiteral("/Database/x.mp3"));
    WarningCapture log;
    SongsTable::songSetValue(song, set.field, QStringLiteral("value"));
    for (const FieldCase& read : kTextFields) {
      const QString expected = read.field == set.field ? QStringLiteral("value") : QString();
      EXPECT_EQ((song.*read.member)(), expected) << read.name;
      EXPECT_EQ(SongsTable::songGetValue(song, read.field), expected) << read.name;
      EXPECT_EQ(SongsTable::songText(song, read.field), &(song.*read.member)()) << read.name;
    }
    EXPECT_EQ(log.warnings(), QStringList());
  }
}

TEST(SongsTable, SettingThePathOrAnInvalidFieldChangesNothing) {
  for (const int field : {15, 16, -1, 17}) {
    SCOPED_TRACE(field);
    Song song(QStringLiteral("/FileSystem/"), QStringLiteral("/music/a.mp3"));
    WarningCapture log;
    SongsTable::songSetValue(song, field, QStringLiteral("b.mp3"));
    EXPECT_EQ(log.warnings(), QStringList{"SongsTable::songSetValue(). Invalid field " + QString::number(field)});
    EXPECT_EQ(song.path(), "/music/a.mp3");
    EXPECT_EQ(song.location(), "/FileSystem//music/a.mp3");
    for (const FieldCase& read : kTextFields)
      EXPECT_EQ((song.*read.member)(), QString()) << read.name;
  }
}

// The column names are made on their first use, which may come from several database threads at
// once. The case runs in a fresh process of its own (the thread-safe death-test style starts the
// test program again), so that no earlier test has made the table yet; a race the thread sanitizer
// reports there changes that process's exit code.
TEST(SongsTable, ColumnNamesMadeOnceForThreadsAskingFirstTogether) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::vector<std::vector<QString>> seen(kThreads);
        std::vector<std::thread> threads;
        std::atomic<int> waiting{kThreads};
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] {
            // Start together, so that the first uses overlap.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            for (int field = 0; field < SongsTable::TextFieldCount; ++field)
              seen[t].push_back(SongsTable::columnName(field));
          });
        for (std::thread& thread : threads)
          thread.join();
        bool same = true;
        for (const std::vector<QString>& names : seen)
          for (const FieldCase& c : kTextFields)
            same = same && names[c.field] == QLatin1String(c.name);
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
