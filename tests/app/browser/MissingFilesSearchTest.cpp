// The missing-file search: one question for the songs that wait, each answer by key and by click,
// the automatic search's walk and questions, the manual search's dialog, the database following the
// found file, and a failure that changes nothing.

#include "MissingFilesFixture.h"

#include <QThreadPool>
#include <chrono>
#include <thread>

#include "app/browser/SongAutosearch.h"

#include "fakes/AnsweringDialogs.h"
#include "support/MountInfoLines.h"
#include "support/RunQueueWait.h"
#include "support/Watchdog.h"

namespace {

using TestSupport::holds;

/// Makes skin the boxes' skin, with a box that answers as soon as it is made: "Autoscan" to the
/// question, "Yes" (or "Close") to every other box.
void answerEveryBoxAtOnce(const QTemporaryDir& skin, FakePanelServices& services) {
  QFile box(QDir(skin.path()).filePath("MessageBox.qml"));
  ASSERT_TRUE(box.open(QIODevice::WriteOnly));
  box.write(
      "import QtQuick 2.0\n"
      "Rectangle { width: 200; height: 60\n"
      "  Component.onCompleted: { Dialog.adjustSize(width, height);\n"
      "    Qt.callLater(function() { Dialog.done(Title === 'Files not found' ? 0 : 1) }) } }\n");
  box.close();
  services.skin = skin.path();
}

TEST_F(MissingFilesTest, OneQuestionCollectsTheSongsAndAnAnswerDecidesThemForGood) {
  const QVector<SongPtr> songs = {missing("a.mp3"), missing("b.mp3"), missing("c.mp3")};
  search->checkSongs(songs);
  DeclarativeMessageBox* question = waitForBox("Files not found");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(message(question),
            "Cannot find one or more of the files used in this playlist. What would you like to do?");
  EXPECT_EQ(buttonTexts(question), QStringList({"Ignore", "Autoscan", "Manual"}));
  const QList<MessageBoxButton>& buttons = question->buttons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(buttons[0].keys, QList<QKeySequence>({QKeySequence("I"), QKeySequence("ESC")}));
  EXPECT_EQ(buttons[1].keys, QList<QKeySequence>({QKeySequence("A")}));
  EXPECT_EQ(buttons[2].keys, QList<QKeySequence>({QKeySequence("M"), QKeySequence("RETURN"), QKeySequence("ENTER")}));
  EXPECT_EQ(buttons[0].role, 1);
  EXPECT_EQ(buttons[1].role, 0);
  EXPECT_EQ(buttons[2].role, 2);
  QStringList expected;
  for (const SongPtr& song : songs)
    expected << "Media file doesn't exists:" + song->location();
  EXPECT_EQ(logged("Media file doesn't exists:"), expected);

  // More songs while the question is open join it; one already waiting is not taken twice.
  const SongPtr late = missing("d.mp3");
  search->checkSongs({late, songs[0]});
  search->checkSong(songs[1]);
  EXPECT_TRUE(holds([&] { return boxes("Files not found").size() == 1; }));
  EXPECT_EQ(logged("Media file doesn't exists:"), expected << "Media file doesn't exists:" + late->location());

  press(question, "i");
  log.clear();
  search->checkSongs(songs + QVector<SongPtr>{late});
  EXPECT_TRUE(holds([&] { return boxes("Files not found").isEmpty(); }));
  EXPECT_TRUE(logged("Media file doesn't exists:").isEmpty());
  EXPECT_TRUE(logged("Starting search ").isEmpty());
}

TEST_F(MissingFilesTest, APlaylistOfManyMissingEntriesIsTakenInOnePass) {
  // Each entry twice, as a list that names its files again and again: still one question per file.
  constexpr int kFiles = 200000;
  QVector<SongPtr> songs;
  songs.reserve(2 * kFiles);
  for (int i = 0; i < kFiles; ++i)
    songs << missing(QString("%1.mp3").arg(i));
  songs += songs;
  search->checkSong(missing("first.mp3"));
  DeclarativeMessageBox* question = waitForBox("Files not found");
  ASSERT_NE(question, nullptr);
  // The question is open, so the call only collects; a look-up per song in the waiting list made
  // this minutes of work.
  TestSupport::withinWatchdog(60000, "collecting 400,000 missing entries", [&] { search->checkSongs(songs); });
  EXPECT_EQ(logged("Media file doesn't exists:").size(), kFiles + 1);
  EXPECT_EQ(boxes("Files not found").size(), 1);

  press(question, "i");
  log.clear();
  search->checkSongs(songs.mid(0, 10));
  EXPECT_TRUE(holds([&] { return boxes("Files not found").isEmpty(); })) << "all were decided";
}

TEST_F(MissingFilesTest, EachKeyAndClickGivesItsAnswer) {
  enum Effect { Ignore, Autoscan, Manual };
  struct Case {
    const char* key;  // an X key name, or null for a click
    int button;
    Effect effect;
  };
  const Case cases[] = {{"i", 0, Ignore},      {"Escape", 0, Ignore},   {nullptr, 0, Ignore},
                        {"a", 0, Autoscan},    {nullptr, 1, Autoscan},  {"m", 0, Manual},
                        {"Return", 0, Manual}, {"KP_Enter", 0, Manual}, {nullptr, 2, Manual}};
  AnsweringDialogs dialogs;
  for (const Case& each : cases) {
    const std::string name = each.key ? each.key : "click " + std::to_string(each.button);
    makeSearch();
    log.clear();
    dialogs.asked.clear();
    search->checkSongs({missing("a.mp3"), missing("b.mp3"), missing("c.mp3")});
    DeclarativeMessageBox* question = waitForBox("Files not found");
    ASSERT_NE(question, nullptr) << name;
    if (each.key)
      press(question, each.key);
    else
      click(question, each.button);
    if (each.effect == Autoscan) {
      // Nothing to find below the roots: each search ends with its notice.
      EXPECT_TRUE(settle([&] { return boxes("File not found").size() == 3; })) << name;
      EXPECT_EQ(logged("Starting search ").size(), 3) << name;
      for (DeclarativeMessageBox* notice : boxes("File not found"))
        notice->close();
    } else {
      EXPECT_TRUE(holds([&] { return boxes("File not found").isEmpty(); })) << name;
      EXPECT_TRUE(logged("Starting search ").isEmpty()) << name;
    }
    EXPECT_EQ(dialogs.asked.size(), each.effect == Manual ? 3 : 0) << name;
    EXPECT_TRUE(found.empty()) << name;
    EXPECT_TRUE(settle([&] { return busy() == 0; })) << name;
  }
}

// Candidates: one directly in the home root, one in each of two of its folders and one deeper,
// then the mount's. Each is offered in turn; "No" walks on into the candidate's subfolders first.
TEST_F(MissingFilesTest, TheWalkOffersEachCandidateDepthFirstAndTheChosenOneReplacesTheSong) {
  const SongPtr song = missing("a.mp3");
  storeInPlaylists(song);
  const SongPtr other = missing("other.mp3");
  storeInPlaylists(other);
  file("home/a.mp3");
  file("home/one/a.mp3");
  file("home/one/deep/a.mp3");
  file("home/two/a.mp3");
  file("home/two/A.MP3");  // another name: the file system's case rules hold
  file("home/.hidden/a.mp3");
  const QString chosen = file("mount/music/a.mp3");
  for (const char* system : {"/proc", "/sys", "/dev"})
    ASSERT_TRUE(QFile::link(system, home + system));
  ASSERT_TRUE(QFile::link(home + "/one", home + "/linked"));

  search->checkSong(song);
  press(waitForBox("Files not found"), "a");
  QStringList offered;
  for (int round = 0; round < 5; ++round) {
    DeclarativeMessageBox* box = waitForBox("File found");
    ASSERT_NE(box, nullptr) << round;
    EXPECT_EQ(busy(), 1);
    EXPECT_EQ(boxes("File found").size(), 1);
    const QString text = message(box);
    ASSERT_TRUE(text.startsWith("Found: ")) << text.toStdString();
    const QString candidate = text.mid(7, text.indexOf(". Would") - 7);
    EXPECT_EQ(text, "Found: " + candidate + ". Would you like to use this file for a.mp3?");
    EXPECT_EQ(buttonTexts(box), QStringList({"Yes", "No"}));
    offered << candidate;
    if (candidate == chosen)
      click(box, 0);
    else if (round % 2)
      press(box, "Escape");
    else
      click(box, 1);
  }
  const QStringList oneFirst = {home + "/a.mp3", home + "/one/a.mp3", home + "/one/deep/a.mp3", home + "/two/a.mp3",
                                chosen};
  const QStringList twoFirst = {home + "/a.mp3", home + "/two/a.mp3", home + "/one/a.mp3", home + "/one/deep/a.mp3",
                                chosen};
  EXPECT_TRUE(offered == oneFirst || offered == twoFirst) << offered.join(", ").toStdString();

  ASSERT_TRUE(settle([&] { return !found.empty(); }));
  EXPECT_EQ(found, std::vector<FoundReport>({{"/FileSystem/", song->path(), chosen}}));
  EXPECT_EQ(songsIn("/PlayLists/Mix"), QStringList({chosen, other->path()}));
  EXPECT_EQ(songsIn("/Crates/House"), QStringList({chosen, other->path()}));
  {
    ProbeEngine engine(database);
    // The old song had no entry left and was older than two days.
    EXPECT_EQ(engine.songIdByPath(song->path()), -1);
    EXPECT_NE(engine.songIdByPath(chosen), -1);
  }
  EXPECT_EQ(logged("Missing file "), QStringList({"Missing file " + song->path() + " was found at " + chosen}));
  EXPECT_TRUE(settle([&] { return busy() == 0; }));
  EXPECT_TRUE(holds([&] { return boxes("File not found").isEmpty(); }));

  // The walk: home before the mount, never into a system tree, a link or a hidden folder.
  const QStringList folders = walkedFolders();
  ASSERT_FALSE(folders.isEmpty());
  EXPECT_EQ(folders.first(), home);
  EXPECT_LT(folders.indexOf(home + "/two"), folders.indexOf(mount));
  for (const QString& folder : folders) {
    EXPECT_TRUE(folder.startsWith(home) || folder.startsWith(mount)) << folder.toStdString();
    for (const char* unwanted : {"/proc", "/sys", "/dev", "/linked", "/.hidden"})
      EXPECT_FALSE(folder.contains(unwanted)) << folder.toStdString();
  }
}

TEST_F(MissingFilesTest, TheKeypadEnterAcceptsAndEverySearchCountsAsBusyWhileItLives) {
  QVector<SongPtr> songs;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    songs << missing(name);
    storeInPlaylists(songs.last());
  }
  file("mount/b.mp3");
  search->setSearchRoots({mount});
  search->checkSongs(songs);
  press(waitForBox("Files not found"), "a");
  // a.mp3 and c.mp3 find nothing, b.mp3 waits for its answer.
  DeclarativeMessageBox* box = waitForBox("File found");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(settle([&] { return boxes("File not found").size() == 2; }));
  EXPECT_TRUE(settle([&] { return busy() == 1; }));
  for (DeclarativeMessageBox* notice : boxes("File not found"))
    notice->close();
  press(box, "KP_Enter");
  ASSERT_TRUE(settle([&] { return !found.empty(); }));
  EXPECT_EQ(found, std::vector<FoundReport>({{"/FileSystem/", songs[1]->path(), mount + "/b.mp3"}}));
  EXPECT_TRUE(settle([&] { return busy() == 0; }));
}

