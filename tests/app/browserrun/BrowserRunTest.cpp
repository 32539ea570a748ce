// The real program as a new user meets its music browser: `Velk` on a screen of its own (Xvfb at
// 1440×900) with the test's JACK server as the sound card, its panel showing the Default skin, and
// a HOME whose Music folder holds two generated MP3s. Three clicks load the second song onto
// deck A: the Music root in the browser's tree, the song in its list, and deck A's LOAD. The deck
// shows the track's time, the engine keeps the file as deck A's track, and the song database in
// the user data folder holds both songs and is sound after the window closes.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "InProcessMainWindow.h"
#include "ProgramRun.h"
#include "TrackFixtures.h"
#include "common/state/translators/StringTranslator.h"

// Last: Xlib's macros would clash with names in the headers above.
#include "support/XvfbServer.h"

namespace {

const char* const kMainTitle = "Velk";

/// Where the main window puts the browser's rows and deck A's LOAD: the same main window, skin,
/// scheme and Music folder in this process, without an engine. Made and gone before the program
/// starts, as it shares the program's settings.
struct BrowserLayout {
  QPoint musicRow;
  QPoint secondSong;
  QString secondSongFile;
  QPoint loadDeckA;
  QRect remainingDeckA;
  /// What went wrong, when something did.
  QString problem;
};

BrowserLayout layOut(const QString& musicFolder, const QString& databaseFolder) {
  BrowserLayout layout;
  InProcessMainWindow window(musicFolder, databaseFolder);
  if (!(layout.problem = window.openBrowser()).isEmpty())
    return layout;
  layout.musicRow = window.rootRow("/Music/");
  if ((layout.problem = window.listMusic(2)).isEmpty()) {
    layout.secondSong = window.songCentre(1);
    layout.secondSongFile = window.songPath(1);
  }
  QQuickItem* load = window.item("DeckA.Load");
  QQuickItem* remaining = window.item("DeckA.Remaining");
  if (load && remaining) {
    layout.loadDeckA = window.centre(load);
    layout.remainingDeckA = window.area(remaining);
  }
  return layout;
}

/// The songs' paths of a song database, and whether SQLite finds it sound; empty when it cannot
/// be opened.
std::pair<QStringList, bool> databaseContents(const QString& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {};
  }
  QStringList paths;
  bool sound = false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT path FROM Songs ORDER BY path", -1, &statement, nullptr) == SQLITE_OK)
    while (sqlite3_step(statement) == SQLITE_ROW)
      paths << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    sound = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) == "ok";
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return {paths, sound};
}

class BrowserRunTest : public ProgramRun {
protected:
  QString home() const { return QString::fromStdString(scratchFolder()) + "/home"; }
  QString userFolder() const { return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk"; }
  /// An MP3 made from a generated WAV with lame.
  bool mp3(const QString& name, double bpm, double markerHz) {
    const QString wav = track("source.wav");
    if (!TrackFixtures::writeWav(wav, bpm, markerHz))
      return false;
    QProcess lame;
    lame.start("lame", {"--quiet", "-b", "192", wav, home() + "/Music/" + name});
    return lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
  }
  void click(const XvfbServer& screen, Window main, QPoint inWindow) const {
    const QPoint at = screen.geometry(main).topLeft() + inWindow;
    screen.xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    screen.xdotool({"click", "1"});
  }
};

TEST_F(BrowserRunTest, ANewUserLoadsTheSecondSongOfTheMusicFolderOntoDeckAWithThreeClicks) {
  ASSERT_TRUE(QDir().mkpath(home() + "/Music"));
  ASSERT_TRUE(mp3("First Song.mp3", TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  ASSERT_TRUE(mp3("Second Song.mp3", TrackFixtures::kDeck2Bpm, TrackFixtures::kDeck2Marker));
  const QString layoutDatabase = QString::fromStdString(scratchFolder()) + "/layout";
  ASSERT_TRUE(QDir().mkpath(layoutDatabase));
  const BrowserLayout layout = layOut(home() + "/Music", layoutDatabase);
  ASSERT_FALSE(layout.secondSongFile.isEmpty())
      << "the browser laid out in this process lists the two songs: " << layout.problem.toStdString();
  EXPECT_EQ(layout.secondSongFile, home() + "/Music/Second Song.mp3");

  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOnScreen(screen.display()));
  Window main = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (main = screen.window(kMainTitle)) != 0; }, 90000))
      << logText("PanelLog.log").right(4000).toStdString();
  ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window("Welcome") == 0; }, 60000));
  // The browser's rows are drawn once it is ready.
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("Device monitor"); }, 60000));
  const QImage idleTime = screen.image(main).copy(layout.remainingDeckA);

  click(screen, main, layout.musicRow);
  // The song list reads the folder, whose songs the song database takes in as they are listed.
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return databaseContents(userFolder() + "/Velk.db").first.size() == 2; }, 30000))
      << "the Music folder's songs are listed";
  click(screen, main, layout.secondSong);
  QTest::qWait(500);
  click(screen, main, layout.loadDeckA);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return screen.image(main).copy(layout.remainingDeckA) != idleTime; }, 60000))
      << "deck A shows the track's time\n"
      << (screen.image(main).save(QDir::current().filePath("BrowserRunFailed.png")), "")
      << logText("PanelLog.log").right(3000).toStdString();
  screen.image(main).save(QDir::current().filePath("BrowserRunLoaded.png"));

  // The close button asks first; yes ends the program.
  const QRect window = screen.geometry(main);
  click(screen, main, QPoint(window.width() - 4 - 20, 4 + 16));
  Window box = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (box = screen.window("Warning")) != 0; }, 20000));
  screen.xdotool({"windowfocus", "--sync", QString::number(box)});
  screen.xdotool({"key", "--clearmodifiers", "y"});
  ASSERT_TRUE(_host->waitForFinished(60000)) << "the program ends after the answer";
  EXPECT_EQ(_host->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(_host->exitCode(), 0);
  const QString panelLog = logText("PanelLog.log");
  EXPECT_TRUE(panelLog.contains("every window closes and the panel quits")) << panelLog.right(4000).toStdString();
  for (const QString& log : {panelLog, logText("VelkEngine.log")})
    EXPECT_FALSE(log.contains("] Fatal: ")) << log.right(4000).toStdString();

  const QByteArray saved = savedState(stateFolder() + "VelkEngineState.xml", "/Engine/Deck1/Deck/TrackName");
  EXPECT_EQ(StringTranslator::stringOf(State(StateType::String, saved.constData(), saved.size())),
            home() + "/Music/Second Song.mp3");
  const auto [songs, sound] = databaseContents(userFolder() + "/Velk.db");
  EXPECT_EQ(songs, QStringList({home() + "/Music/First Song.mp3", home() + "/Music/Second Song.mp3"}));
  EXPECT_TRUE(sound) << "PRAGMA integrity_check";
}

}  // namespace
