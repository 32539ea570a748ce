// A playlist's song list worked with the keys on the real program: the playlist imported through
// the browser's menu and chosen in the tree by the keys, Down then Enter load the song under the
// cursor on the deck last pressed, and Ctrl+A then Delete take every song out of the playlist; the
// program's database keeps the emptied playlist, and the songs' files stay.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "InProcessMainWindow.h"

// Last: it brings Xlib, whose macros would clash with names in the headers above.
#include "SkinRun.h"

namespace {

using namespace SkinRunSupport;

// Titles of lengths far apart, so that a row's ink tells which song it shows; the playlist lists
// them in this order, which is neither their order by title nor by length.
const QStringList kTitles{"Middle Length Title", "Ox", "A Much Longer Title Than Any Other Here"};

class PlaylistKeysTest : public SkinRunTest {
protected:
  QString home() const { return QString::fromStdString(scratchFolder()) + "/home"; }
  QString song(int i) const { return home() + "/Music/" + kTitles.at(i) + ".mp3"; }
  bool mp3(int i) {
    const QString wav = track("source.wav");
    if (!QFileInfo::exists(wav) &&
        !TrackFixtures::writeWav(wav, TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker, 30))
      return false;
    QProcess lame;
    lame.start("lame", {"--quiet", "-b", "192", "--tt", kTitles.at(i), wav, song(i)});
    return lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
  }
  void key(const XvfbServer& screen, const QString& name) const { screen.xdotool({"key", "--delay", "50", name}); }
  /// The ink of a row of the list: how many of its pixels differ from its background.
  long ink(const XvfbServer& screen, const QRect& row) const {
    const QImage picture = screen.image(_main).copy(row.adjusted(0, 2, 0, -2));
    if (picture.isNull())
      return 0;
    const QRgb background = picture.pixel(0, 0);
    return std::lround(pixelsWhere(picture, [&](QRgb pixel) { return differ(pixel, background); }).share *
                       picture.width() * picture.height());
  }
  QString deckTrack(int deck) const {
    const QByteArray saved =
        savedState(stateFolder() + "VelkEngineState.xml", QString("/Engine/Deck%1/Deck/TrackName").arg(deck));
    return StringTranslator::stringOf(State(StateType::String, saved.constData(), saved.size()));
  }
  /// The songs the program's database keeps in the playlist named "Set"; null when it has none.
  QStringList storedPlaylist() const {
    QStringList databases;
    for (QDirIterator files(QString::fromStdString(scratchFolder()), {"Velk.db"}, QDir::Files,
                            QDirIterator::Subdirectories);
         files.hasNext();)
      databases << files.next();
    databases.removeAll(QString::fromStdString(scratchFolder()) + "/layout/Velk.db");
    if (databases.size() != 1)
      return QStringList{"databases: " + databases.join(' ')};
    QStringList songs;
    {
      QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "stored playlist");
      database.setDatabaseName(databases.first());
      if (!database.open())
        return QStringList{"not opened: " + databases.first()};
      QSqlQuery query(database);
      query.exec(
          "select Folders.path, Songs.path from Folders left join Relations on Relations.idFolder = "
          "Folders.idFolder left join Songs on Songs.idSong = Relations.idSong where Folders.path = "
          "'/PlayLists/Set'");
      bool found = false;
      while (query.next()) {
        found = true;
        if (!query.value(1).isNull())
          songs << query.value(1).toString();
      }
      if (!found)
        songs = QStringList{"no playlist /PlayLists/Set"};
    }
    QSqlDatabase::removeDatabase("stored playlist");
    return songs;
  }
};