TEST_F(MissingFilesTest, ASearchThatFindsNothingEndsWhileItsNoticeIsOpen) {
  const SongPtr song = missing("a.mp3");
  search->checkSong(song);
  press(waitForBox("Files not found"), "a");
  DeclarativeMessageBox* notice = waitForBox("File not found");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(message(notice), "Cannot find a.mp3.");
  EXPECT_EQ(buttonTexts(notice), QStringList({"OK"}));
  EXPECT_EQ(notice->buttons()[0].keys, QList<QKeySequence>({QKeySequence("ENTER")}));
  EXPECT_TRUE(settle([&] { return busy() == 0; }));
  EXPECT_EQ(logged("Missing file not found: "), QStringList({"Missing file not found: " + song->path()}));
  EXPECT_TRUE(notice->isVisible());
  press(notice, "KP_Enter");
  EXPECT_TRUE(found.empty());
}

TEST_F(MissingFilesTest, TheManualSearchOpensTheFileDialogWhereTheFileWas) {
  const SongPtr chosenSong = missing("a.mp3");
  const SongPtr cancelledSong = missing("b.mp3");
  storeInPlaylists(chosenSong);
  const QString picked = file("mount/picked.mp3");
  AnsweringDialogs dialogs;
  for (const SongPtr& song : {chosenSong, cancelledSong}) {
    dialogs.answer = song == chosenSong ? picked : QString();
    search->checkSong(song);
    press(waitForBox("Files not found"), "m");
  }
  EXPECT_EQ(dialogs.asked, QStringList({"Open Media File|" + gone + "|Media (*.mp3 *.wav)",
                                        "Open Media File|" + gone + "|Media (*.mp3 *.wav)"}));
  EXPECT_EQ(found, std::vector<FoundReport>({{"/FileSystem/", chosenSong->path(), picked}}));
  EXPECT_EQ(songsIn("/PlayLists/Mix"), QStringList({picked}));
  EXPECT_EQ(logged("Open file dialog result: "),
            QStringList({"Open file dialog result: " + picked, "Open file dialog result: "}));
  // The cancelled song is decided all the same.
  search->checkSong(cancelledSong);
  EXPECT_TRUE(holds([&] { return boxes("Files not found").isEmpty(); }));
}

