// The iTunes library's songs in the song database: the engine's real "SearchITunes" preference
// switched on and off, the library file read by the real iTunes watch, the add, remove and reload
// jobs with their state, and a controller closed while an add job runs.

#include "BrowserControllerFixture.h"

#include "app/library/ITunesLibraryFiles.h"
#include "app/library/SongDatabaseFixture.h"
#include "app/library/iTunesStateWatch.h"
#include "engine/nodes/PreferencesControl.h"

#include <thread>

namespace {

using namespace ITunesLibraryFiles;

// Switches the engine's iTunes search preference and feeds library files to the controller's
// watch, then compares the songs in the database with those the iTunes root lists. setSearch()
// changes the preference on the engine's side and pumps the link; readLibrary() writes a file and
// starts the read. The jobs these set off run on beside the test, so it polls iTunesDbState(), the
// log and iTunesRows() until they agree. Both song lists are sorted by path, so they can be
// compared directly.
class ITunesDatabaseTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    addLocations();
    preferences = new PreferencesControl(engine.get(), nullptr, link.b.map.get());
    engine->addChildWithValue(preferences.get(), "Node");
    // The preference is set to off and asked for on the other side of the link before the
    // controller is made, so each test begins with the search off.
    setSearch(false);
    link.a->getProperty("/Engine/Preferences/SearchITunes");
    makeController();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("itunes")));
  }
  void TearDown() override {
    // The base class takes its part down first; the preferences node is let go only after that.
    BrowserControllerTest::TearDown();
    preferences = nullptr;
  }
  void setSearch(bool on) {
    engineProperty("/Engine/Preferences/SearchITunes")->translatorAs<TwoStateTranslator>()->setState(on);
    link.pump();
  }
  /// Writes the library file and has the controller's iTunes watch read it.
  void readLibrary(const QByteArray& xml) {
    const QString file = dir.filePath("itunes/iTunes Music Library.xml");
    ASSERT_TRUE(writeLibrary(file, xml));
    // The cast is unchecked: it relies on the iTunes root's watch being of this type.
    auto* watch = static_cast<iTunesStateWatch*>(controller->providerForPath("/iTunes/")->stateWatch());
    // A second library goes into the same file, so the path does not change and the read has to be
    // asked for.
    if (watch->libraryPath() == file)
      watch->startReading();
    else
      watch->setITunesPath(file);
  }
  /// The paths of the songs the database root holds from the iTunes root.
  static QStringList iTunesRows(DatabaseController& database) {
    // Takes the database as an argument so that the file can also be read after the controller is
    // closed.
    ProbeEngine engine(database);
    return engine.column(
        "select Songs.path from Relations join Songs on Relations.idSong = Songs.idSong join Folders on "
        "Relations.idFolder = Folders.idFolder where Folders.path = '/Database/' and Relations.provider = "
        "'/iTunes/' order by Songs.path");
  }
  QStringList iTunesRows() { return iTunesRows(controller->database()); }
  /// The file tracks the library's "Library" playlist lists, as the iTunes root reads them.
  QStringList libraryTracks() {
    // Works on a copy, so that changing the folder does not move the controller's own provider.
    const std::unique_ptr<IDataProvider> iTunes(controller->providerForPath("/iTunes/")->clone());
    iTunes->cd(FolderPtr::create("/iTunes/Library"));
    QVector<SongPtr> songs;
    iTunes->readAllSongs(songs);
    QStringList paths;
    for (const SongPtr& song : songs)
      paths << song->path();
    paths.sort();
    return paths;
  }
  // Counts from the start of the test, so the numbers expected in the steps add up and do not
  // start again.
  int logged(const QString& text) { return log.debugLines().filter(text).size(); }

  ilx::RefPtr<PreferencesControl> preferences;
};

