// The "/iTunes/" root on library files the tests write: the watch follows
// "/Engine/Locations/ITunesPath", set on the engine's real locations node on the far side of a
// state-map link, finds and reads the library file and reads it again when it is replaced; the
// provider lists the playlists and their songs, matched in a real "Velk.db". Also damaged and
// missing libraries, workers paging on clones while the file is rewritten, and a watch deleted
// during a long parse.
#include "app/library/iTunesDataProvider.h"
#include "app/library/iTunesStateWatch.h"

#include "ITunesLibraryFiles.h"
#include "SongDatabaseFixture.h"
#include "WatchUpdateRecorder.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "engine/nodes/BrowserControl.h"
#include "engine/nodes/LocationControl.h"
#include "fakes/WarningCapture.h"
#include "support/RunQueueWait.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>
#include <ctime>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace ITunesRootTestLocal {

using namespace ITunesLibraryFiles;

const char* const kITunesPath = "/Engine/Locations/ITunesPath";
const char* const kBusy = "/Engine/Browser/Busy";

QString withBackslashes(QString path) {
  return path.replace('/', '\\');
}

/// The engine's locations and browser nodes on map B of a link; the test thread is the panel's GUI
/// thread and owns map A, which the watch follows.
class ITunesRootTest : public SongDatabaseTest {
protected:
  void SetUp() override {
    SongDatabaseTest::SetUp();
    root = new VelkNode(nullptr, "Engine", link.b.map.get(), nullptr);
    locations = new LocationControl(root.get(), link.b.map.get());
    root->addChildWithValue(locations.get(), "Node");
    browser = new BrowserControl(root.get(), link.b.map.get());
    root->addChildWithValue(browser.get(), "Node");
    locations->initStateAndLogPaths();
    locations->initLocations(dir.filePath("app"));
  }
  void TearDown() override {
    provider.reset();
    recorder.reset();
    watch.reset();
    QCoreApplication::processEvents();
    browser = nullptr;
    locations = nullptr;
    root = nullptr;
  }

  /// A folder of the test's own with the files written in it.
  QString libraryFolder(const QString& name, const QStringList& files, const QByteArray& bytes) {
    const QString folder = dir.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    for (const QString& file : files)
      EXPECT_TRUE(writeLibrary(folder + "/" + file, bytes));
    return folder;
  }
  /// ITunesPath as the engine's user sets it, delivered to the panel's map.
  void setITunesPath(const QString& text) {
    link.b->getProperty(kITunesPath)->stringTranslator()->setString(text);
    link.pump();
  }
  /// A new watch on the panel's map with its provider; the current ITunesPath is read at once.
  void startWatch() {
    watch = QSharedPointer<iTunesStateWatch>::create();
    recorder = std::make_unique<UpdateRecorder>(watch.data());
    provider = std::make_unique<iTunesDataProvider>(watch, &database);
    watch->attach(link.a.map.get());
    link.pump();
  }
  /// Waits for the current reading to end and delivers what it sent; the reader.
  QSharedPointer<iTunesLibraryReader> settle() {
    const QSharedPointer<iTunesLibraryReader> reader = watch->reader();
    EXPECT_TRUE(reader);
    if (!reader)
      return reader;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return reader->isFinished(); }));
    QCoreApplication::processEvents();
    link.pump();
    return reader;
  }
  /// Waits until the watch has replaced reader by a new one, and that one has ended.
  QSharedPointer<iTunesLibraryReader> settleAfter(const QSharedPointer<iTunesLibraryReader>& reader) {
    EXPECT_TRUE(TestSupport::waitUntil([&] { return watch->reader() != reader; }));
    return settle();
  }
  QStringList subfolders(IDataProvider& source, const QString& at) {
    source.cd(FolderPtr::create(at));
    QVector<FolderPtr> folders;
    EXPECT_TRUE(source.readSubfolders(folders));
    QStringList names;
    for (const FolderPtr& folder : folders)
      names << folder->path() + " " + folder->name();
    return names;
  }
  QStringList locationsOf(const QVector<SongPtr>& songs) {
    QStringList list;
    for (const SongPtr& song : songs)
      list << song->location();
    return list;
  }
  int panelBusy() { return link.a->getProperty(kBusy)->translatorAs<IntegerTranslator>()->value(); }

  ScopedEnvironment dataHome{"XDG_DATA_HOME", dir.filePath("data").toUtf8()};
  ScopedEnvironment globalData{"VELK_GLOBAL_DATA_DIR", QByteArray()};
  LinkedMaps link;
  ilx::RefPtr<VelkNode> root;
  ilx::RefPtr<LocationControl> locations;
  ilx::RefPtr<BrowserControl> browser;
  QSharedPointer<iTunesStateWatch> watch;
  std::unique_ptr<UpdateRecorder> recorder;
  std::unique_ptr<iTunesDataProvider> provider;
};

