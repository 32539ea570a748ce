// The small roots: "/Snapshots/" with nothing in it, and the file-system roots over the user's
// desktop and music folders on a home the test makes, the music folder following
// "/Engine/Locations/MusicPath" of a real state map.
#include "app/library/MusicStateWatch.h"
#include "app/library/SnapshotsDataProvider.h"
#include "app/library/UserFolderProviders.h"

#include "WatchUpdateRecorder.h"
#include "app/shell/panel/LocalStateMap.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace UserRootsTestLocal {

const QStringList kAudioPatterns{"*.mp3", "*.wav"};

TEST(SnapshotsDataProviderTest, IsARootRowWithNothingInIt) {
  SnapshotsDataProvider provider;
  EXPECT_EQ(provider.rootPath(), "/Snapshots/");
  const FolderPtr first = provider.rootFolder();
  const FolderPtr second = provider.rootFolder();
  ASSERT_TRUE(first && second);
  // Two calls give two objects, unlike the desktop root below, whose rootFolder is the same object
  // as its current folder.
  EXPECT_NE(first, second);
  for (const FolderPtr& root : {first, second}) {
    EXPECT_TRUE(root->path().isEmpty());
    EXPECT_EQ(root->name(), "Snapshots");
    EXPECT_FALSE(root->hasChildren());
  }
  // Even its own root cannot be entered, so there is no current folder afterwards.
  EXPECT_FALSE(provider.cd(first));
  EXPECT_FALSE(provider.currentFolder());
  EXPECT_FALSE(provider.findFolder("/Snapshots/"));
  // The lists passed in already hold an entry, so the checks also show that a refused read neither
  // clears nor extends them.
  QVector<FolderPtr> folders{first};
  EXPECT_FALSE(provider.readSubfolders(folders));
  EXPECT_EQ(folders.size(), 1);
  QVector<SongPtr> songs{SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/a.mp3"))};
  EXPECT_FALSE(provider.readAllSongs(songs));
  EXPECT_FALSE(provider.readSongs(songs, SongPtr(), 10));
  EXPECT_EQ(songs.size(), 1);
  EXPECT_FALSE(provider.resolveSong(songs[0]));
  // The count is -1 and not 0: the provider gives no number at all.
  EXPECT_EQ(provider.songCount(), -1);
  EXPECT_EQ(provider.stateWatch(), nullptr);
  std::unique_ptr<IDataProvider> clone(provider.clone());
  EXPECT_EQ(clone->rootPath(), "/Snapshots/");
}

/// A home of the test's own, with the XDG configuration empty so that the desktop and music
/// folders are the defaults below it.
class UserRootsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // qgetenv returns an empty array both for an unset and for an empty variable, so whether it
    // was set is kept separately; TearDown needs that to choose between setting and unsetting.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    // Both variables must be changed before the music watch is made, since it takes the music
    // folder when it is constructed.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
    // Takes the system's music folder, of the test's home.
    musicWatch = QSharedPointer<MusicStateWatch>::create();
  }
  void TearDown() override {
    // The providers and watches have to be gone before the real home is put back, so that no
    // search still runs under the changed environment.
    settle();
    for (const Saved& variable : saved) {
      if (variable.set)
        qputenv(variable.name, variable.value);
      else
        qunsetenv(variable.name);
    }
  }
  /// Waits for the watch's searches and delivers what they sent.
  void settle() {
    // The providers go before the watches they share, so that resetting a watch here can release
    // its last reference. A test may call this itself: on the second call from TearDown the
    // pointers are empty and the resets do nothing.
    desktop.reset();
    music.reset();
    fsWatch.reset();
    musicWatch.reset();
    QCoreApplication::processEvents();
  }
  QString dir(const QString& relative) {
    const QString path = home.filePath(relative);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }

  struct Saved {
    const char* name;
    QByteArray value;
    bool set;
  };
  std::vector<Saved> saved;
  QTemporaryDir home;
  // Made with the fixture, before SetUp changes the environment; only the music watch has to wait
  // for the new home.
  QSharedPointer<DataProviderStateWatch> fsWatch = QSharedPointer<FSStateWatch>::create();
  QSharedPointer<MusicStateWatch> musicWatch;
  std::unique_ptr<DesktopDataProvider> desktop;
  std::unique_ptr<MusicDataProvider> music;
};

