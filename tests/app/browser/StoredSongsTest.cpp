// Stored songs kept current by the controller: an edit in the song list reaching the store's row
// and the song's analysis file, and a file the missing-file search found at a new place moving the
// list's row and having its tags read there.

#include "BrowserControllerFixture.h"

#include "app/library/FSDataProvider.h"
#include "app/library/SongDatabaseFixture.h"
#include "app/library/TagReader.h"

namespace {

class StoredSongsTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    addLocations();
  }
  QString storedTitle(const SongPtr& song) {
    ProbeEngine engine(controller->database());
    return engine.column("select title from Songs where path = ?", {song->path()}).value(0, "<no row>");
  }
  /// The title held by the song's analysis file; "<none>" without one.
  static QString vkdTitle(const SongPtr& song) {
    TagReader reader(nullptr, {"*.wav"});
    return reader.readVkdMetainfo(song->path()) ? reader.metainfo(1) : QString("<none>");
  }
  /// Stores the songs, titled "Old", in the crate "/Crates/Rock" of the user folder's Velk.db.
  void storeCrate(const QVector<SongPtr>& songs) {
    DatabaseController stored;
    ASSERT_TRUE(stored.openAt(userFolder()));
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &stored);
    crates.cd(crates.addFolder("/Crates/Rock"));
    for (const SongPtr& song : songs)
      song->setTitle("Old");
    crates.addSongs(songs);
    crates.updateSongs(songs);
  }
  /// Shows the crate in the song list, its tags read.
  void showCrate(int rows) {
    const int& read = countReports(controller->metadataSpider(), &DataSpider::finishedQueue);
    go(row("/Crates/Rock"));
    ASSERT_TRUE(settle([&] { return controller->tableModel()->rowCount() == rows && read > 0; }));
  }
};

TEST_F(StoredSongsTest, AnEditReachesTheStoreOnlyForStoredRootsAndTheAnalysisFileAlways) {
  const struct {
    const char* root;  // whose provider the item has; "" for none
    QString rowTitle;  // the Songs row afterwards
    QString vkd;       // the analysis file's title afterwards
  } cases[] = {
      {"/Crates/", "New", "New"},
      {"/FileSystem/", "Old", "New"},
      {"", "Old", "<none>"},
  };
  QVector<SongPtr> songs;
  for (int n = 0; n < 3; ++n)
    songs << wav(QString("edit%1.wav").arg(n));
  storeCrate(songs);
  makeController();
  for (int n = 0; n < 3; ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.root);
    const SongPtr& song = songs[n];
    MediaItem item(FolderPtr(), song, QString(c.root).isEmpty() ? nullptr : controller->providerForPath(c.root),
                   nullptr);
    song->setTitle("New");
    controller->mediaItemEdited(&item);
    EXPECT_EQ(storedTitle(song), c.rowTitle);
    EXPECT_EQ(vkdTitle(song), c.vkd);
  }
}

TEST_F(StoredSongsTest, ATitleEditedInTheListOfACrateReachesItsRowAndAnalysisFile) {
  const SongPtr song = wav("listed.wav");
  storeCrate({song});
  makeController();
  showCrate(1);
  VelkAudioDataTableModel* list = controller->tableModel();
  ASSERT_TRUE(list->setData(list->index(0, 1), "Edited", Qt::EditRole));
  EXPECT_EQ(storedTitle(song), "Edited");
  EXPECT_EQ(vkdTitle(song), "Edited");
}

TEST_F(StoredSongsTest, AFileFoundElsewhereMovesTheRowAndIsReadThere) {
  const SongPtr old = wav("before/moved.wav");
  storeCrate({old});
  makeController();
  showCrate(1);
  const QString moved = wav("after/moved.wav")->path();
  const QVector<QPair<SongPtr, int>>& arrived = songReports(controller->metadataSpider(), &DataSpider::arrivedSong);

  controller->replaceSong("/FileSystem/", old->path(), moved);

  EXPECT_EQ(controller->tableModel()->itemAt(0)->song()->location(), "/FileSystem/" + moved);
  ASSERT_TRUE(settle([&] { return arrived.size() == 1; }));
  EXPECT_EQ(arrived[0].first->location(), "/FileSystem/" + moved);
  EXPECT_EQ(arrived[0].second, 0);
}

}  // namespace
