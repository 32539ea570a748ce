// The browser controller following the engine: tracks the decks load shown as played, a track
// put into the day's session playlist on its deck's first Play after loading, the cancel
// properties stopping the analysis and the adding, and the song list's current song written as the
// track preview's path.

#include "BrowserEditingFixture.h"

#include "app/library/TagReaderFixtures.h"

namespace {

// Drives the decks through engine properties instead of a real player: a track name written as
// text stands for a load, and the Play state for the button. The tests then look at what the
// controller made of those changes in its playlists, lists and spiders.
class BrowserDeckReactionsTest : public BrowserEditingTest {
protected:
  QString session() {
    return static_cast<PlayListProvider*>(controller->providerForPath("/PlayLists/"))->sessionPlaylist()->path();
  }
  void load(int deck, const QString& path) { setText(deckPath(deck, "TrackName").constData(), path); }
  void play(int deck, bool on) { setState(deckPath(deck, "Play").constData(), on); }
  QString previewPath() { return textOf(link.b->getProperty("/Engine/Master/TrackPreviewPath")); }
};

// The steps build on one another and must stay in this order. A step with a path only loads; one
// with an empty path only sets Play. So a second Play of a leaves the playlist at {a}, while the
// first Play after loading b makes it {a, b}.
TEST_F(BrowserDeckReactionsTest, ATrackGoesIntoTheSessionPlaylistOnItsFirstPlay) {
  const QString a = music + "/a.wav", b = music + "/b.wav";
  const struct {
    const char* step;
    int deck;
    QString load;
    bool play;
    QStringList session;
  } steps[] = {
      {"load a on deck 2", 2, a, false, {}},
      {"play", 2, "", true, {a}},
      {"pause", 2, "", false, {a}},
      {"play again", 2, "", true, {a}},
      {"pause", 2, "", false, {a}},
      {"load b", 2, b, false, {a}},
      {"play b", 2, "", true, {a, b}},
      // A deck without a track adds nothing.
      {"play deck 1", 1, "", true, {a, b}},
  };
  for (const auto& step : steps) {
    if (!step.load.isEmpty())
      load(step.deck, step.load);
    else
      play(step.deck, step.play);
    EXPECT_EQ(songsIn(session()), step.session) << step.step;
  }
}

// Both loads come before any list is shown, so the marks must be set while the rows are read. Song
// b is never loaded and has to stay unmarked among the three files.
TEST_F(BrowserDeckReactionsTest, LoadedTracksShowAsPlayedInListsReadLater) {
  load(1, music + "/c.wav");
  load(3, music + "/a.wav");
  EXPECT_EQ(controller->playedPaths().size(), 2);
  const struct {
    const char* list;
    int rows;
    QStringList played;
  } lists[] = {
      {"files", 3, {"a.wav", "c.wav"}},
      {"/Crates/Rock", 1, {"a.wav"}},
      {"/Database/F", 1, {"a.wav"}},
  };
  // "files" is a marker for the music folder on disk, not a path; the other entries name stored
  // folders.
  for (const auto& list : lists) {
    if (QString(list.list) == "files")
      showFiles(music, list.rows);
    else
      showStored(list.list, "", list.rows);
    QStringList played;
    for (int row = 0; row < list.rows; ++row) {
      const MediaItem* item = controller->tableModel()->itemAt(row);
      if (item->played())
        played << QFileInfo(item->song()->path()).fileName();
    }
    // Sorted because the check is about which songs are marked, not about the order of the rows.
    played.sort();
    EXPECT_EQ(played, list.played) << list.list;
  }
}

TEST_F(BrowserDeckReactionsTest, EveryChangeOfACancelPropertyStops) {
  for (bool on : {true, false}) {
    // Starting an analysis withdraws the previous stop request. Without it the second pass, which
    // sets the property back to false, would find the request left by the first and prove nothing.
    controller->analyzeSelection(false, false);
    ASSERT_FALSE(controller->stopAnalysisRequested());
    setState("/Engine/Browser/BrowserAnalyzeCancel", on);
    EXPECT_TRUE(controller->stopAnalysisRequested()) << on;
  }

  const QString big = dir.filePath("big");
  for (const char* sub : {"one", "two"}) {
    ASSERT_TRUE(QDir().mkpath(big + "/" + sub));
    for (int i = 0; i < 1000; ++i)
      ASSERT_TRUE(TagReaderFixtures::writeBytes(big + QString("/%1/%2.mp3").arg(sub).arg(i), "ID3"));
  }
  DataSpider* addition = controller->additionSpider();
  // A reference to a running count, so the wait below sees it change.
  const int& finished = countReports(addition, &DataSpider::finishedQueue);
  auto* database = static_cast<DBDataProvider*>(controller->providerForPath("/Database/"));
  // Two folders are queued so that the cancel has something waiting behind the one in work. Files
  // from "one" may already be stored by then, which is why only "two" is checked.
  addition->addFolder(DataProviderPtr(database->clone()), database->rootFolder(), big + "/one", true);
  addition->addFolder(DataProviderPtr(database->clone()), database->rootFolder(), big + "/two", true);
  ASSERT_TRUE(settle([&] {
    return engineProperty("/Engine/Browser/BrowserAddingProgressVisible")->translatorAs<TwoStateTranslator>()->state();
  }));
  setState("/Engine/Browser/BrowserAddingCancel", true);
  ASSERT_TRUE(settle([&] { return finished > 0; }));
  for (const QString& path : songsIn("/Database/"))
    EXPECT_FALSE(path.contains("/two/")) << path.toStdString();
}

TEST_F(BrowserDeckReactionsTest, TheCurrentSongIsThePreviewsPath) {
  showFiles(music, 3);
  QItemSelectionModel* selection = controller->fileListView()->selectionModel();
  const struct {
    const char* row;
    QString path;
  } steps[] = {
      {"b.wav", music + "/b.wav"},
      {"a.wav", music + "/a.wav"},
      {nullptr, ""},
  };
  for (const auto& step : steps) {
    const QModelIndex index = step.row ? controller->tableModel()->index(listRow(step.row), 0) : QModelIndex();
    // NoUpdate moves the current index and leaves the selection alone, so the path must follow the
    // current song and not the selected ones. The last step passes an invalid index, which has to
    // empty the path.
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    link.pump();
    EXPECT_EQ(previewPath(), step.path) << (step.row ? step.row : "none");
  }
}

}  // namespace
