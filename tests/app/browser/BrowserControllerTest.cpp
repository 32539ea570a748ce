// The browser controller's construction and destruction: where Velk.db is opened, the patterns
// with and without AAC support, the nine roots, drive reports, a refused database told to the
// user, and a destruction that waits for every job the controller started while its members are
// still there.

#include "BrowserControllerFixture.h"

#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DataProviderStateWatch.h"
#include "app/library/DeviceMonitor.h"
#include "app/library/DriveEventSource.h"
#include "app/library/TagReaderFixtures.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtConcurrent>

namespace {

// Fixed answers for setQuickTimeProbe(), so the pattern test gives the same result whether or not
// the machine can open AAC. They are plain functions because the case table stores the probe as a
// function pointer.
bool withQuickTime() {
  return true;
}
bool withoutQuickTime() {
  return false;
}

/// Drive reports as the test makes them.
class ScriptedDrives : public DriveEventSource {
public:
  bool start() override { return true; }
  // Emits in the calling thread, with the status and mount point just as the test passes them.
  void report(int status, const QString& mountPoint) { emit driveChanged(status, mountPoint); }
};

TEST_F(BrowserControllerTest, VelkDbIsMadeInTheUserFolderAndTheTreeShowsTheNineRoots) {
  addLocations();
  makeController();
  EXPECT_TRUE(QFile::exists(userFolder() + "/Velk.db"));
  EXPECT_FALSE(QFile::exists(home + "/Velk.db"));

  // Names come from the model's rows and paths from the providers, since the two differ: "Files"
  // belongs to /FileSystem/ and "iPod(s)" to /iPod/. Both list comparisons depend on order, so a
  // swapped root fails as well as a lacking one.
  QStringList names;
  VelkBrowserModel* model = controller->browserModel();
  for (int row = 0; row < model->rowCount(); ++row)
    names << model->index(row, 0).data().toString();
  EXPECT_EQ(names, QStringList({"Snapshots", "DataBase", "Files", "Music", "Desktop", "iTunes", "Crates", "Playlists",
                                "iPod(s)"}));
  QStringList roots;
  for (IDataProvider* provider : controller->providers())
    roots << provider->rootPath();
  EXPECT_EQ(roots, QStringList({"/Snapshots/", "/Database/", "/FileSystem/", "/Music/", "/Desktop/", "/iTunes/",
                                "/Crates/", "/PlayLists/", "/iPod/"}));
  EXPECT_TRUE(controller->rightPane()->currentWidget() == controller->fileListView());
  EXPECT_TRUE(boxes("Song database").isEmpty());
}

TEST_F(BrowserControllerTest, WithoutTheEnginesDatabasePathVelkDbIsMadeInTheUserDataFolder) {
  makeController();
  EXPECT_TRUE(QFile::exists(dir.filePath("data") + "/Corvane/Velk/Velk.db"));
  EXPECT_FALSE(QFile::exists(home + "/Velk.db"));
  // Hidden is included so that a dot file or dot folder left in the home folder also fails the
  // test. NoDotAndDotDot keeps "." and ".." from making an untouched folder look filled.
  EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
      << "nothing in the home folder";
}

// The two lists differ only by "*.m4a" and "*.aac" at the end. The logged texts can be told apart
// by a substring filter, since "QuickTime detected" does not occur within "QuickTime NOT
// detected".
TEST_F(BrowserControllerTest, ThePatternsFollowWhetherAacCanBeOpened) {
  const struct {
    bool (*probe)();
    QStringList patterns;
    const char* logged;
  } cases[] = {
      {&withQuickTime,
       {"*.mp3", "*.wav", "*.mp4", "*.aiff", "*.aif", "*.wma", "*.m4a", "*.aac"},
       "QuickTime detected. Adding M4A file extention"},
      {&withoutQuickTime, {"*.mp3", "*.wav", "*.mp4", "*.aiff", "*.aif", "*.wma"}, "QuickTime NOT detected"},
  };
  addLocations();
  for (const auto& test : cases) {
    // The probe must be in place before the controller is built, and the log emptied before that,
    // so that the single line counted below belongs to this case and not to the previous one.
    VelkBrowserController::setQuickTimeProbe(test.probe);
    log.clear();
    makeController();
    EXPECT_EQ(controller->filePatterns(), test.patterns);
    const QStringList lines = log.debugLines().filter(test.logged);
    ASSERT_EQ(lines.size(), 1) << test.logged;
    EXPECT_TRUE(lines[0].startsWith("GUI(Browser):")) << lines[0].toStdString();
    controller.reset();
  }
  // The probe is static and outlives the controller, so it is taken back here; otherwise
  // controllers built by later tests in the same process would still ask the last case's function.
  VelkBrowserController::setQuickTimeProbe(nullptr);
}

TEST_F(BrowserControllerTest, DriveReportsReachTheFileSystemRootOnlyThroughAMonitor) {
  addLocations();
  for (const bool withMonitor : {true, false}) {
    auto* drives = new ScriptedDrives;
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    // The monitor's clock is the local now, held by reference. Moving it 2 seconds on after
    // registration makes the report arrive 2 seconds later by that clock, without any real
    // waiting.
    DeviceMonitor monitor(drives, [&now] { return now; });
    ASSERT_TRUE(monitor.registerForDevices(0));
    now = now.addSecs(2);
    makeController(withMonitor ? &monitor : nullptr);
    IDataProvider* files = controller->providerForPath("/FileSystem/");
    QSignalSpy updates(files->stateWatch(), &DataProviderStateWatch::dataUpdated);
    drives->report(DeviceMonitor::Plugged, "/media/u/STICK");
    // Runs deliveries still queued before the count. The pass without a monitor needs this too:
    // its zero then means that no update came, not that one was still pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(updates.size(), withMonitor ? 1 : 0) << withMonitor;
    // The path is joined from the root "/FileSystem/", the mount point "/media/u/STICK" and a
    // closing slash, which is why two slashes meet in the middle.
    if (withMonitor && !updates.isEmpty())
      EXPECT_EQ(updates[0][1].toString(), "/FileSystem//media/u/STICK/");
    // The controller was handed the monitor's address, and the monitor ends with this pass of the
    // loop, so the controller has to go first.
    controller.reset();
  }
}

TEST_F(BrowserControllerTest, ARefusedDatabaseIsToldOnceAndLeftAsItWas) {
  addLocations();
  QByteArray noise(4096, 0);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  QRandomGenerator generator(87);
  for (char& byte : noise)
    byte = char(generator.bounded(256));
  // A SQLite 3 file starts with a 16-byte header string. These 16 characters replace exactly that
  // span, so the file cannot pass for a database by its header and stays 4096 bytes long.
  noise.replace(0, 16, "not a database!!");
  const QString path = userFolder() + "/Velk.db";
  ASSERT_TRUE(TagReaderFixtures::writeBytes(path, noise));

  makeController();
  ASSERT_TRUE(settle([&] { return !boxes("Song database").isEmpty(); }));
  // The wait above ends at the first box. These further 200 ms give a second one time to appear,
  // so that the count of one means it was told once.
  QTest::qWait(200);
  const QList<DeclarativeMessageBox*> shown = boxes("Song database");
  ASSERT_EQ(shown.size(), 1);
  const QStringList copies = QDir(userFolder()).entryList({"Velk.db.refused-*"}, QDir::Files);
  ASSERT_EQ(copies.size(), 1);
  const QString copy = userFolder() + "/" + copies[0];
  EXPECT_EQ(message(shown[0]), QString("The song library %1 cannot be used: it is not a song library file. It was left "
                                       "unchanged. A copy of it is kept as %2. The database, crates and playlists stay "
                                       "empty until it is repaired or a new library is started.")
                                   .arg(path, copy));
  const QList<MessageBoxButton>& buttons = shown[0]->buttons();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0].text, "OK");
  EXPECT_EQ(buttons[0].keys, QList<QKeySequence>({QKeySequence("ENTER"), QKeySequence("ESC")}));
  EXPECT_EQ(buttons[1].text, "Start a new library");
  EXPECT_EQ(TagReaderFixtures::bytesOf(path), noise);
  EXPECT_EQ(TagReaderFixtures::bytesOf(copy), noise);

  // The other roots go on: the file-system root still lists the machine's folders.
  IDataProvider* files = controller->providerForPath("/FileSystem/");
  // The caller owns the clone, hence the unique_ptr. It is moved to the root folder before
  // reading, and the controller's own provider keeps its place.
  std::unique_ptr<IDataProvider> reader(files->clone());
  ASSERT_TRUE(reader->cd(reader->rootFolder()));
  QVector<FolderPtr> folders;
  EXPECT_TRUE(reader->readSubfolders(folders));
  EXPECT_FALSE(folders.isEmpty());

  // A new library: the refused file moves aside whole, and the database root stores at once.
  shown[0]->done(1);
  QCoreApplication::processEvents();
  // Three files now stand side by side: the new library at the old path, the earlier "refused"
  // copy, and the original moved to a "replaced" name. The last two must still hold the noise byte
  // for byte.
  const QStringList aside = QDir(userFolder()).entryList({"Velk.db.replaced-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(TagReaderFixtures::bytesOf(userFolder() + "/" + aside[0]), noise);
  EXPECT_EQ(TagReaderFixtures::bytesOf(copy), noise);
  // The length is given because the header's sixteenth byte is a NUL, at which a QByteArray made
  // from the bare literal would stop.
  EXPECT_TRUE(TagReaderFixtures::bytesOf(path).startsWith(QByteArray("SQLite format 3\0", 16)));
  IDataProvider* database = controller->providerForPath("/Database/");
  ASSERT_NE(database->rootFolder()->id(), 0);
  auto& store = dynamic_cast<IDataStore&>(*database);
  ASSERT_TRUE(database->cd(database->rootFolder()));
  ASSERT_TRUE(store.addFolder("/Database/New"));
  std::unique_ptr<IDataProvider> clone(database->clone());
  ASSERT_TRUE(clone->cd(clone->rootFolder()));
  QVector<FolderPtr> stored;
  EXPECT_TRUE(clone->readSubfolders(stored));
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0]->path(), "/Database/New");
}

