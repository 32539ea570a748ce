// The "/Crates/" root on a real Velk.db: a song in a crate is in every crate above it; removing
// songs and crates keeps that rule; removing a sub-crate with songs asks, from a pool thread,
// through the watch to the GUI thread, and waits for the answer, a cancel or nothing on the GUI
// thread itself.
#include "app/library/CrateProvider.h"

#include "LibraryRootsFixture.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using TestSupport::holds;
using TestSupport::waitUntil;
using TestSupport::withinWatchdog;

// Drives one provider on the test's thread, which is also the GUI thread, and sends blocking
// removals to pool threads through clones. A clone's question comes back through the shared watch
// and is counted in questions; answer() then posts the reply to the original provider, which
// releases the waiting clone. The helpers leave the crate they touched current, and adding songs
// works on the current crate.
class CrateProviderTest : public LibraryRootsTest {
protected:
  void SetUp() override {
    LibraryRootsTest::SetUp();
    provider = std::make_unique<CrateProvider>(watch, &database);
    // With gui as the context object the lambda runs on gui's thread. A question raised on a pool
    // thread is therefore queued, and counted only once this thread processes events.
    QObject::connect(watch.data(), &CrateStateWatch::removeFolderDialogCalled, &gui, [this] { ++questions; });
  }
  // The provider was given a pointer to the database, so it goes before the base fixture's members
  // do.
  void TearDown() override { provider.reset(); }

  /// Stores the crate at path (its parent first), and enters it.
  FolderPtr crate(const QString& path) {
    const int slash = path.lastIndexOf('/');
    const QString parent = path.left(slash);
    // Recurses up to the root and stores crates on the way back down. For "/Crates/A/B" the parent
    // is "/Crates/A", whose own parent "/Crates" plus a slash is the root. A path must start with
    // "/Crates/" and have no slash at the end, or the recursion misses that stop.
    provider->cd(parent + '/' == "/Crates/" ? provider->rootFolder() : crate(parent));
    const FolderPtr folder = provider->addFolder(path);
    EXPECT_TRUE(folder) << path.toStdString();
    provider->cd(folder);
    return folder;
  }
  void addTo(const QString& path, const QStringList& songs) {
    crate(path);
    provider->addSongs(fileSongs(songs));
  }
  /// removeFolders of the crates at paths on a clone of the provider, on a thread of pool.
  void removeOnPool(QThreadPool& pool, const QStringList& paths, std::atomic<int>& result) {
    QVector<FolderPtr> folders;
    for (const QString& path : paths)
      folders << provider->findFolder(path);
    // The job's lambda has to be copyable, so the clone is held by a shared pointer, which also
    // keeps it alive until the job ends. The result is captured by reference and must outlive the
    // job.
    std::shared_ptr<IDataProvider> clone(provider->clone());
    pool.start([clone, folders, &result] {
      QVector<FolderPtr> removed;
      // Written only after removeFolders has returned, so a result that is still kPending means
      // the removal has not finished.
      result = dynamic_cast<IDataStore&>(*clone).removeFolders(folders, removed) ? 1 : 0;
    });
  }
  /// Answers the question as the browser does: a queued call on the GUI thread's provider.
  void answer(int value) {
    // The slot runs when the event loop gets to it, not inside this call, so a test has to process
    // events before the answer counts.
    QMetaObject::invokeMethod(provider.get(), "onRemoveFolderDialogFinished", Qt::QueuedConnection, Q_ARG(int, value));
  }

  // Clones share this object, so the one connection made in SetUp also hears the questions they
  // raise on pool threads.
  QSharedPointer<CrateStateWatch> watch = QSharedPointer<CrateStateWatch>::create();
  // Made once the database is open.
  std::unique_ptr<CrateProvider> provider;
  // Receives the question on the GUI thread.
  QObject gui;
  // Written and read on the GUI thread only.
  int questions = 0;
};

// Differs from both values a finished removal writes, 0 for refused and 1 for removed.
constexpr int kPending = -1;

TEST_F(CrateProviderTest, TheRootIsStoredNamedAndCurrentAndClonesShareTheWatch) {
  ASSERT_TRUE(provider->rootFolder());
  EXPECT_EQ(provider->rootFolder()->path(), "/Crates/");
  EXPECT_EQ(provider->rootFolder()->name(), "Crates");
  EXPECT_EQ(provider->currentFolder(), provider->rootFolder());
  EXPECT_EQ(provider->stateWatch(), watch.data());
  crate("/Crates/A/B");
  std::unique_ptr<IDataProvider> clone(provider->clone());
  EXPECT_EQ(clone->stateWatch(), watch.data());
  EXPECT_EQ(clone->currentFolder()->path(), "/Crates/A/B");
  // Without a parent the smart pointer is the clone's sole owner.
  EXPECT_EQ(clone->parent(), nullptr);
}