TEST_F(MissingFilesTest, AFileThatCannotReplaceTheSongChangesNothing) {
  storeInPlaylists(missing("stored.mp3"));
  const SongPtr unstored = missing("a.mp3");
  const QString candidate = file("home/a.mp3");
  const QStringList before = rows();
  search->checkSong(unstored);
  press(waitForBox("Files not found"), "a");
  click(waitForBox("File found"), 0);
  EXPECT_TRUE(
      settle([&] { return !logged("Missing file search. File found but can't replace ").isEmpty() && busy() == 0; }));
  EXPECT_EQ(
      logged("Missing file search. File found but can't replace "),
      QStringList({"Missing file search. File found but can't replace " + unstored->path() + " with " + candidate}));
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(found.empty());
}

// A box that answers at once: the answer may come before the search waits for it, and must still
// reach it.
TEST_F(MissingFilesTest, AnswersThatComeAtOnceReachEverySearch) {
  QTemporaryDir skin;
  ASSERT_NO_FATAL_FAILURE(answerEveryBoxAtOnce(skin, services));
  QVector<SongPtr> songs;
  for (int i = 0; i < 200; ++i) {
    songs << missing(QString("%1.mp3").arg(i));
    if (i % 2) {
      storeInPlaylists(songs.last());
      file(QString("mount/%1/%2.mp3").arg(i % 7).arg(i));
    }
  }
  search->checkSongs(songs);
  // Two hundred boxes take their time under the sanitizers: the bound only ends a hang.
  EXPECT_TRUE(
      settle([&] { return logged("Missing file not found: ").size() == 100 && found.size() == 100; }, 10 * kLong))
      << logged("Missing file not found: ").size() << " " << found.size();
  EXPECT_TRUE(settle([&] { return busy() == 0; }));
}