// ---- Destruction ----------------------------------------------------------------------------------

TEST_F(BrowserControllerTest, DestructionStopsTheThreeSpidersAtWork) {
  addLocations();
  const QString music = dir.filePath("music");
  ASSERT_TRUE(QDir().mkpath(music));
  const QString first = wav("music/000000.wav")->path();
  QVector<SongPtr> songs{SongPtr::create("/FileSystem/", first)};
  // Counting starts at 1 because 000000.wav is the source of the copies. The number is padded to
  // six digits, so 1 gives "/000001.wav", and the list ends at 2000 songs.
  for (int i = 1; i < 2000; ++i) {
    const QString copy = music + QString("/%1.wav").arg(i, 6, 10, QLatin1Char('0'));
    ASSERT_TRUE(QFile::copy(first, copy));
    songs << SongPtr::create("/FileSystem/", copy);
  }
  makeController();
  DataSpider* metadata = controller->metadataSpider();
  DataSpider* addition = controller->additionSpider();
  DataSpider* analysis = controller->analysisSpider();
  // Counted on the spiders' threads, where the reports are emitted, while this thread polls.
  std::atomic<int> read{0};
  std::atomic<int> analysed{0};
  QObject::connect(metadata, &DataSpider::arrivedSong, [&read] { ++read; });
  QObject::connect(analysis, &DataSpider::arrivedVkd, [&analysed] { ++analysed; });
  QSignalSpy added(addition, &DataSpider::arrivedSong);

  metadata->getMetaInfo(songs, false);
  auto* database = static_cast<DBDataProvider*>(controller->providerForPath("/Database/"));
  addition->addFolder(DataProviderPtr(database->clone()), database->rootFolder(), music, true);
  // Each analysis job gets a song object of its own, so it shares none with the metadata spider,
  // which works on the same files at the same time.
  for (const SongPtr& song : songs)
    analysis->createVkd(SongPtr::create("/FileSystem/", song->path()), true);
  // A pool job of the controller's that uses it to the end.
  std::atomic<int> jobPolls{0};
  VelkBrowserController* subject = controller.get();
  // The job ends only when the controller is asked to stop, and even then uses its database once
  // more. A destructor that tore down members before waiting for the job would be caught at that
  // last call. The job also refers to the local jobPolls, so it must be over before the test
  // returns.
  controller->keepAnalysisWalker(QtConcurrent::run([subject, &jobPolls] {
    while (!subject->stopAnalysisRequested()) {
      ++jobPolls;
      QThread::msleep(1);
    }
    subject->database().createEngine()->commit();
  }));
  // All three counters must have moved, so destruction meets running work and not jobs still to
  // start. The check on analysed then makes sure the analysis has songs left.
  ASSERT_TRUE(settle([&] { return read > 0 && analysed > 0 && jobPolls > 0; }))
      << read << " " << analysed << " " << jobPolls;
  ASSERT_LT(analysed, 2000);

  QElapsedTimer timer;
  timer.start();
  controller.reset();
  // A watchdog for the hang of a job left running, not a measure.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));
}

