// The data-provider interface: the base reading of songs, storing outside songs in a real song
// database, and the state watch's updates crossing threads.
#include "app/library/IDataProvider.h"

#include "ListingProvider.h"
#include "SongDatabaseFixture.h"
#include "app/library/DataProviderStateWatch.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <thread>

namespace DataProviderTestLocal {

// Each call makes a separate object, so two songs of one path can be told apart by pointer.
SongPtr fileSong(const QString& path) {
  return SongPtr::create(QStringLiteral("/FileSystem/"), path);
}

TEST(IDataProvider, TheBaseCannotContinueAListing) {
  ListingProvider provider;
  provider.songs = {fileSong("/music/a.mp3"), fileSong("/music/b.mp3")};
  const SongPtr kept = fileSong("/music/kept.mp3");

  // The list starts with one song so that appending can be told from replacing, and a refused call
  // can be seen to leave it alone.
  QVector<SongPtr> out{kept};
  // Continuing after the first of two songs would have one song left to give. The base returns
  // false instead of guessing where to resume.
  EXPECT_FALSE(provider.readSongs(out, provider.songs[0], 10));
  EXPECT_EQ(out, QVector<SongPtr>{kept});

  // Without an after-song it is the whole listing, appended.
  EXPECT_TRUE(provider.readSongs(out, SongPtr(), 1));
  // The 1 passed as the last argument does not cut the listing: both songs arrive behind the kept
  // one.
  EXPECT_EQ(out, (QVector<SongPtr>{kept, provider.songs[0], provider.songs[1]}));
}

TEST(IDataProvider, SyncWithoutADatabaseStoresNothingAndSaysSo) {
  WarningCapture capture;
  QVector<SongPtr> songs{fileSong("/music/a.mp3")};
  IDataProvider::syncSongsWithDatabase(nullptr, songs);
  EXPECT_EQ(songs[0]->id(), -1);
  // Asserted rather than expected, because the next check indexes the first warning.
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings()[0].startsWith("IDataProvider::syncSongsWithDatabase(). No song database"));
}

using SyncWithDatabase = SongDatabaseTest;

TEST_F(SyncWithDatabase, WithoutSongsTheFileIsNotTouched) {
  ASSERT_TRUE(run("insert into Songs (path, timestamp) values ('/music/kept.mp3', datetime('now'))"));
  // In SQLite's write-ahead mode a commit can land in the "-wal" file alone, so both files are
  // compared. One that cannot be opened adds no bytes.
  const auto bytes = [this] {
    QByteArray all;
    for (const QString& name : {path(), path() + "-wal"}) {
      QFile file(name);
      if (file.open(QIODevice::ReadOnly))
        all += file.readAll();
    }
    return all;
  };
  const QByteArray before = bytes();
  QVector<SongPtr> songs;
  IDataProvider::syncSongsWithDatabase(&database, songs);
  EXPECT_TRUE(songs.isEmpty());
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(column("select path from Songs"), QStringList{"/music/kept.mp3"});
}

TEST_F(SyncWithDatabase, StoredSongsComeBackWithTheirRecordAndNewOnesAreStored) {
  {
    const DatabaseEnginePtr engine = database.createEngine();
    const SongPtr stored = fileSong("/music/stored.mp3");
    stored->setTitle(QStringLiteral("Stored title"));
    ASSERT_TRUE(engine->insertSong(stored));
    // Committed, and the engine pointer dropped with this scope, before the sync looks the song
    // up.
    ASSERT_TRUE(engine->commit());
  }
  // Same path as the stored song but no title, so the title checked below can only come from the
  // database record.
  const SongPtr listed = fileSong("/music/stored.mp3");
  const SongPtr fresh = fileSong("/music/new.mp3");
  QVector<SongPtr> songs{listed, fresh};
  IDataProvider::syncSongsWithDatabase(&database, songs);

  ASSERT_EQ(songs.size(), 2);
  EXPECT_NE(songs[0], listed) << "the stored record takes the listed song's place";
  EXPECT_EQ(songs[0]->title(), "Stored title");
  EXPECT_GT(songs[0]->id(), 0);
  EXPECT_EQ(songs[0]->providerRoot(), "/FileSystem/");
  // A song without a record keeps its own object in the list, unlike the one before it.
  EXPECT_EQ(songs[1], fresh);
  EXPECT_EQ(column("select path from Songs order by idSong"), (QStringList{"/music/stored.mp3", "/music/new.mp3"}))
      << "committed in the same unit of work";
}

TEST(DataProviderStateWatch, AnUpdateFromAPoolThreadReachesTheGuiThreadQueued) {
  DataProviderStateWatch watch;
  QThread* receivedOn = nullptr;
  int status = 0;
  QString path;
  // As the connection's context it ties the lambda to this thread; without it the lambda would run
  // directly on the emitting thread. Declared after the captured locals, it is destroyed, and
  // disconnected, before them.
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
  // Once joined, the emit has returned, so a null receivedOn means the call is still queued.
  search.join();
  EXPECT_EQ(receivedOn, nullptr) << "the call waits for the GUI thread's event loop";
  ASSERT_TRUE(TestSupport::waitUntil([&] { return receivedOn != nullptr; }));
  EXPECT_EQ(receivedOn, QThread::currentThread());
  EXPECT_EQ(status, DeviceMonitor::ItemChanged);
  EXPECT_EQ(path, "/FileSystem//music/House");
}

}  // namespace DataProviderTestLocal