TEST_F(ITunesRootTest, TheWatchFindsTheLibraryFileInTheFolder) {
  const QString only = libraryFolder("it", {"iTunes Library.xml"}, standardLibrary());
  const QString both = libraryFolder("both", {"iTunes Library.xml", "iTunes Music Library.xml"}, standardLibrary());
  startWatch();
  settle();
  WarningCapture capture;
  setITunesPath(withBackslashes(only + "/"));
  EXPECT_EQ(watch->libraryPath(), only + "/iTunes Library.xml");
  const QSharedPointer<iTunesLibraryReader> first = settle();
  EXPECT_EQ(first->libraryPath(), only + "/iTunes Library.xml");
  EXPECT_EQ(first->status(), iTunesLibraryReader::Read);
  EXPECT_FALSE(capture.debugLines().filter("Set new iTunes databse path " + only + "/iTunes Library.xml").isEmpty());

  // The same file named another way starts no reading.
  setITunesPath(only);
  EXPECT_EQ(watch->reader(), first);

  setITunesPath(both);
  EXPECT_EQ(settle()->libraryPath(), both + "/iTunes Music Library.xml");
  EXPECT_EQ(recorder->received.size(), 2u);
}

TEST_F(ITunesRootTest, ThePlaylistsAreFoldersAndTheirFileTracksSongsStoredInTheDatabase) {
  setITunesPath(libraryFolder("it", {"iTunes Music Library.xml"}, standardLibrary()));
  startWatch();
  int highestBusy = 0;
  RecordingObserver busyObserver;
  busyObserver.onState = [&](Property*) { highestBusy = std::max(highestBusy, panelBusy()); };
  link.a->getProperty(kBusy)->addObserver(&busyObserver);
  settle();
  link.a->getProperty(kBusy)->removeObserver(&busyObserver);
  EXPECT_EQ(highestBusy, 1);
  EXPECT_EQ(panelBusy(), 0);
  EXPECT_EQ(recorder->received, (Updates{{DeviceMonitor::RootChanged, "/iTunes/"}}));

  EXPECT_EQ(provider->rootPath(), "/iTunes/");
  const FolderPtr rootFolder = provider->rootFolder();
  EXPECT_EQ(rootFolder->path(), "/iTunes/");
  EXPECT_EQ(rootFolder->name(), "iTunes");
  EXPECT_TRUE(rootFolder->hasChildren());
  EXPECT_EQ(provider->rootFolder(), rootFolder);
  EXPECT_EQ(subfolders(*provider, "/iTunes/"),
            (QStringList{"/iTunes/Library Library", "/iTunes/Party Party", "/iTunes/Ten Ten"}));
  EXPECT_TRUE(subfolders(*provider, "/iTunes/Party").isEmpty());
  EXPECT_TRUE(provider->findFolder("/iTunes/Party")->path().isEmpty());

  // The video track is dropped, and its item in "Party" adds nothing.
  QVector<SongPtr> party;
  provider->cd(FolderPtr::create("/iTunes/Party"));
  ASSERT_TRUE(provider->readAllSongs(party));
  EXPECT_EQ(locationsOf(party), (QStringList{"/iTunes/C:/Music/Some Band/a.mp3", "/iTunes//music/u/My Music/b.mp3"}));
  for (const SongPtr& song : party)
    EXPECT_EQ(song->metainfoState(), Song::ReadFromSource);

  QVector<SongPtr> library;
  provider->cd(FolderPtr::create("/iTunes/Library"));
  ASSERT_TRUE(provider->readAllSongs(library));
  struct Expected {
    const char* location;
    const char* type;
    const char* length;
    const char* bitrate;
  };
  QVector<Expected> expected{
      {"/iTunes/C:/Music/Some Band/a.mp3", "MP3", "03:05", "320"},
      {"/iTunes//music/u/My Music/b.mp3", "MP3", "01:02:05", "256"},
      {"/iTunes//music/u/d.mp3", "MP3", "00:00", "-1"},
  };
  for (int i = 1; i <= 10; ++i)
    expected.append({nullptr, "MP3", "03:20", "256"});
  ASSERT_EQ(library.size(), expected.size()) << locationsOf(library).join('\n').toStdString();
  for (int i = 0; i < library.size(); ++i) {
    const SongPtr& song = library[i];
    SCOPED_TRACE(song->location().toStdString());
    const QString location = expected[i].location
                                 ? QString(expected[i].location)
                                 : QStringLiteral("/iTunes//music/ten/%1.mp3").arg(i - 2, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(song->location(), location);
    EXPECT_EQ(song->providerRoot(), "/iTunes/");
    EXPECT_EQ(song->type(), expected[i].type);
    EXPECT_EQ(song->length(), expected[i].length);
    EXPECT_EQ(song->bitrate(), expected[i].bitrate);
  }
  const Song& first = *library[0];
  EXPECT_EQ(QStringList({first.title(), first.artist(), first.album(), first.genre(), first.year(), first.track(),
                         first.custom1(), first.label(), first.bpm(), first.key()}),
            QStringList({"Alpha", "Some Band", "First", "House", "1999", "3", "line one line two", "", "", ""}));
  EXPECT_TRUE(library[1]->year().isEmpty());
  QStringList stored = column("select path from Songs order by path");
  QStringList paths;
  for (const SongPtr& song : library)
    paths << song->path();
  paths.sort();
  EXPECT_EQ(stored, paths);

  // A second listing finds the stored songs.
  QVector<SongPtr> again;
  ASSERT_TRUE(provider->readAllSongs(again));
  ASSERT_EQ(locationsOf(again), locationsOf(library));
  for (const SongPtr& song : again)
    EXPECT_GT(song->id(), 0) << song->location().toStdString();
  EXPECT_EQ(column("select count(*) from Songs"), QStringList{QString::number(library.size())});
}

TEST_F(ITunesRootTest, PagingInAPlaylist) {
  setITunesPath(libraryFolder("it", {"iTunes Music Library.xml"}, standardLibrary()));
  startWatch();
  settle();
  auto page = [&](const QString& folder, const SongPtr& after, int count, bool* answer = nullptr) {
    provider->cd(FolderPtr::create(folder));
    QVector<SongPtr> songs;
    const bool read = provider->readSongs(songs, after, count);
    if (answer)
      *answer = read;
    else
      EXPECT_TRUE(read);
    return songs;
  };
  const QVector<SongPtr> first = page("/iTunes/Ten", SongPtr(), 3);
  EXPECT_EQ(locationsOf(first),
            (QStringList{"/iTunes//music/ten/01.mp3", "/iTunes//music/ten/02.mp3", "/iTunes//music/ten/03.mp3"}));
  EXPECT_EQ(locationsOf(page("/iTunes/Ten", first[2], 3)),
            (QStringList{"/iTunes//music/ten/04.mp3", "/iTunes//music/ten/05.mp3", "/iTunes//music/ten/06.mp3"}));
  EXPECT_EQ(page("/iTunes/Ten", SongPtr(), 0).size(), 10) << "no limit";
  EXPECT_TRUE(
      page("/iTunes/Ten", SongPtr::create(QStringLiteral("/iTunes/"), QStringLiteral("/music/u/d.mp3")), 3).isEmpty());
  EXPECT_TRUE(page("/iTunes/", SongPtr(), 3).isEmpty()) << "the root holds no songs";

  WarningCapture capture;
  bool answer = true;
  EXPECT_TRUE(page("/iTunes/Nope", SongPtr(), 3, &answer).isEmpty());
  EXPECT_FALSE(answer);
  EXPECT_EQ(capture.warnings(), QStringList{"iTunes. Can't find playlist \"Nope\""});

  EXPECT_TRUE(provider->cd(FolderPtr()));
  QVector<SongPtr> none;
  EXPECT_FALSE(provider->readSongs(none, SongPtr(), 3));
  QVector<FolderPtr> folders;
  EXPECT_FALSE(provider->readSubfolders(folders));

  // A clone stands at the same folder, over the same watch.
  provider->cd(FolderPtr::create("/iTunes/Ten"));
  std::unique_ptr<IDataProvider> clone(provider->clone());
  EXPECT_EQ(clone->currentFolder(), provider->currentFolder());
  EXPECT_EQ(clone->stateWatch(), watch.data());
  EXPECT_EQ(clone->parent(), nullptr);
}

TEST_F(ITunesRootTest, PagesOfAPlaylistThatRepeatsTracksEndWithEveryItem) {
  const QVector<int> items{1, 2, 3, 1, 2, 3, 4, 1};
  setITunesPath(libraryFolder("repeats", {"iTunes Music Library.xml"},
                              libraryXml(plainTracks(4, 1, QStringLiteral("rep")), {{"Twice", items}})));
  startWatch();
  settle();
  provider->cd(FolderPtr::create("/iTunes/Twice"));
  // As the song list reads: each page goes on after the last song of the one before.
  QStringList read;
  SongPtr after;
  for (int page = 0; page < 20; ++page) {
    QVector<SongPtr> songs;
    ASSERT_TRUE(provider->readSongs(songs, after, 3));
    if (songs.isEmpty())
      break;
    read += locationsOf(songs);
    after = songs.last();
  }
  QStringList expected;
  for (const int item : items)
    expected << QStringLiteral("/iTunes//music/rep/%1.mp3").arg(item, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(read, expected);
}

TEST_F(ITunesRootTest, APipeNamedLikeTheLibraryIsNotReadAndNothingWaitsForIt) {
  const QString pipeFolder = dir.filePath("pipe");
  ASSERT_TRUE(QDir().mkpath(pipeFolder));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipeFolder + "/iTunes Music Library.xml").constData(), 0600), 0);
  setITunesPath(pipeFolder);
  startWatch();
  const QSharedPointer<iTunesLibraryReader> piped = settle();
  ASSERT_TRUE(piped);
  EXPECT_EQ(piped->status(), iTunesLibraryReader::NoFile);
  EXPECT_TRUE(subfolders(*provider, "/iTunes/").isEmpty());

  // A change of the path reads the library there, and the watch goes without waiting.
  setITunesPath(libraryFolder("real", {"iTunes Music Library.xml"}, standardLibrary()));
  EXPECT_EQ(settleAfter(piped)->status(), iTunesLibraryReader::Read);
}