// The walk asks and then waits: an answer given in between must still reach it. The walk is held
// right after its question (a direct connection runs on the walk's thread, before the wait) while
// the box answers at once; the answer, given meanwhile or held back until the wait, must find it.
TEST_F(MissingFilesTest, AnAnswerGivenBeforeTheWalkWaitsReachesIt) {
  QTemporaryDir skin;
  ASSERT_NO_FATAL_FAILURE(answerEveryBoxAtOnce(skin, services));
  const QString candidate = file("home/a.mp3");
  auto* walk = new SongAutosearch(&root, missing("a.mp3"), busyProperty, {home});
  QString reported;
  QObject::connect(walk, &SongAutosearch::fileFound, &owner,
                   [&reported](const QString&, const QString&, const QString& path) { reported = path; });
  QObject::connect(
      walk, &SongAutosearch::showFileFoundDialog, walk,
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }, Qt::DirectConnection);
  QThreadPool pool;
  pool.start(walk);
  // A lost answer leaves the walk waiting for good: the bound only ends that hang.
  EXPECT_TRUE(settle([&] { return !reported.isEmpty(); }, 20000)) << "the walk never heard the answer";
  EXPECT_EQ(reported, candidate);
  if (reported.isEmpty())
    walk->cancel();
  pool.waitForDone();
  settle([] { return true; });
}