TEST_F(BrowserControllerTest, DestructionEndsACrateRemovalWaitingForItsQuestion) {
  addLocations();
  makeController();
  auto* crates = static_cast<CrateProvider*>(controller->providerForPath("/Crates/"));
  const FolderPtr outer = crates->addFolder("/Crates/A");
  // Entering each crate after making it matters: B is added while A is current, and the song goes
  // into B, which gives the removal its question.
  ASSERT_TRUE(outer && crates->cd(outer));
  const FolderPtr inner = crates->addFolder("/Crates/A/B");
  ASSERT_TRUE(inner && crates->cd(inner));
  crates->addSongs({SongPtr::create("/FileSystem/", dir.filePath("a.mp3"))});

  // As a worker does, the job removes through a clone of its own, which it deletes when done.
  std::shared_ptr<IDataProvider> remover(crates->clone());
  // The lambda is mutable so that it can drop its own reference. With the test's reference
  // released right after, the job holds the last one, and the clone is deleted on the worker
  // before the job counts as finished.
  controller->keepJob(QtConcurrent::run([remover, inner]() mutable {
    QVector<FolderPtr> removed;
    static_cast<CrateProvider*>(remover.get())->removeFolders({inner}, removed);
    remover.reset();
  }));
  remover.reset();
  // Destruction starts only once the removal is really blocked on its question, which nobody
  // answers here. The count is static, so it can still be read after the controller is gone.
  ASSERT_TRUE(settle([] { return CrateProvider::waitingRemovals() == 1; }));

  QElapsedTimer timer;
  timer.start();
  controller.reset();
  // A watchdog for the hang of a job left running, not a measure.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_EQ(CrateProvider::waitingRemovals(), 0);

  // The crate is still stored.
  DatabaseController reopened;
  // The file is opened afresh once the controller is gone, so the answer comes from what was
  // stored and not from anything the old providers held.
  ASSERT_TRUE(reopened.openAt(userFolder()));
  CrateProvider check(QSharedPointer<CrateStateWatch>::create(), &reopened);
  EXPECT_TRUE(check.findFolder("/Crates/A/B"));
}

}  // namespace