TEST_F(ITunesRootTest, DamagedAndMissingLibraries) {
  const QByteArray library = standardLibrary();
  const QByteArray cut = library.left(library.indexOf("<key>Name</key><string>Track 5</string>"));
  struct Case {
    const char* name;
    QStringList files;
    QByteArray bytes;
    int status;
    Updates updates;
    QStringList rootChildren;
    const char* log;
  };
  const Case cases[] = {
      {"cut in a track",
       {"iTunes Music Library.xml"},
       cut,
       iTunesLibraryReader::Corrupt,
       {{DeviceMonitor::RootChanged, "/iTunes/"}},
       {"/iTunes/<corrupt> iTunes library corrupt"},
       nullptr},
      {"no library", {"other.xml"}, library, iTunesLibraryReader::NoFile, {}, {}, "COULDN'T FIND DB FILE!"},
      {"tracks without a playlist",
       {"iTunes Library.xml"},
       libraryXml(standardTracks(), {}),
       iTunesLibraryReader::Read,
       {},
       {},
       nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    setITunesPath(libraryFolder(test.name, test.files, test.bytes));
    WarningCapture capture;
    startWatch();
    const QSharedPointer<iTunesLibraryReader> reader = settle();
    EXPECT_EQ(reader->status(), test.status);
    EXPECT_TRUE(TestSupport::holds([&] { return recorder->received == test.updates; }, 200));
    EXPECT_EQ(provider->rootFolder()->hasChildren(), !test.rootChildren.isEmpty());
    EXPECT_EQ(subfolders(*provider, "/iTunes/"), test.rootChildren);
    if (test.log) {
      EXPECT_FALSE(capture.debugLines().filter(test.log).isEmpty());
    }
    if (test.status == iTunesLibraryReader::Corrupt) {
      // What was read before the cut stays, but playlists read as empty successes.
      QVector<SongPtr> songs;
      provider->cd(FolderPtr::create("/iTunes/Library"));
      EXPECT_TRUE(provider->readAllSongs(songs));
      EXPECT_TRUE(songs.isEmpty());
    }
  }
}

TEST_F(ITunesRootTest, ARewrittenLibraryIsReadAgainEachTime) {
  const QString folder = libraryFolder("it", {"iTunes Music Library.xml"}, standardLibrary());
  setITunesPath(folder);
  startWatch();
  QSharedPointer<iTunesLibraryReader> reader = settle();
  for (const QString& name : {QStringLiteral("Fresh"), QStringLiteral("Fresher")}) {
    SCOPED_TRACE(name.toStdString());
    recorder->received.clear();
    ASSERT_TRUE(writeLibrary(folder + "/iTunes Music Library.xml",
                             libraryXml(standardTracks(), {{name, {1, 2}}, {QStringLiteral("Ten"), {11}}})));
    reader = settleAfter(reader);
    EXPECT_TRUE(TestSupport::holds([&] { return watch->reader() == reader; }, 300)) << "one new reading";
    EXPECT_EQ(recorder->received, (Updates{{DeviceMonitor::RootChanged, "/iTunes/"}}));
    EXPECT_EQ(subfolders(*provider, "/iTunes/"), (QStringList{"/iTunes/" + name + " " + name, "/iTunes/Ten Ten"}));
  }
}

// A rewrite replaces the file by a rename, which takes the file's watch with it. One that lands
// while the reading of the previous rewrite still runs (a long library) starts a reading of its own.
TEST_F(ITunesRootTest, ARewriteWhileTheLastRewriteIsReadIsReadToo) {
  const QString folder = libraryFolder("it", {"iTunes Music Library.xml"}, standardLibrary());
  const QString file = folder + "/iTunes Music Library.xml";
  setITunesPath(folder);
  startWatch();
  const QSharedPointer<iTunesLibraryReader> first = settle();
  const QVector<LibraryTrack> large = plainTracks(20000, 1, QStringLiteral("large"));
  ASSERT_TRUE(writeLibrary(file, libraryXml(large, {{QStringLiteral("Large"), {1, 2}}})));
  ASSERT_TRUE(TestSupport::waitUntil([&] { return watch->reader() != first; }));
  const QSharedPointer<iTunesLibraryReader> second = watch->reader();
  // Before this thread has served the end of that reading.
  ASSERT_TRUE(writeLibrary(file, libraryXml(standardTracks(), {{QStringLiteral("Fresh"), {1, 2}}})));
  settleAfter(second);
  EXPECT_EQ(subfolders(*provider, "/iTunes/"), (QStringList{"/iTunes/Fresh Fresh"}));
}

TEST_F(ITunesRootTest, WorkersPageOnClonesWhileTheLibraryIsRewritten) {
  const QString folder = libraryFolder("it", {"iTunes Music Library.xml"}, standardLibrary());
  setITunesPath(folder);
  startWatch();
  QSharedPointer<iTunesLibraryReader> reader = settle();
  std::atomic<bool> stop{false};
  std::atomic<int> pages{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    provider->cd(FolderPtr::create(worker % 2 ? "/iTunes/Ten" : "/iTunes/Library"));
    std::shared_ptr<IDataProvider> clone(provider->clone());
    workers.emplace_back([clone, &stop, &pages] {
      while (!stop.load()) {
        QVector<SongPtr> songs;
        SongPtr after;
        do {
          songs.clear();
          clone->readSongs(songs, after, 3);
          after = songs.isEmpty() ? SongPtr() : songs.last();
          ++pages;
        } while (after && !stop.load());
        QVector<FolderPtr> folders;
        clone->readSubfolders(folders);
      }
    });
  }
  for (int rewrite = 0; rewrite < 20; ++rewrite) {
    QVector<LibraryTrack> tracks = standardTracks() + plainTracks(rewrite * 50, 1000, QStringLiteral("more"));
    ASSERT_TRUE(writeLibrary(folder + "/iTunes Music Library.xml", libraryXml(tracks, standardPlaylists())));
    reader = settleAfter(reader);
  }
  stop = true;
  for (std::thread& worker : workers)
    worker.join();
  EXPECT_GT(pages.load(), 20);
  EXPECT_EQ(reader->status(), iTunesLibraryReader::Read);
}

/// Processor time of the whole process so far, ended threads included.
double processCpuMs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// Whether the thread tid of this process sleeps (waits in the kernel), as /proc tells.
bool threadSleeps(pid_t tid) {
  QFile stat(QString("/proc/self/task/%1/stat").arg(tid));
  if (!stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.readAll();
  const int end = line.lastIndexOf(')');
  return end > 0 && line.mid(end + 2, 1) == "S";
}

// A worker holds the reader it took until its page is done: the reader replaced meanwhile (the
// path set to another library) stays alive under it and goes once the worker is done. The worker
// is held with the reader in hand where its page waits for the song database, which the test
// holds.
TEST_F(ITunesRootTest, AReaderReplacedWhileAWorkerPagesOnItLivesUntilThePageIsDone) {
  setITunesPath(libraryFolder("it", {"iTunes Music Library.xml"}, standardLibrary()));
  startWatch();
  const QWeakPointer<iTunesLibraryReader> first = settle();
  const QString other = libraryFolder("other", {"iTunes Music Library.xml"}, standardLibrary());
  provider->cd(FolderPtr::create("/iTunes/Ten"));
  const std::unique_ptr<IDataProvider> clone(provider->clone());
  auto held = std::make_unique<ProbeEngine>(database);
  std::atomic<pid_t> tid{0};
  QVector<SongPtr> songs;
  std::thread worker([&] {
    tid = gettid();
    clone->readSongs(songs, SongPtr(), 3);
  });
  ASSERT_TRUE(TestSupport::waitUntil([&] { return tid != 0 && threadSleeps(tid); }));
  setITunesPath(other);
  ASSERT_NE(watch->reader(), first.toStrongRef());
  EXPECT_FALSE(first.toStrongRef().isNull()) << "the reader was freed under the worker";
  held.reset();
  worker.join();
  EXPECT_EQ(songs.size(), 3);
  EXPECT_TRUE(first.toStrongRef().isNull());
  settle();
}

TEST_F(ITunesRootTest, DeletingTheWatchStopsALongParse) {
  const QVector<LibraryTrack> tracks = plainTracks(20000, 1, QStringLiteral("large"));
  QVector<int> all;
  for (const LibraryTrack& track : tracks)
    all << track.id;
  setITunesPath(libraryFolder("large", {"iTunes Music Library.xml"}, libraryXml(tracks, {{"Library", all}})));
  startWatch();
  const QSharedPointer<iTunesLibraryReader> reader = watch->reader();
  ASSERT_TRUE(reader);
  ASSERT_TRUE(TestSupport::waitFor([&] { return reader->status() != iTunesLibraryReader::NotStarted; }));
  // Both within a second of Velk's own time: the deletion on the GUI thread (its wall time less its
  // wait for a processor), and the parse's reaction to the stop (the process's processor time
  // until the reader ends, which is the reader's and the GUI thread's polling). The wait for the
  // reader is only a hang bound.
  const double processorBeganMs = processCpuMs();
  const TestSupport::OwnTime deletion = TestSupport::ownTimeOf([&] {
    provider.reset();
    recorder.reset();
    watch.reset();
  });
  ASSERT_TRUE(deletion.known) << "the kernel keeps no scheduler statistics";
  EXPECT_LT(deletion.ownMs, 1000.0) << deletion.machineMs << " ms more waiting for a processor";
  // The watch asks the parse to stop and does not wait for it on the GUI thread.
  EXPECT_TRUE(TestSupport::waitUntil([&] { return reader->isFinished(); }, 10000));
  const double reactionMs = processCpuMs() - processorBeganMs;
  EXPECT_LT(reactionMs, 1000.0);
  std::printf(
      "the deletion took %.1f ms of Velk's own time (%.1f ms more waiting for a processor); the parse "
      "ended after %.1f ms of processor time\n",
      deletion.ownMs, deletion.machineMs, reactionMs);
  EXPECT_EQ(reader->status(), iTunesLibraryReader::Stopped);
  QCoreApplication::processEvents();
  link.pump();
  EXPECT_EQ(panelBusy(), 0);
}

}  // namespace ITunesRootTestLocal