TEST_F(ITunesDatabaseTest, TheJobsFollowTheLibraryAndThePreferenceInOrder) {
  const QByteArray tenOnly = libraryXml(standardTracks(), {{"Library", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}});
  // Both lists are filled while the steps run; the table holds pointers to them and can therefore
  // be written before their contents are known.
  QStringList standard;
  QStringList ten;
  const struct {
    const char* step;
    std::function<void()> event;
    // In these steps 0 holds until a library was read, 2 once it was read but its songs are not in
    // the database, and 1 while they are.
    int state;
    const QStringList* rows;  // null: none
    int adds;                 // "Finished to add" lines so far
    int removes;              // "Remove iTunes from database:" lines so far
  } steps[] = {
      {"on before the library was read", [&] { setSearch(true); }, 0, nullptr, 0, 0},
      {"off before the library was read", [&] { setSearch(false); }, 0, nullptr, 0, 0},
      {"library read with search off", [&] { readLibrary(standardLibrary()); }, 2, nullptr, 0, 0},
      {"switched on", [&] { setSearch(true); }, 1, &standard, 1, 0},
      {"switched off", [&] { setSearch(false); }, 2, nullptr, 1, 1},
      {"switched off again", [&] { setSearch(false); }, 2, nullptr, 1, 1},
      {"on again", [&] { setSearch(true); }, 1, &standard, 2, 1},
      {"reports of another kind or root",
       [&] {
         // One report has the right root but another kind, the other the right kind but another
         // root; neither may start a job.
         controller->iTunesDataUpdated(DeviceMonitor::ItemChanged, "/iTunes/");
         controller->iTunesDataUpdated(DeviceMonitor::RootChanged, "/Crates/");
       },
       1, &standard, 2, 1},
      {"library read again with search on", [&] { readLibrary(tenOnly); }, 1, &ten, 3, 2},
      {"on and off at once",
       [&] {
         // The step begins with the songs in the database, after 3 adds and 2 removals. Each
         // switch gets its own job, in order: remove, add, remove, which makes 4 and 4.
         setSearch(false);
         setSearch(true);
         setSearch(false);
       },
       2, nullptr, 4, 4},
      {"library read with search off again", [&] { readLibrary(standardLibrary()); }, 2, nullptr, 4, 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.event();
    // Compares addresses, not contents. The library was read in an earlier step, so one reading of
    // the tracks is enough.
    if (s.rows == &standard && standard.isEmpty())
      standard = libraryTracks();
    if (s.rows == &ten && ten.isEmpty()) {
      // This step's event has only started the read, so the tracks are asked for again until the
      // ten of the new file are listed.
      ASSERT_TRUE(settle([&] { return (ten = libraryTracks()).size() == 10; }));
    }
    const QStringList expected = s.rows ? *s.rows : QStringList();
    // All four must hold at the same time. A step that expects no change is met at once, but a job
    // it wrongly started would still raise the counts that the later steps compare.
    EXPECT_TRUE(settle([&] {
      return logged("Finished to add") == s.adds && logged("Remove iTunes from database:") == s.removes &&
             controller->iTunesDbState() == s.state && iTunesRows() == expected;
    })) << controller->iTunesDbState()
        << " " << iTunesRows().join(' ').toStdString();
  }
  // Guards against an empty list, with which the comparisons above would pass without any song.
  EXPECT_GT(standard.size(), 10);
  EXPECT_EQ(log.warnings().filter("DBDataProvider::clone()"), QStringList());
  EXPECT_EQ(logged("started to add itunes songs to DB"), 4);
}

TEST_F(ITunesDatabaseTest, ALibraryWithoutItsLibraryPlaylistAddsNoSongsButCountsAsAdded) {
  readLibrary(libraryXml(standardTracks(), {{"Party", {1, 2}}}));
  // The library has to be read before the switch, so that the add job runs on this file.
  ASSERT_TRUE(settle([&] { return controller->iTunesDbState() == 2; }));
  setSearch(true);
  ASSERT_TRUE(settle([&] { return controller->iTunesDbState() == 1; }));
  const QStringList finished = log.debugLines().filter("Finished to add");
  ASSERT_EQ(finished.size(), 1);
  // The elapsed time differs from run to run, so only the text before and after it is compared.
  EXPECT_TRUE(finished[0].startsWith("Finished to add \"/iTunes/\" songs to DB. Songs 0 elapsed "))
      << finished[0].toStdString();
  EXPECT_TRUE(finished[0].endsWith(" ms")) << finished[0].toStdString();
  EXPECT_EQ(iTunesRows(), QStringList());
}

TEST_F(ITunesDatabaseTest, ClosingTheBrowserWaitsForTheAddJob) {
  readLibrary(standardLibrary());
  ASSERT_TRUE(settle([&] { return controller->iTunesDbState() == 2; }));
  // Read now, because the iTunes root is reached through the controller.
  const QStringList tracks = libraryTracks();
  setSearch(true);
  // Follows the switch without a wait, so finding all tracks in the file means that closing waited
  // for the add job.
  controller.reset();
  DatabaseController stored;
  ASSERT_TRUE(stored.openAt(userFolder()));
  EXPECT_EQ(iTunesRows(stored), tracks);
}

TEST_F(ITunesDatabaseTest, ACopyOfTheDatabaseRootMadeOffItsThreadIsReported) {
  IDataProvider* database = controller->providerForPath("/Database/");
  const std::unique_ptr<IDataProvider> here(database->clone());
  EXPECT_EQ(log.warnings().filter("DBDataProvider::clone()"), QStringList());
  std::unique_ptr<IDataProvider> there;
  // Joined at once, so the copy is made and any warning is logged before the log is read.
  std::thread([&] { there.reset(database->clone()); }).join();
  EXPECT_EQ(log.warnings().filter("DBDataProvider::clone(). Called off the provider's thread").size(), 1);
}

}  // namespace
