// The data-provider interface: the base reading of songs, storing outside songs in the database
// (against the recording database until the real one is there), and the state watch's updates
// crossing threads.
#include "app/library/IDataProvider.h"

#include "ListingProvider.h"
#include "app/library/DataProviderStateWatch.h"
#include "fakes/RecordingSongDatabase.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QThread>
#include <thread>

namespace {

SongPtr fileSong(const QString& path) {
  return SongPtr::create(QStringLiteral("/FileSystem/"), path);
}

TEST(IDataProvider, TheBaseCannotContinueAListing) {
  ListingProvider provider;
  provider.songs = {fileSong("/music/a.mp3"), fileSong("/music/b.mp3")};
  const SongPtr kept = fileSong("/music/kept.mp3");

  QVector<SongPtr> out{kept};
  EXPECT_FALSE(provider.readSongs(out, provider.songs[0], 10));
  EXPECT_EQ(out, QVector<SongPtr>{kept});

  // Without an after-song it is the whole listing, appended.
  EXPECT_TRUE(provider.readSongs(out, SongPtr(), 1));
  EXPECT_EQ(out, (QVector<SongPtr>{kept, provider.songs[0], provider.songs[1]}));
}

TEST(IDataProvider, SyncWithoutSongsOpensNoDatabaseEngine) {
  CallLog log;
  RecordingSongDatabase database(log);
  QVector<SongPtr> songs;
  IDataProvider::syncSongsWithDatabase(&database, songs);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(songs.isEmpty());
}

TEST(IDataProvider, SyncMergesStoredAndNewSongsInOneUnitOfWork) {
  CallLog log;
  RecordingSongDatabase database(log);
  const SongPtr stored = database.store(fileSong("/music/stored.mp3"));
  stored->setTitle(QStringLiteral("Stored title"));

  const SongPtr listed = fileSong("/music/stored.mp3");
  const SongPtr fresh = fileSong("/music/new.mp3");
  QVector<SongPtr> songs{listed, fresh};
  IDataProvider::syncSongsWithDatabase(&database, songs);

  EXPECT_EQ(log.lines(), (std::vector<std::string>{"database.createEngine", "engine.resolveSongs 2", "engine.commit"}));
  ASSERT_EQ(songs.size(), 2);
  EXPECT_EQ(songs[0], stored) << "the stored record, with its id and fields, takes the listed song's place";
  EXPECT_EQ(songs[0]->title(), "Stored title");
  EXPECT_EQ(songs[1], fresh);
  EXPECT_GT(fresh->id(), stored->id());
  EXPECT_EQ(database.stored(QStringLiteral("/music/new.mp3")), fresh);
}

TEST(DataProviderStateWatch, AnUpdateFromAPoolThreadReachesTheGuiThreadQueued) {
  DataProviderStateWatch watch;
  QThread* receivedOn = nullptr;
  int status = 0;
  QString path;
  QObject receiver;
  QObject::connect(&watch, &DataProviderStateWatch::dataUpdated, &receiver,
                   [&](DeviceMonitor::eStatus s, const QString& p) {
                     receivedOn = QThread::currentThread();
                     status = s;
                     path = p;
                   });
  // A thread of its own plays the pool thread of the subfolder search (the thread sanitizer sees
  // its join, not Qt's pool's).
  std::thread search(
      [&] { emit watch.dataUpdated(DeviceMonitor::ItemChanged, QStringLiteral("/FileSystem//music/House")); });
  search.join();
  EXPECT_EQ(receivedOn, nullptr) << "the call waits for the GUI thread's event loop";
  ASSERT_TRUE(TestSupport::waitUntil([&] { return receivedOn != nullptr; }));
  EXPECT_EQ(receivedOn, QThread::currentThread());
  EXPECT_EQ(status, DeviceMonitor::ItemChanged);
  EXPECT_EQ(path, "/FileSystem//music/House");
}

}  // namespace