TEST_F(UserRootsTest, TheDesktopRootStandsForTheDesktopAndItsCloneStandsThereToo) {
  const QString place = dir("Desktop");
  desktop = std::make_unique<DesktopDataProvider>(kAudioPatterns, fsWatch, nullptr);
  EXPECT_EQ(desktop->rootPath(), "/Desktop/");
  // Neither a missing folder nor one with an empty path leads to the root; it takes the root's
  // path, as below.
  EXPECT_FALSE(desktop->cd(FolderPtr()));
  EXPECT_FALSE(desktop->cd(FolderPtr::create(QString())));
  ASSERT_TRUE(desktop->cd(FolderPtr::create(QStringLiteral("/Desktop/"))));
  ASSERT_TRUE(desktop->currentFolder());
  // The path is the root's prefix followed by the absolute path on disk, so two slashes meet in
  // the middle.
  EXPECT_EQ(desktop->currentFolder()->path(), "/Desktop/" + place);
  EXPECT_EQ(desktop->currentFolder(), desktop->rootFolder());
  EXPECT_EQ(desktop->rootFolder()->name(), "Desktop");
  std::unique_ptr<IDataProvider> clone(desktop->clone());
  ASSERT_TRUE(clone->currentFolder());
  EXPECT_EQ(clone->currentFolder()->path(), "/Desktop/" + place);
  EXPECT_EQ(clone->stateWatch(), fsWatch.data());
  EXPECT_EQ(clone->parent(), nullptr);
}

TEST_F(UserRootsTest, ARootWithASubfolderIsMarkedAndReportedFromTheWatchsPool) {
  // Only the desktop gets a subfolder. The empty music folder is the counterpart that must stay
  // unmarked and unreported.
  dir("Desktop/Set");
  const QString place = dir("Music");
  // The recorders must be listening before the providers exist, since a search on another thread
  // could report before a later recorder was connected.
  UpdateRecorder desktopUpdates(fsWatch.data());
  UpdateRecorder musicUpdates(musicWatch.data());
  desktop = std::make_unique<DesktopDataProvider>(kAudioPatterns, fsWatch, nullptr);
  music = std::make_unique<MusicDataProvider>(kAudioPatterns, musicWatch, nullptr);
  const FolderPtr desktopRoot = desktop->rootFolder();
  const FolderPtr musicRoot = music->rootFolder();
  EXPECT_EQ(musicRoot->path(), "/Music/" + place);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !desktopUpdates.received.empty(); }));
  // Ends the music search too, so the empty list checked below means that nothing was reported,
  // not that a report was still on its way.
  settle();
  EXPECT_EQ(desktopUpdates.received, (Updates{{DeviceMonitor::ItemChanged, desktopRoot->path()}}));
  // The search runs off the test's thread, and its report is emitted there as well.
  EXPECT_NE(desktopUpdates.emittedOn.front(), QThread::currentThread());
  EXPECT_TRUE(desktopRoot->hasChildren());
  EXPECT_TRUE(musicUpdates.received.empty());
  EXPECT_FALSE(musicRoot->hasChildren());
}

TEST_F(UserRootsTest, TheMusicRootFollowsTheMusicPathProperty) {
  LocalStateMap states;
  const QString place = dir("Music");
  music = std::make_unique<MusicDataProvider>(kAudioPatterns, musicWatch, nullptr);
  EXPECT_EQ(music->stateWatch(), musicWatch.data());
  EXPECT_EQ(musicWatch->musicPath(), place) << "before the property: the system's music folder";
  UpdateRecorder updates(musicWatch.data());
  // Attaching no map is allowed and leaves the watch ready for the real one.
  musicWatch->attach(nullptr);
  musicWatch->attach(states.map());
  WarningCapture capture;
  states.text("/Engine/Locations/MusicPath", "");
  QCoreApplication::processEvents();
  EXPECT_TRUE(updates.received.empty()) << "an empty text changes nothing";
  EXPECT_EQ(musicWatch->musicPath(), place);

  // This folder is never created: the watch takes the path from the property without its being
  // there.
  const QString other = home.filePath("m");
  states.text("/Engine/Locations/MusicPath", other);
  QCoreApplication::processEvents();
  EXPECT_EQ(updates.received, (Updates{{DeviceMonitor::RootChanged, "/Music/" + other}}));
  EXPECT_FALSE(capture.debugLines().filter("set new music folder path").isEmpty());
  EXPECT_EQ(music->rootFolder()->path(), "/Music/" + other);
  EXPECT_EQ(music->rootFolder()->name(), "Music");

  std::unique_ptr<IDataProvider> clone(music->clone());
  // The music provider was never moved into a folder, so its clone has none either, while the
  // desktop's clone above took over the current one.
  EXPECT_FALSE(clone->currentFolder());
  EXPECT_EQ(clone->stateWatch(), musicWatch.data());

  // A watch that goes stops observing: it leaves the property, and a later change reaches nobody.
  Property* const musicPath = states.map()->getProperty("/Engine/Locations/MusicPath");
  const int observers = musicPath->observerCount();
  // The test, the clone and the provider all use this watch, so all three are released before the
  // observers are counted.
  musicWatch.reset();
  clone.reset();
  music.reset();
  // Exactly one observer less: the clone shared the watch and had not registered one of its own.
  EXPECT_EQ(musicPath->observerCount(), observers - 1);
  states.text("/Engine/Locations/MusicPath", home.filePath("later"));
  QCoreApplication::processEvents();
  // Still the single update from the change to "m"; the later path has added nothing.
  EXPECT_EQ(updates.received.size(), 1u);
}

}  // namespace UserRootsTestLocal
