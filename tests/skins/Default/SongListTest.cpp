// The song list worked as a DJ works it, with real keys and a real pointer on the real program:
// the Music folder's three songs listed, a search typed into the field above the list narrows it
// and Escape shows every song again, Down and Enter in the list load a song on the deck
// last pressed, a song dragged out of the list onto deck C loads there, and the playlist dialog
// opened from the browser's menu takes a typed file name.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "InProcessMainWindow.h"

// Last: it brings Xlib, whose macros would clash with names in the headers above.
#include "SkinRun.h"

namespace {

using namespace SkinRunSupport;

const QStringList kSongs{"Alpha Song.mp3", "Beta Song.mp3", "Gamma Song.mp3"};

/// Where the main window shows the browser's rows and the skin's controls, in window coordinates:
/// the same window, skin and Music folder in this process, without an engine. Made and gone before
/// the program starts, as it shares the program's settings.
struct ListLayout {
  QPoint musicRow;
  QPoint playlistsRow;
  /// Each song's row, in the order of kSongs, and the rectangle of each row of the list.
  QVector<QPoint> songs;
  QVector<QRect> rows;
  QPoint search;
  QString problem;
};

ListLayout layOut(const QString& musicFolder, const QString& databaseFolder) {
  ListLayout layout;
  InProcessMainWindow window(musicFolder, databaseFolder);
  if (!(layout.problem = window.openBrowser()).isEmpty())
    return layout;
  layout.musicRow = window.rootRow("/Music/");
  layout.playlistsRow = window.rootRow("/PlayLists/");
  if (!(layout.problem = window.listMusic(kSongs.size())).isEmpty())
    return layout;
  layout.songs.resize(kSongs.size());
  for (int row = 0; row < kSongs.size(); ++row) {
    layout.rows << window.songRowAcross(row);
    const int song = kSongs.indexOf(QFileInfo(window.songPath(row)).fileName());
    if (song >= 0)
      layout.songs[song] = window.songCentre(row);
  }
  if (QQuickItem* field = window.item("Browser.Search"))
    layout.search = window.centre(field);
  else
    layout.problem = "no search field";
  return layout;
}

class SongListTest : public SkinRunTest {
protected:
  QString home() const { return QString::fromStdString(scratchFolder()) + "/home"; }
  bool mp3(const QString& name) {
    const QString wav = track("source.wav");
    if (!TrackFixtures::writeWav(wav, TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker))
      return false;
    QProcess lame;
    lame.start("lame", {"--quiet", "-b", "192", wav, home() + "/Music/" + name});
    return lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
  }
  void key(const XvfbServer& screen, const QString& name) const { screen.xdotool({"key", "--delay", "50", name}); }
  /// Whether a row of the list shows a song: ink on its background.
  bool shows(const XvfbServer& screen, const QRect& row) const { return !inkIn(screen, row).isEmpty(); }
  QString deckTrack(int deck) const {
    const QByteArray saved =
        savedState(stateFolder() + "VelkEngineState.xml", QString("/Engine/Deck%1/Deck/TrackName").arg(deck));
    return StringTranslator::stringOf(State(StateType::String, saved.constData(), saved.size()));
  }
};

TEST_F(SongListTest, TheDjSearchesStepsLoadsAndDragsSongsWithKeysAndPointer) {
  ASSERT_TRUE(QDir().mkpath(home() + "/Music"));
  for (const QString& song : kSongs)
    ASSERT_TRUE(mp3(song)) << song.toStdString();
  const QString playlist = home() + "/Set.m3u";
  {
    QFile list(playlist);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write((home() + "/Music/" + kSongs.at(0) + "\n").toUtf8());
  }
  const QString layoutDatabase = QString::fromStdString(scratchFolder()) + "/layout";
  ASSERT_TRUE(QDir().mkpath(layoutDatabase));
  const ListLayout layout = layOut(home() + "/Music", layoutDatabase);
  ASSERT_TRUE(layout.problem.isEmpty()) << layout.problem.toStdString();
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());

  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("Device monitor"); }, 60000));
  click(screen, layout.musicRow);
  ASSERT_TRUE(
      ShellTest::waitUntil([&] { return shows(screen, layout.rows.at(0)) && shows(screen, layout.rows.at(2)); }, 30000))
      << "the Music folder's songs are listed" << (keep(screen.image(_main), "SongListMissing.png"), "");

  // Typed into the search field, "gam" leaves one row; Escape brings back all three.
  click(screen, layout.search);
  screen.xdotool({"type", "--delay", "50", "gam"});
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] {
        return shows(screen, layout.rows.at(0)) && !shows(screen, layout.rows.at(1)) &&
               !shows(screen, layout.rows.at(2));
      },
      30000))
      << "the search narrows the list" << (keep(screen.image(_main), "SongListSearch.png"), "");
  key(screen, "Escape");
  EXPECT_TRUE(ShellTest::waitUntil([&] { return shows(screen, layout.rows.at(2)); }, 30000))
      << "Escape shows every song again" << (keep(screen.image(_main), "SongListEscape.png"), "");

  // Deck B pressed last: Down and Enter in the list load a song there (the list's order is the
  // program's own, which the layout made here need not share).
  const QRect remainingB = skin.area("DeckB.Remaining");
  const QImage idleB = screen.image(_main).copy(remainingB);
  click(screen, skin.at("DeckB.Title"));
  click(screen, layout.songs.at(0));
  key(screen, "Down");
  key(screen, "Return");
  EXPECT_TRUE(changes(screen, remainingB, idleB)) << "deck B shows its track's time";

  // Gamma dragged out of the list onto deck C, the pointer pressed, moved and let go over the
  // deck's buttons: the whole deck takes it, not its title alone.
  const QRect remainingC = skin.area("DeckC.Remaining");
  const QImage idleC = screen.image(_main).copy(remainingC);
  drag(screen, layout.songs.at(2), skin.at("DeckC.Play"), 12);
  EXPECT_TRUE(changes(screen, remainingC, idleC))
      << "deck C shows its track's time" << (keep(screen.image(_main), "SongListDrag.png"), "");

  // The playlist dialog of the browser's menu takes the file name typed into it, the first Enter
  // opens it, and the browser makes a playlist of it.
  moveTo(screen, layout.playlistsRow);
  screen.xdotool({"click", "3"});
  QTest::qWait(500);
  key(screen, "Down");
  key(screen, "Down");
  key(screen, "Return");
  Window dialog = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (dialog = screen.window("Open playlist")) != 0; }, 20000))
      << "the playlist dialog shows";
  screen.xdotool({"windowfocus", "--sync", QString::number(dialog)});
  screen.xdotool({"type", "--delay", "20", playlist});
  key(screen, "Return");
  EXPECT_TRUE(ShellTest::waitUntil([&] { return screen.window("Open playlist") == 0; }, 20000))
      << "the typed name opens the playlist" << (keep(screen.image(dialog), "SongListPlaylistDialog.png"), "");

  // The engine keeps what the keys and the drag loaded.
  ASSERT_NO_FATAL_FAILURE(quitProgram(screen));
  EXPECT_TRUE(deckTrack(2).startsWith(home() + "/Music/")) << deckTrack(2).toStdString();
  EXPECT_EQ(deckTrack(3), home() + "/Music/" + kSongs.at(2));
  QStringList made;
  for (QDirIterator files(home(), {"Set.M3U"}, QDir::Files, QDirIterator::Subdirectories); files.hasNext();)
    made << files.next();
  ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
  QFile stored(made.first());
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_TRUE(stored.readAll().contains(kSongs.at(0).toUtf8())) << "the playlist holds the file's song";
}

}  // namespace