TEST_F(CrateProviderTest, AddingToASubCratePutsTheSongInItAndInEveryCrateAboveButNotInTheRoot) {
  addTo("/Crates/A", {"/music/in-a.mp3"});
  addTo("/Crates/A/B", {"/music/in-b.mp3"});
  addTo("/Crates/A/B/C", {"/music/a.mp3"});
  EXPECT_EQ(songsIn("/Crates/A/B/C"), QStringList{"/music/a.mp3"});
  EXPECT_EQ(songsIn("/Crates/A/B"), (QStringList{"/music/in-b.mp3", "/music/a.mp3"}));
  // Songs come in the order they reached the crate, whichever crate below they were added to: in-a
  // directly, in-b through B, a.mp3 through C.
  EXPECT_EQ(songsIn("/Crates/A"), (QStringList{"/music/in-a.mp3", "/music/in-b.mp3", "/music/a.mp3"}));
  EXPECT_EQ(positionsIn("/Crates/A"), (QStringList{"1", "2", "3"}));
  EXPECT_TRUE(songsIn("/Crates/").isEmpty());
}

TEST_F(CrateProviderTest, WithTheRootCurrentNothingIsStoredAndAddingByLocationAnswersNull) {
  provider->cd(provider->rootFolder());
  provider->addSongs(fileSongs({"/music/a.mp3"}));
  EXPECT_FALSE(provider->addSong("/FileSystem//music/b.mp3")) << "a song never stored is no answer";
  EXPECT_TRUE(storedSongs().isEmpty());
  EXPECT_TRUE(allRelations().isEmpty());
  // A null current folder must be handled like the root: no song is stored and the answer is null.
  provider->cd(FolderPtr());
  EXPECT_FALSE(provider->addSong("/FileSystem//music/b.mp3"));
  EXPECT_TRUE(storedSongs().isEmpty());
}

TEST_F(CrateProviderTest, AddingByLocationAnswersTheStoredSongOrNullWhenTheCrateHoldsItAlready) {
  crate("/Crates/A/B/C");
  // A location is the song's root followed by its path, "/FileSystem/" and "/music/a.mp3", hence
  // the double slash.
  const SongPtr added = provider->addSong("/FileSystem//music/a.mp3");
  ASSERT_TRUE(added);
  EXPECT_GT(added->id(), 0);
  EXPECT_EQ(added->location(), "/FileSystem//music/a.mp3");
  EXPECT_EQ(songsIn("/Crates/A"), QStringList{"/music/a.mp3"});

  const QStringList before = allRelations();
  EXPECT_FALSE(provider->addSong("/FileSystem//music/a.mp3"));
  EXPECT_EQ(allRelations(), before);
  provider->cd(provider->findFolder("/Crates/A"));
  EXPECT_FALSE(provider->addSong("/FileSystem//music/a.mp3")) << "A holds it through C";
  EXPECT_EQ(allRelations(), before);
}

