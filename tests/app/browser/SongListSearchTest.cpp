// The song list's search through the engine's "/Engine/Browser/" terms: the test of a song by the
// searched columns, filtering during a read, and clearing the search.
#include "SongListFixture.h"

#include "app/library/DataSpider.h"
#include "app/library/TagReaderFixtures.h"
#include "fakes/WarningCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

/// A song with a title, an artist and a file name.
SongPtr songOf(const QString& title, const QString& artist, const QString& file,
               Song::MetainfoState state = Song::ReadFromDatabase) {
  const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/music/dir/") + file);
  song->setTitle(title);
  song->setArtist(artist);
  song->setMetainfoState(state);
  return song;
}

TEST_F(SongListTest, SearchTable) {
  struct Case {
    const char* name;
    const char* search;
    const char* ignore;
    QList<int> columns;
    SongPtr song;
    bool shown;
  };
  const QList<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const QList<int> titleAndPath = {MediaItem::TitleColumn, MediaItem::FileNameColumn};
  const std::vector<Case> cases = {
      {"two words, two spaces: each in some field", "night  daft", "", all, songOf("Night Call", "Daft Punk", "a.mp3"),
       true},
      {"two words: one in no field", "night  kraftwerk", "", all, songOf("Night Call", "Daft Punk", "a.mp3"), false},
      {"a capital word inside a lower-case title", "MIX", "", all, songOf("the remixes", "", "a.mp3"), true},
      {"ÉCOLE against école", "ÉCOLE", "", all, songOf("l'école", "", "a.mp3"), true},
      {"STRASSE against Straße", "STRASSE", "", all, songOf("Straße", "", "a.mp3"), false},
      {"'?' is any one character", "b?at", "", all, songOf("Beat It", "", "a.mp3"), true},
      {"'*a*b' crosses a '/'", "*a*b", "", all, songOf("Live/at/Bonn", "", "x.mp3"), true},
      {"an ignore term alone hides the songs with it", "", "live", all, songOf("Live at Home", "", "a.mp3"), false},
      {"an ignore term alone keeps the others", "", "live", all, songOf("Studio", "", "a.mp3"), true},
      {"with title and path searched an artist match does not count", "daft", "", titleAndPath,
       songOf("Night Call", "Daft Punk", "a.mp3"), false},
      {"with title and path searched the file name counts", "bonus", "", titleAndPath,
       songOf("Night Call", "Daft Punk", "bonus.mp3"), true},
      {"metadata never read is hidden while a term is set", "", "live", all,
       songOf("Studio", "", "a.mp3", Song::NothingRead), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (int column = 0; column < 16; ++column)
      model->checkColumnForSearching(column, test.columns.contains(column));
    setText("/Engine/Browser/SearchTerm", test.search);
    setText("/Engine/Browser/IgnoreTerm", test.ignore);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->filterActive(); }));
    WarningCapture capture;
    EXPECT_EQ(model->isSongMatch(test.song), test.shown);
    if (test.song->metainfoState() == Song::NothingRead) {
      EXPECT_TRUE(capture.debugLines().join('\n').contains("song doesnt have metainfo"));
    }
  }
}

TEST_F(SongListTest, SearchingAFolderAndClearingTheSearch) {
  // One song in a thousand is a "needle".
  databaseFolder(QStringLiteral("/Database/Hay"), 10000, [](Song& song, int i) {
    song.setGenre(i % 1000 == 7 ? QStringLiteral("needle") : QStringLiteral("hay"));
  });
  setText("/Engine/Browser/SearchTerm", "NEEDLE");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->filterActive(); }));
  show(QStringLiteral("/Database/Hay"));
  // While searching, the first batch asks for 8 songs.
  EXPECT_EQ(events.mid(events.lastIndexOf("reset")), QStringList({"reset", "insert 0..7"}));
  ASSERT_TRUE(waitUntilRead());
  EXPECT_EQ(model->rowCount(), 10);
  for (int row = 0; row < 10; ++row)
    EXPECT_EQ(model->itemAt(row)->song()->genre(), QStringLiteral("needle"));

  // The same terms again start no job: no new list is shown.
  events.clear();
  setText("/Engine/Browser/SearchTerm", "NEEDLE");
  EXPECT_TRUE(TestSupport::holds([&] { return events.isEmpty(); }, 300));

  // Clearing the search shows every row, and reading goes on where it is needed.
  toggleResetSearch();
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->filterActive() && model->rowCount() == 10000; }));
  show(QStringLiteral("/Database/Hay"));
  ASSERT_TRUE(waitUntilRead());
  EXPECT_EQ(model->rowCount(), 10000);
  EXPECT_NE(model->itemAt(9999), nullptr);
}