TEST_F(MissingFilesTest, DestroyingTheSearchEndsTheQuestionItWaitsFor) {
  file("home/a.mp3");
  search->checkSong(missing("a.mp3"));
  press(waitForBox("Files not found"), "a");
  QPointer<DeclarativeMessageBox> box = waitForBox("File found");
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(busy(), 1);
  // Within a second of Velk's own time: the destruction waits for the search's task, so every
  // thread's wait for a processor meanwhile is the machine's share.
  const TestSupport::OwnTime destruction = TestSupport::ownTimeOfProcess([&] { search.reset(); });
  ASSERT_TRUE(destruction.known) << "the kernel keeps no scheduler statistics";
  EXPECT_LT(destruction.ownMs, 1000.0) << destruction.machineMs << " ms more waiting for a processor";
  std::printf("destroying the search took %.1f ms of Velk's own time (%.1f ms more waiting for a processor)\n",
              destruction.ownMs, destruction.machineMs);
  EXPECT_EQ(busy(), 0);
  EXPECT_TRUE(settle([&] { return box.isNull(); }));
  EXPECT_TRUE(found.empty());
}

TEST_F(MissingFilesTest, TheSameSongReportedTwiceIsSearchedOnce) {
  file("home/a.mp3");
  const SongPtr song = missing("a.mp3");
  search->checkSong(song);
  DeclarativeMessageBox* question = waitForBox("Files not found");
  search->checkSong(SongPtr::create(song->providerRoot(), song->path()));
  press(question, "a");
  press(waitForBox("File found"), "Escape");
  EXPECT_TRUE(settle([&] { return busy() == 0; }));
  EXPECT_EQ(logged("Starting search "), QStringList({"Starting search a.mp3"}));
  EXPECT_EQ(boxes("File not found").size(), 1);
  EXPECT_TRUE(boxes("File found").isEmpty());
}

TEST(MissingFilesRoots, HomeFirstThenTheRemovableMountsEachOnce) {
  using TestSupport::mountLine;
  const QByteArray table = mountLine("/") + mountLine("/proc", "proc") + mountLine("/media/u/STICK") +
                           mountLine("/run/media/u/CARD") + mountLine("/mnt/data") + mountLine("/media/u/STICK") +
                           mountLine("/home/u/inside") + mountLine("/mnt/data/nested") + mountLine("/srv/backup");
  struct Case {
    QString home;
    QStringList roots;
  };
  const Case cases[] = {
      {"/home/u", {"/home/u", "/media/u/STICK", "/run/media/u/CARD", "/mnt/data"}},
      {"/home/u/", {"/home/u", "/media/u/STICK", "/run/media/u/CARD", "/mnt/data"}},
      {"/media/u", {"/media/u", "/run/media/u/CARD", "/mnt/data"}},
      {"", {"/media/u/STICK", "/run/media/u/CARD", "/mnt/data"}},
  };
  for (const Case& each : cases)
    EXPECT_EQ(MissingFilesSearch::defaultSearchRoots(each.home, table), each.roots) << each.home.toStdString();
}

}  // namespace