// A song no crate holds any more leaves the database once it is more than two days old.
TEST_F(CrateProviderTest, RemovingASongTakesItOutBelowAndAboveWhereNoOtherChildKeepsIt) {
  struct Case {
    const char* name;
    bool alsoInD;
    QStringList inAAfter;
    QStringList storedAfter;
  };
  const std::vector<Case> cases{
      {"only B's family holds it", false, {"/music/b.mp3"}, {"/music/b.mp3", "/music/orphan.mp3"}},
      {"A/D holds it too",
       true,
       {"/music/a.mp3", "/music/b.mp3"},
       {"/music/a.mp3", "/music/b.mp3", "/music/orphan.mp3"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Only the relations are cleared. The crates of the previous case remain, and crate() gets
    // them back from addFolder.
    ASSERT_TRUE(run("delete from Relations"));
    addTo("/Crates/A/B/C", {"/music/a.mp3"});
    addTo("/Crates/A/B", {"/music/b.mp3"});
    if (test.alsoInD)
      addTo("/Crates/A/D", {"/music/a.mp3"});
    // An old song no folder held before the removal: only a sweep of the whole library takes it.
    ASSERT_TRUE(run("delete from Songs where path not in ('/music/a.mp3', '/music/b.mp3')"));
    ASSERT_TRUE(run("insert into Songs (path, timestamp) values ('/music/orphan.mp3', datetime('now'))"));
    // Three days is past the two-day limit, so a song that loses its last relation is really
    // deleted. The orphan gets the same age, and its survival shows that the removal sweeps only
    // the songs it touched.
    ASSERT_TRUE(run("update Songs set timestamp = datetime('now','-3 days')"));
    // Reading B also makes it the current crate, which the removal acts on; the second case left
    // A/D current. The first song is a.mp3, which reached B through C before b.mp3 was added.
    const QVector<SongPtr> inB = readFolder(*provider, "/Crates/A/B");
    ASSERT_EQ(inB.size(), 2);
    EXPECT_TRUE(provider->removeSongs({inB[0]}));
    EXPECT_EQ(songsIn("/Crates/A/B"), QStringList{"/music/b.mp3"});
    EXPECT_TRUE(songsIn("/Crates/A/B/C").isEmpty());
    QStringList inA = songsIn("/Crates/A");
    // Sorted because the check is about which songs A holds, not their positions.
    inA.sort();
    EXPECT_EQ(inA, test.inAAfter);
    EXPECT_EQ(storedSongs(), test.storedAfter);
  }
}

TEST_F(CrateProviderTest, CratesThatBecameEachOthersParentsAreWalkedOnce) {
  // Another program (or a crash) made two crates each other's parent while the file was open.
  crate("/Crates/A/B");
  // A now has B as its parent while B still has A. A walk up or down that did not remember the
  // crates it had visited would go round without end.
  ASSERT_TRUE(damageDatabase(path(), {"update Folders set idParent = (select idFolder from Folders where path = "
                                      "'/Crates/A/B') where path = '/Crates/A'"}));
  provider->cd(provider->findFolder("/Crates/A/B"));
  provider->addSongs(fileSongs({"/music/a.mp3"}));
  EXPECT_EQ(songsIn("/Crates/A/B"), QStringList{"/music/a.mp3"});
  EXPECT_EQ(songsIn("/Crates/A"), QStringList{"/music/a.mp3"});
  // The walk down from A takes B with it and meets A again as B's child. Both must go and the root
  // must stay.
  EXPECT_TRUE(provider->removeCrate(provider->findFolder("/Crates/A"), false));
  EXPECT_EQ(storedFolders(), QStringList{"/Crates/"});
}

TEST_F(CrateProviderTest, RemovingCratesWithoutAQuestion) {
  // Deleted folders are logged in order, to show the deepest go first.
  ASSERT_TRUE(run("create table Deleted (path varchar)"));
  ASSERT_TRUE(
      run("create trigger LogDelete after delete on Folders begin insert into Deleted values (old.path); "
          "end"));
  addTo("/Crates/A/B/C", {"/music/a.mp3"});
  addTo("/Crates/A/D", {"/music/d.mp3"});
  crate("/Crates/E/Empty");
  addTo("/Crates/E", {"/music/e.mp3"});

  // On the GUI thread: neither asks, as A is top-level and E/Empty holds nothing.
  QVector<FolderPtr> removed;
  const FolderPtr a = provider->findFolder("/Crates/A");
  const FolderPtr empty = provider->findFolder("/Crates/E/Empty");
  // The root in the list is skipped without making the call fail, and it is not reported among the
  // removed folders.
  EXPECT_TRUE(provider->removeFolders({provider->rootFolder(), a, empty}, removed));
  // Just the folders asked for are reported; the sub-crates B, C and D go without being listed.
  EXPECT_EQ(removed, (QVector<FolderPtr>{a, empty}));
  EXPECT_EQ(questions, 0);
  // Children go before their parent, so C precedes B, and both B and D precede A. E/Empty follows
  // because it came later in the call.
  EXPECT_EQ(column("select path from Deleted order by rowid"),
            (QStringList{"/Crates/A/B/C", "/Crates/A/B", "/Crates/A/D", "/Crates/A", "/Crates/E/Empty"}));
  EXPECT_EQ(storedFolders(), (QStringList{"/Crates/", "/Crates/E"}));
  // Each entry reads crate, song path, then the root the song came from.
  EXPECT_EQ(allRelations(), QStringList{"/Crates/E /music/e.mp3 /FileSystem/"});
}

TEST_F(CrateProviderTest, TheQuestionCrossesToTheGuiThreadAndItsAnswerDecides) {
  struct Case {
    const char* name;
    int answer;
    bool removed;
    QStringList inAAfter;
  };
  const std::vector<Case> cases{
      {"keep in the parents", CrateProvider::KeepInParents, true, {"/music/a.mp3", "/music/b.mp3", "/music/d.mp3"}},
      {"take out of the parents", CrateProvider::TakeOutOfParents, true, {"/music/a.mp3", "/music/d.mp3"}},
      {"any other answer", 2, false, {"/music/a.mp3", "/music/b.mp3", "/music/d.mp3"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(run("delete from Relations"));
    // Crates removed or kept by the previous case would change the next one, so each case starts
    // with the root alone.
    ASSERT_TRUE(run("delete from Folders where path <> '/Crates/'"));
    questions = 0;
    // a.mp3 is in both B and D, b.mp3 in B alone. Taking B's songs out of the parents therefore
    // drops b.mp3 from A but leaves a.mp3, which D still holds there.
    addTo("/Crates/A/B", {"/music/a.mp3", "/music/b.mp3"});
    addTo("/Crates/A/D", {"/music/a.mp3", "/music/d.mp3"});
    const QStringList before = allRelations();

    QThreadPool pool;
    std::atomic<int> result{kPending};
    removeOnPool(pool, {"/Crates/A/B"}, result);
    ASSERT_TRUE(waitUntil([&] { return questions == 1; }));
    // The pool thread must stay blocked and must not ask again while no answer has come.
    EXPECT_TRUE(holds([&] { return result == kPending && questions == 1; })) << "waits for the answer";
    answer(test.answer);
    ASSERT_TRUE(waitUntil([&] { return result != kPending; }));
    // An answer that is neither of the two enumerators refuses the removal, so the result is 0 and
    // the relations stay as they were.
    EXPECT_EQ(result, test.removed ? 1 : 0);
    EXPECT_EQ(questions, 1);
    QStringList inA = songsIn("/Crates/A");
    inA.sort();
    EXPECT_EQ(inA, test.inAAfter);
    if (test.removed)
      EXPECT_FALSE(storedFolders().contains("/Crates/A/B"));
    else
      EXPECT_EQ(allRelations(), before);
  }
}

TEST_F(CrateProviderTest, ASecondRemovalAskingMeanwhileSharesTheAnswer) {
  addTo("/Crates/A/B", {"/music/b.mp3"});
  addTo("/Crates/A/C", {"/music/c.mp3"});
  QThreadPool pool;
  std::atomic<int> first{kPending};
  std::atomic<int> second{kPending};
  removeOnPool(pool, {"/Crates/A/B"}, first);
  ASSERT_TRUE(waitUntil([&] { return questions == 1; }));
  removeOnPool(pool, {"/Crates/A/C"}, second);
  // The second removal raises no question of its own, so the counter cannot show that it has
  // arrived. The number of waiting removals does, and answering earlier could leave the second one
  // to ask separately.
  ASSERT_TRUE(waitUntil([] { return CrateProvider::waitingRemovals() == 2; }));
  answer(CrateProvider::KeepInParents);
  ASSERT_TRUE(waitUntil([&] { return first != kPending && second != kPending; }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(questions, 1) << "one question for both";
  EXPECT_EQ(storedFolders(), (QStringList{"/Crates/", "/Crates/A"}));
  EXPECT_EQ(songsIn("/Crates/A"), (QStringList{"/music/b.mp3", "/music/c.mp3"}));
}

TEST_F(CrateProviderTest, ACancelledQuestionEndsTheRemovalAndThePoolCanGo) {
  addTo("/Crates/A/B", {"/music/b.mp3"});
  const QStringList before = allRelations();
  std::atomic<int> result{kPending};
  {
    QThreadPool pool;
    removeOnPool(pool, {"/Crates/A/B"}, result);
    // The cancel has to find a removal already waiting, since one made with none waiting has no
    // effect.
    ASSERT_TRUE(waitUntil([] { return CrateProvider::waitingRemovals() == 1; }));
    CrateProvider::cancelRemovalQuestion();
    // A removal the cancel failed to wake would block the pool for good, so the wait is bounded by
    // the watchdog.
    withinWatchdog(10000, "the pool's destructor after a cancelled question", [&pool] { pool.waitForDone(); });
  }
  // A cancelled question counts as a refusal, not as an answer to keep or take out songs.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(allRelations(), before);
  EXPECT_TRUE(storedFolders().contains("/Crates/A/B"));

  // A cancel with no removal waiting decides nothing later.
  CrateProvider::cancelRemovalQuestion();
  answer(CrateProvider::KeepInParents);
  // Delivers the queued answer while no removal waits. Left in the queue, it would answer the
  // question asked below.
  QCoreApplication::processEvents();
  QThreadPool pool;
  result = kPending;
  removeOnPool(pool, {"/Crates/A/B"}, result);
  ASSERT_TRUE(waitUntil([] { return CrateProvider::waitingRemovals() == 1; }));
  // A cancel or answer remembered from before would end this removal at once, so it has to stay
  // pending for a while.
  EXPECT_TRUE(holds([&] { return result == kPending; }, 200));
  answer(CrateProvider::KeepInParents);
  ASSERT_TRUE(waitUntil([&] { return result != kPending; }));
  EXPECT_EQ(result, 1);
}

TEST_F(CrateProviderTest, TheProgramsQuitEndsAWaitingRemovalAndRefusesLaterQuestions) {
  // The quit is for good, so it runs in a process of its own: the test program again, up to here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  addTo("/Crates/A/B", {"/music/b.mp3"});
  const QStringList before = allRelations();
  // The child starts a removal, quits the application while it waits, then starts another, which
  // must be refused without anyone answering. Assertions failing in the child would not reach this
  // process, so it prints each outcome and folds them into the exit code. Leaving through _Exit
  // skips destructors and the rest of the test run.
  EXPECT_EXIT(
      {
        std::atomic<int> result{kPending};
        QThreadPool pool;
        removeOnPool(pool, {"/Crates/A/B"}, result);
        const bool waited = waitUntil([] { return CrateProvider::waitingRemovals() == 1; });
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const bool ended = pool.waitForDone(10000);
        std::atomic<int> later{kPending};
        removeOnPool(pool, {"/Crates/A/B"}, later);
        const bool refused = pool.waitForDone(10000) && later == 0;
        const bool kept = allRelations() == before;
        std::fprintf(stderr, "waited %d ended %d result %d refused %d kept %d\n", waited, ended, int(result), refused,
                     kept);
        std::fflush(stderr);
        std::_Exit(waited && ended && result == 0 && refused && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "waited 1 ended 1 result 0 refused 1 kept 1");
}

TEST_F(CrateProviderTest, OnTheGuiThreadTheQuestionIsRefusedAtOnce) {
  addTo("/Crates/A/B", {"/music/b.mp3"});
  const QStringList before = allRelations();
  WarningCapture capture;
  QVector<FolderPtr> removed;
  // Waiting here would block the very thread that has to deliver the answer, so the call returns
  // false at once and leaves a warning.
  EXPECT_FALSE(provider->removeFolders({provider->findFolder("/Crates/A/B")}, removed));
  EXPECT_TRUE(removed.isEmpty());
  EXPECT_EQ(allRelations(), before);
  EXPECT_TRUE(storedFolders().contains("/Crates/A/B"));
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings()[0].startsWith("CrateProvider::removeFolders()."));
  // Lets a question that had been queued arrive before the count is checked for zero.
  QCoreApplication::processEvents();
  EXPECT_EQ(questions, 0);
}

TEST_F(CrateProviderTest, NoWakeUpIsLostOverAThousandRoundsAnsweredAtOnce) {
  constexpr int kRounds = 1000;
  addTo("/Crates/A/B", {"/music/b.mp3"});
  // A second connection next to the counting one answers each question as soon as the event loop
  // delivers it. The value 2 refuses, so the crate survives and the next round can ask about it
  // again.
  QObject::connect(watch.data(), &CrateStateWatch::removeFolderDialogCalled, &gui, [this] { answer(2); });
  const QVector<FolderPtr> folders{provider->findFolder("/Crates/A/B")};
  std::shared_ptr<IDataProvider> clone(provider->clone());
  std::atomic<int> rounds{0};
  std::atomic<int> refused{0};
  QThreadPool pool;
  pool.start([&] {
    auto& store = dynamic_cast<IDataStore&>(*clone);
    for (int round = 0; round < kRounds; ++round) {
      QVector<FolderPtr> removed;
      refused += store.removeFolders(folders, removed) ? 0 : 1;
      // Raised after refused, so once all rounds are seen here the refusals are complete too.
      ++rounds;
    }
  });
  // One lost wake-up would leave the worker blocked and the count short of 1000; the message then
  // tells how many rounds got through.
  ASSERT_TRUE(waitUntil([&] { return rounds == kRounds; }, 120000)) << rounds << " rounds ended";
  pool.waitForDone();
  EXPECT_EQ(refused, kRounds);
  QCoreApplication::processEvents();
  EXPECT_EQ(questions, kRounds);
  EXPECT_TRUE(storedFolders().contains("/Crates/A/B"));
}

}  // namespace