TEST_F(SongListTest, ALaterSearchFindsTheRowsAsTheyAreNow) {
  // The texts the reader folded are kept for every search: each change of a row must reach them,
  // in the first batch's part as in a later one's.
  databaseFolder(QStringLiteral("/Database/Kept"), 5000, [](Song& song, int) { song.setGenre(QStringLiteral("hay")); });
  show(QStringLiteral("/Database/Kept"));
  ASSERT_TRUE(waitUntilRead());
  const struct {
    const char* word;
    std::function<void(MediaItem*, int)> change;
  } changes[] = {
      {"edited",
       [&](MediaItem*, int row) {
         model->setData(model->index(row, MediaItem::GenreColumn), QStringLiteral("edited%1").arg(row));
       }},
      {"tagged",
       [&](MediaItem* item, int row) {
         const SongPtr tagged = SongPtr::create(*item->song());
         tagged->setGenre(QStringLiteral("tagged%1").arg(row));
         model->songMetadataAnalyzed(tagged, 0);
       }},
      {"moved",
       [&](MediaItem* item, int row) {
         const QString location = item->song()->location();
         ASSERT_TRUE(model->replaceSongLocation(location, location + QStringLiteral(".moved%1").arg(row)));
       }},
  };
  for (const int row : {0, 4321}) {
    for (const auto& test : changes) {
      setText("/Engine/Browser/SearchTerm", "HAY");
      ASSERT_TRUE(TestSupport::waitUntil([&] { return model->filterActive() && model->rowCount() > 4000; }));
      ASSERT_TRUE(TestSupport::waitUntil([&] { return shownLocations().size() == model->rowCount(); }));
      MediaItem* item = model->itemAt(row);
      test.change(item, row);
      const QString changed = item->song()->location();
      const QString word = QStringLiteral("%1%2").arg(test.word).arg(row);
      setText("/Engine/Browser/SearchTerm", word.toUtf8().constData());
      EXPECT_TRUE(TestSupport::waitUntil([&] { return shownLocations() == QStringList{changed}; }))
          << word.toStdString();
    }
  }
}

TEST_F(SongListTest, TagsReadWhileTheListIsSearchedReachItsRows) {
  // Rows whose files are real (untagged WAVs: reading gives each the file name as its artist and
  // an empty title), their tags read by a real job thread while a wildcard search, which reads the
  // rows' songs themselves, is applied again and again on the pool. The job thread must not write
  // into the rows' songs while the filter jobs read them, nor the GUI thread change them unguarded
  // (a thread sanitizer run shows either).
  constexpr int kSongs = 300;
  QStringList paths;
  databaseFolder(QStringLiteral("/Database/Tags"), kSongs, [&](Song& song, int i) {
    paths << dir.filePath(QStringLiteral("tags/%1.wav").arg(i, 6, 10, QLatin1Char('0')));
    song.setSource(QStringLiteral("/FileSystem/"), paths.last());
  });
  // Files changed after their songs were stored: their tags are read again.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("tags")));
  for (const QString& path : qAsConst(paths)) {
    ASSERT_TRUE(TagReaderFixtures::wav16(path, 64, 1, [](int, int) { return 0.0f; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
  }
  show(QStringLiteral("/Database/Tags"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_EQ(model->rowCount(), kSongs);
  QVector<SongPtr> songs;
  for (int row = 0; row < kSongs; ++row)
    songs << model->itemAt(row)->song();

  DataSpider spider(link.a.map.get(), {QStringLiteral("*.wav")}, &database);
  QObject::connect(&spider, &DataSpider::arrivedSong, model.get(), &VelkAudioDataTableModel::songMetadataAnalyzed);
  bool finished = false;
  QObject::connect(&spider, &DataSpider::finishedQueue, &view, [&finished] { finished = true; });
  spider.getMetaInfo(songs, true);
  spider.start();
  int round = 0;
  ASSERT_TRUE(TestSupport::waitUntil(
      [&] {
        setText("/Engine/Browser/SearchTerm", ++round % 2 ? "t?tle*" : "*i*");
        return finished;
      },
      60000))
      << "the tags were not read";
  setText("/Engine/Browser/SearchTerm", "0000??");
  // The artists are the file names now, and the titles are gone.
  EXPECT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 100 && shownLocations().size() == 100; }));
  setText("/Engine/Browser/SearchTerm", "t?tle*");
  EXPECT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 0; }));
  for (const SongPtr& song : songs) {
    EXPECT_EQ(song->metainfoState(), Song::ReadFromSource) << song->path().toStdString();
    EXPECT_EQ(song->artist(), QFileInfo(song->path()).completeBaseName());
  }
}

TEST_F(SongListTest, ClearingTheSearchDuringAReadLetsLaterBatchesLoad) {
  databaseFolder(QStringLiteral("/Database/Hay"), 20000, [](Song& song, int i) {
    song.setGenre(i % 5000 == 7 ? QStringLiteral("needle") : QStringLiteral("hay"));
  });
  setText("/Engine/Browser/SearchTerm", "needle");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->filterActive(); }));
  show(QStringLiteral("/Database/Hay"));
  toggleResetSearch();
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->filterActive(); }));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 20000 && model->itemAt(19999); }));
}

TEST_F(SongListTest, ColumnsOutOfRangeAreRefused) {
  WarningCapture capture;
  model->checkColumnForSearching(-1, true);
  model->checkColumnForSearching(16, true);
  const QStringList warnings = capture.warnings();
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[0].contains(" Action index is out of bound")) << warnings[0].toStdString();
}

TEST_F(SongListTest, ColumnChangesDuringAFilterJob) {
  // For the thread sanitizer: the filter job reads its own copy of the searched fields.
  databaseFolder(QStringLiteral("/Database/Columns"), 3000);
  show(QStringLiteral("/Database/Columns"));
  ASSERT_TRUE(waitUntilRead());
  setText("/Engine/Browser/SearchTerm", "Title");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->filterActive(); }));
  for (int round = 0; round < 200; ++round) {
    model->checkColumnForSearching(round % 16, round % 3 != 0);
    model->applyFilters();
    QCoreApplication::processEvents();
  }
  for (int column = 0; column < 16; ++column)
    model->checkColumnForSearching(column, true);
  model->setSearchColumnMarks({});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 3000; }, 30000));
}

}  // namespace