TEST_F(PlaylistKeysTest, DownAndEnterLoadTheSongUnderTheCursorAndCtrlADeleteEmptyThePlaylist) {
  ASSERT_TRUE(QDir().mkpath(home() + "/Music"));
  for (int i = 0; i < kTitles.size(); ++i)
    ASSERT_TRUE(mp3(i)) << kTitles.at(i).toStdString();
  const QString playlist = home() + "/Set.m3u";
  {
    QFile list(playlist);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (int i = 0; i < kTitles.size(); ++i)
      list.write((song(i) + "\n").toUtf8());
  }
  // Where the program shows the tree's roots and the list's rows.
  QPoint musicRow, playlistsRow;
  QVector<QRect> rows;
  {
    const QString layoutDatabase = QString::fromStdString(scratchFolder()) + "/layout";
    ASSERT_TRUE(QDir().mkpath(layoutDatabase));
    InProcessMainWindow window(home() + "/Music", layoutDatabase);
    const QString problem = window.openBrowser();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    musicRow = window.rootRow("/Music/");
    playlistsRow = window.rootRow("/PlayLists/");
    ASSERT_TRUE(window.listMusic(kTitles.size()).isEmpty());
    for (int row = 0; row < kTitles.size(); ++row)
      rows << window.songRowAcross(row);
  }
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());

  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("Device monitor"); }, 60000));

  const auto listed = [&] {
    return std::all_of(rows.begin(), rows.end(), [&](const QRect& row) { return ink(screen, row) > 0; });
  };
  click(screen, musicRow);
  ASSERT_TRUE(ShellTest::waitUntil(listed, 30000)) << "the browser lists the Music folder";

  // The playlist imported from the browser's menu, then chosen in the tree: Left and Right fold
  // the playlists open from wherever they were.
  moveTo(screen, playlistsRow);
  screen.xdotool({"click", "3"});
  QTest::qWait(500);
  key(screen, "Down");
  key(screen, "Down");
  key(screen, "Return");
  Window dialog = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (dialog = screen.window("Open playlist")) != 0; }, 20000))
      << (keep(screen.image(_main), "PlaylistMenu.png"), "the playlist dialog shows");
  screen.xdotool({"windowfocus", "--sync", QString::number(dialog)});
  screen.xdotool({"type", "--delay", "20", playlist});
  key(screen, "Return");
  ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window("Open playlist") == 0; }, 20000));
  click(screen, playlistsRow);
  key(screen, "Left");
  key(screen, "Right");
  park(screen);
  // Down steps through the playlists (the session's one is empty) until the list shows the set.
  bool found = false;
  for (int step = 0; step < 2 && !found; ++step) {
    key(screen, "Down");
    found = ShellTest::waitUntil(listed, 10000);
  }
  ASSERT_TRUE(found) << "the playlist's songs are listed" << (keep(screen.image(_main), "PlaylistMissing.png"), "");

  // Which song each row shows, as the program orders them: the longer the title, the more ink.
  QTest::qWait(1000);
  std::vector<std::pair<long, int>> byInk;
  for (int row = 0; row < rows.size(); ++row)
    byInk.push_back({ink(screen, rows.at(row)), row});
  std::sort(byInk.begin(), byInk.end());
  QVector<int> songInRow(rows.size());
  std::vector<int> byLength{0, 1, 2};
  std::sort(byLength.begin(), byLength.end(), [](int a, int b) { return kTitles.at(a).size() < kTitles.at(b).size(); });
  for (int rank = 0; rank < int(byInk.size()); ++rank)
    songInRow[byInk[size_t(rank)].second] = byLength[size_t(rank)];
  for (int row = 0; row < rows.size(); ++row)
    std::printf("row %d: \"%s\"\n", row, qPrintable(kTitles.at(songInRow.at(row))));

  // Deck A pressed last; the first row clicked, Down and Enter load the second row's song there.
  const QRect remainingA = skin.area("DeckA.Remaining");
  const QImage idleA = screen.image(_main).copy(remainingA);
  click(screen, skin.at("DeckA.Title"));
  click(screen, rows.at(0).center());
  key(screen, "Down");
  key(screen, "Return");
  park(screen);
  EXPECT_TRUE(changes(screen, remainingA, idleA)) << "deck A shows its track's time";

  // Ctrl+A and Delete: the list empties.
  click(screen, rows.at(1).center());
  key(screen, "ctrl+a");
  key(screen, "Delete");
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] { return std::none_of(rows.begin(), rows.end(), [&](const QRect& row) { return ink(screen, row) > 0; }); },
      30000))
      << "Delete takes every selected song out of the list" << (keep(screen.image(_main), "PlaylistDeleted.png"), "");

  // What the program keeps: deck A's song, the playlist without songs, every song's file.
  ASSERT_NO_FATAL_FAILURE(quitProgram(screen));
  EXPECT_EQ(deckTrack(1), song(songInRow.at(1))) << "the song of the row under the cursor";
  EXPECT_EQ(storedPlaylist(), QStringList()) << "the playlist is kept empty";
  for (int i = 0; i < kTitles.size(); ++i)
    EXPECT_TRUE(QFileInfo::exists(song(i))) << kTitles.at(i).toStdString();
}

}  // namespace
