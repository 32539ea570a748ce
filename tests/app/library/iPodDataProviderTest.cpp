// The iPod root on real iPod databases that libgpod writes into temporary folders, found through a
// mount table the test writes, with the songs matched in a real Velk.db.

#include "SongDatabaseFixture.h"
#include "WatchUpdateRecorder.h"
#include "app/library/SongLength.h"
#include "app/library/iPodDataProvider.h"
#include "app/library/iPodStateWatch.h"
#include "fakes/WarningCapture.h"
#include "support/ByteMutations.h"
#include "support/IPodWriter.h"
#include "support/MountInfoLines.h"
#include "support/WaitUntil.h"

#include <sys/resource.h>
#include <QFile>
#include <QStorageInfo>
#include <atomic>
#include <thread>

using TestSupport::IPodPlaylistSpec;
using TestSupport::IPodTrackSpec;
using TestSupport::mountLine;
using TestSupport::waitUntil;

namespace {

/// The processor time, in ms, that this process and its ended children have used.
qint64 processorMs() {
  const auto ms = [](const timeval& time) { return qint64(time.tv_sec) * 1000 + time.tv_usec / 1000; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

const QString kMpeg = QStringLiteral("MPEG audio file");
const QString kAac = QStringLiteral("AAC audio file");

/// Six tracks: two of the first five are AAC; the last one's file is missing.
std::vector<IPodTrackSpec> sixTracks(const QString& prefix = QString()) {
  std::vector<IPodTrackSpec> tracks;
  const QString kinds[] = {kMpeg, kAac, kMpeg, kAac, kMpeg, kMpeg};
  for (int index = 0; index < 6; ++index) {
    IPodTrackSpec track;
    track.title = prefix + QStringLiteral("Title %1").arg(index);
    track.artist = QStringLiteral("Artist %1").arg(index);
    track.album = QStringLiteral("Album");
    track.genre = QStringLiteral("House");
    track.kind = kinds[index];
    track.lengthMs = 180000 + unsigned(index) * 1000;
    track.year = 2000 + unsigned(index);
    track.bitrate = 192;
    track.file = QStringLiteral("F0%1/T%2.%3").arg(index % 2).arg(index).arg(kinds[index] == kAac ? "m4a" : "mp3");
    track.present = index != 5;
    tracks.push_back(track);
  }
  tracks[0].lengthMs = 3725000;
  return tracks;
}

const std::vector<IPodPlaylistSpec> kPlaylists = {{QStringLiteral("Party"), {4, 0, 2}},
                                                  {QStringLiteral("Road"), {5, 1}}};

QStringList titles(const QVector<SongPtr>& songs) {
  QStringList out;
  for (const SongPtr& song : songs)
    out << song->title();
  return out;
}

}  // namespace

class iPodDataProviderTest : public SongDatabaseTest {
protected:
  void SetUp() override {
    SongDatabaseTest::SetUp();
    ASSERT_TRUE(media.isValid());
    watch = QSharedPointer<iPodStateWatch>::create();
    sources.mountInfoPath = media.filePath(QStringLiteral("mountinfo"));
    sources.removablePrefixes = QStringList{media.path() + QStringLiteral("/m/")};
    sources.quickTimePresent = true;
    sources.reader = TestSupport::builtIPodReader();
  }

  QString mountAt(const QString& name) const { return media.path() + QStringLiteral("/m/") + name; }
  /// The mount table: the system's root and the given mount points.
  void mount(const QStringList& points) {
    QFile table(sources.mountInfoPath);
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    table.write(mountLine(QStringLiteral("/"), "ext4"));
    for (const QString& point : points)
      table.write(mountLine(point));
  }
  void writeStandardIPod(const QString& mountPath) {
    ASSERT_TRUE(TestSupport::writeIPod(mountPath, QStringLiteral("Pod"), sixTracks(), kPlaylists));
  }
  std::unique_ptr<iPodDataProvider> makeProvider(bool quickTime = true) {
    Sources withQuickTime = sources;
    withQuickTime.quickTimePresent = quickTime;
    return std::make_unique<iPodDataProvider>(watch, &database, nullptr, withQuickTime);
  }
  /// Runs a discovery for the report and waits until the watch said something (a report that
  /// concerns no iPod says nothing: callers follow it with one that does).
  void discover(iPodDataProvider& provider, UpdateRecorder& recorder, int status, const QString& point,
                size_t expected) {
    provider.refreshiPods(status, point);
    ASSERT_TRUE(waitUntil([&] { return recorder.received.size() >= expected; }));
  }
  FolderPtr folder(const QString& path) const { return FolderPtr::create(path); }
  QString iPodPath(const QString& mountPath) const { return QStringLiteral("/iPod/") + mountPath; }

  using Sources = iPodDataProvider::Sources;
  QTemporaryDir media;
  QSharedPointer<iPodStateWatch> watch;
  Sources sources;
};

// ---- Discovery -------------------------------------------------------------------------------------

TEST_F(iPodDataProviderTest, StartUpDiscoveryAnnouncesTheIPodAndListsItsPlaylists) {
  const QString pod = mountAt(QStringLiteral("POD"));
  writeStandardIPod(pod);
  mount({pod});
  UpdateRecorder recorder(watch.data());
  QObject owner;
  auto* provider = new iPodDataProvider(watch, &database, &owner, sources);
  ASSERT_TRUE(waitUntil([&] { return !recorder.received.empty(); }));
  EXPECT_EQ(recorder.received, (Updates{{DeviceMonitor::Plugged, iPodPath(pod)}}));
  EXPECT_TRUE(provider->rootFolder()->hasChildren());
  EXPECT_EQ(provider->rootFolder()->name(), QStringLiteral("iPod(s)"));

  QVector<FolderPtr> iPods;
  ASSERT_TRUE(provider->cd(provider->rootFolder()));
  ASSERT_TRUE(provider->readSubfolders(iPods));
  ASSERT_EQ(iPods.size(), 1);
  EXPECT_EQ(iPods[0]->path(), iPodPath(pod));
  EXPECT_EQ(iPods[0]->name(), QStorageInfo(pod).name().trimmed());
  EXPECT_TRUE(iPods[0]->hasChildren());

  // The master playlist ("Pod", every track) is not listed: the iPod folder shows every track.
  QVector<FolderPtr> playlists;
  ASSERT_TRUE(provider->cd(iPods[0]));
  ASSERT_TRUE(provider->readSubfolders(playlists));
  ASSERT_EQ(playlists.size(), 2);
  EXPECT_EQ(playlists[0]->path(), iPodPath(pod) + QStringLiteral("/Party"));
  EXPECT_EQ(playlists[0]->name(), QStringLiteral("Party"));
  EXPECT_EQ(playlists[1]->name(), QStringLiteral("Road"));
  for (const FolderPtr& playlist : playlists)
    EXPECT_FALSE(playlist->hasChildren()) << playlist->path().toStdString();

  // A playlist holds no folders; without a current folder there is nothing to read.
  QVector<FolderPtr> belowPlaylist;
  ASSERT_TRUE(provider->cd(playlists[0]));
  EXPECT_TRUE(provider->readSubfolders(belowPlaylist));
  EXPECT_TRUE(belowPlaylist.isEmpty());
  QVector<FolderPtr> none;
  EXPECT_FALSE(makeProvider()->readSubfolders(none));
}

TEST_F(iPodDataProviderTest, DriveReportsAnnounceOnlyIPods) {
  const QString pod = mountAt(QStringLiteral("POD"));
  const QString stick = mountAt(QStringLiteral("STICK"));
  writeStandardIPod(pod);
  ASSERT_TRUE(QDir().mkpath(stick + QStringLiteral("/iPod_Control/iTunes")));  // no iTunesDB
  mount({pod, stick});
  UpdateRecorder recorder(watch.data());
  auto provider = makeProvider();
  discover(*provider, recorder, 0, QString(), 1);

  // A stick is no iPod: nothing (the iPod's own report, which runs after it, shows it done). The
  // iPod taken out of the table: announced gone.
  provider->refreshiPods(DeviceMonitor::Plugged, stick);
  discover(*provider, recorder, DeviceMonitor::Plugged, pod, 2);
  mount({stick});
  discover(*provider, recorder, DeviceMonitor::Unplugged, pod, 3);
  EXPECT_EQ(recorder.received, (Updates{{DeviceMonitor::Plugged, iPodPath(pod)},
                                        {DeviceMonitor::Plugged, iPodPath(pod)},
                                        {DeviceMonitor::Unplugged, iPodPath(pod)}}));
  EXPECT_TRUE(waitUntil([&] { return !provider->rootFolder()->hasChildren(); }));
  for (QThread* thread : recorder.receivedOn)
    EXPECT_EQ(thread, QThread::currentThread());
}

// ---- Songs ---------------------------------------------------------------------------------------

TEST_F(iPodDataProviderTest, ListsTracksPageByPageAndStoresThemAsSongs) {
  const QString pod = mountAt(QStringLiteral("POD"));
  writeStandardIPod(pod);
  mount({pod});
  UpdateRecorder recorder(watch.data());
  auto withQuickTime = makeProvider(true);
  auto withoutQuickTime = makeProvider(false);
  discover(*withQuickTime, recorder, 0, QString(), 1);
  discover(*withoutQuickTime, recorder, 0, QString(), 2);
  ASSERT_TRUE(withQuickTime->cd(folder(iPodPath(pod))));
  ASSERT_TRUE(withoutQuickTime->cd(folder(iPodPath(pod))));

  const QStringList all = {"Title 0", "Title 1", "Title 2", "Title 3", "Title 4", "Title 5"};
  QVector<SongPtr> every, noAac, firstFive, fromStart, negative, page;
  ASSERT_TRUE(withQuickTime->readAllSongs(every));
  EXPECT_EQ(titles(every), all);
  ASSERT_TRUE(withoutQuickTime->readAllSongs(noAac));
  EXPECT_EQ(titles(noAac), QStringList({"Title 0", "Title 2", "Title 4", "Title 5"}));
  // Five tracks considered, two of them AAC and skipped.
  ASSERT_TRUE(withoutQuickTime->readSongs(firstFive, SongPtr(), 5));
  EXPECT_EQ(titles(firstFive), QStringList({"Title 0", "Title 2", "Title 4"}));
  // Count 0 takes every track from the first, whatever the start song.
  ASSERT_TRUE(withQuickTime->readSongs(fromStart, every[3], 0));
  EXPECT_EQ(titles(fromStart), all);
  EXPECT_FALSE(withQuickTime->readSongs(negative, SongPtr(), -1));
  EXPECT_TRUE(negative.isEmpty());
  ASSERT_TRUE(withQuickTime->readSongs(page, every[1], 2));
  EXPECT_EQ(titles(page), QStringList({"Title 2", "Title 3"}));

  // Each path is the file on the iPod; a missing file is where the database places it.
  const std::vector<IPodTrackSpec> tracks = sixTracks();
  QStringList paths;
  for (size_t index = 0; index < tracks.size(); ++index) {
    EXPECT_EQ(every[int(index)]->path(), TestSupport::iPodTrackFile(pod, tracks[index]));
    EXPECT_EQ(every[int(index)]->providerRoot(), QStringLiteral("/iPod/"));
    paths << every[int(index)]->path();
  }
  paths.sort();
  EXPECT_EQ(column(QStringLiteral("select path from Songs order by path")), paths);
}

TEST_F(iPodDataProviderTest, PlaylistsGiveTheirTracksInPlaylistOrder) {
  const QString pod = mountAt(QStringLiteral("POD"));
  writeStandardIPod(pod);
  mount({pod});
  UpdateRecorder recorder(watch.data());
  auto provider = makeProvider();
  discover(*provider, recorder, 0, QString(), 1);

  const std::vector<IPodTrackSpec> tracks = sixTracks();
  const struct {
    QString playlist;
    std::vector<int> tracks;
  } cases[] = {{QStringLiteral("Party"), {4, 0, 2}}, {QStringLiteral("Road"), {5, 1}}};
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.playlist.toStdString());
    ASSERT_TRUE(provider->cd(folder(iPodPath(pod) + QLatin1Char('/') + expected.playlist)));
    QVector<SongPtr> songs;
    ASSERT_TRUE(provider->readAllSongs(songs));
    ASSERT_EQ(songs.size(), int(expected.tracks.size()));
    for (size_t index = 0; index < expected.tracks.size(); ++index)
      EXPECT_EQ(songs[int(index)]->path(), TestSupport::iPodTrackFile(pod, tracks[size_t(expected.tracks[index])]));
  }
  // A playlist the iPod does not have lists nothing.
  QVector<SongPtr> songs;
  ASSERT_TRUE(provider->cd(folder(iPodPath(pod) + QStringLiteral("/Gone"))));
  EXPECT_FALSE(provider->readAllSongs(songs));
}

TEST_F(iPodDataProviderTest, PagesOfAPlaylistThatRepeatsATrackEndWithEveryItem) {
  const QString pod = mountAt(QStringLiteral("POD"));
  const std::vector<IPodTrackSpec> tracks = sixTracks();
  ASSERT_TRUE(TestSupport::writeIPod(pod, QStringLiteral("Pod"), tracks, {{QStringLiteral("Twice"), {0, 2, 0, 2, 4}}}));
  mount({pod});
  UpdateRecorder recorder(watch.data());
  auto provider = makeProvider();
  discover(*provider, recorder, 0, QString(), 1);
  ASSERT_TRUE(provider->cd(folder(iPodPath(pod) + QStringLiteral("/Twice"))));
  // As the song list reads: each page goes on after the last song of the one before.
  QStringList read;
  SongPtr after;
  for (int page = 0; page < 20; ++page) {
    QVector<SongPtr> songs;
    if (!provider->readSongs(songs, after, 2) || songs.isEmpty())
      break;
    for (const SongPtr& song : songs)
      read << song->title();
    after = songs.last();
  }
  EXPECT_EQ(read, (QStringList{"Title 0", "Title 2", "Title 0", "Title 2", "Title 4"}));
}

TEST_F(iPodDataProviderTest, FillsSongsFromTheirTracks) {
  const QString pod = mountAt(QStringLiteral("POD"));
  writeStandardIPod(pod);
  mount({pod});
  UpdateRecorder recorder(watch.data());
  auto provider = makeProvider();
  discover(*provider, recorder, 0, QString(), 1);
  const FolderPtr iPodFolder = folder(iPodPath(pod));
  ASSERT_TRUE(provider->cd(iPodFolder));

  QVector<SongPtr> songs;
  ASSERT_TRUE(provider->readSongs(songs, SongPtr(), 1));
  const Song& song = *songs[0];
  EXPECT_EQ(song.title(), QStringLiteral("Title 0"));
  EXPECT_EQ(song.artist(), QStringLiteral("Artist 0"));
  EXPECT_EQ(song.album(), QStringLiteral("Album"));
  EXPECT_EQ(song.genre(), QStringLiteral("House"));
  EXPECT_EQ(song.year(), QStringLiteral("2000"));
  EXPECT_EQ(song.type(), kMpeg);
  EXPECT_EQ(song.bitrate(), QStringLiteral("192"));
  EXPECT_EQ(song.length(), QStringLiteral("01:02:05"));
  EXPECT_EQ(song.metainfoState(), Song::ReadFromSource);

  // A song known by its path is filled; any other comes back as it was.
  const std::vector<IPodTrackSpec> tracks = sixTracks();
  auto known = SongPtr::create(QStringLiteral("/iPod/"), TestSupport::iPodTrackFile(pod, tracks[4]));
  EXPECT_EQ(provider->resolveSong(known), known);
  EXPECT_EQ(known->title(), QStringLiteral("Title 4"));
  EXPECT_EQ(known->length(), QStringLiteral("03:04"));
  auto unknown = SongPtr::create(QStringLiteral("/iPod/"), pod + QStringLiteral("/iPod_Control/Music/F09/X.mp3"));
  EXPECT_EQ(provider->resolveSong(unknown), unknown);
  EXPECT_TRUE(unknown->title().isEmpty());
  EXPECT_EQ(unknown->metainfoState(), Song::NothingRead);

  // The same folder in other letter case changes nothing.
  EXPECT_TRUE(provider->cd(folder(iPodPath(pod).toUpper())));
  EXPECT_EQ(provider->currentFolder(), iPodFolder);
}

TEST(SongLength, ShowsHoursFromAnHourOn) {
  const struct {
    qint64 ms;
    const char* text;
  } cases[] = {{0, "00:00"}, {65000, "01:05"}, {3599000, "59:59"}, {3599001, "00:59:59"}, {3725000, "01:02:05"}};
  for (const auto& c : cases)
    EXPECT_EQ(songLengthText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// ---- Mount paths that hold one another ---------------------------------------------------------------

TEST_F(iPodDataProviderTest, EachIPodIsFoundByItsWholeMountPath) {
  // "iPod" as a mount name, and "IPOD" beside "IPOD2": names that a plain prefix or a removal of
  // every "/iPod/" confuses.
  const QStringList names = {QStringLiteral("iPod"), QStringLiteral("IPOD"), QStringLiteral("IPOD2")};
  QStringList mounts;
  for (const QString& name : names) {
    mounts << mountAt(name);
    ASSERT_TRUE(TestSupport::writeIPod(mounts.last(), name, sixTracks(name + QLatin1Char(' ')), kPlaylists));
  }
  mount(mounts);
  UpdateRecorder recorder(watch.data());
  auto provider = makeProvider();
  discover(*provider, recorder, 0, QString(), 3);

  for (int index = 0; index < names.size(); ++index) {
    SCOPED_TRACE(names[index].toStdString());
    QVector<FolderPtr> playlists;
    ASSERT_TRUE(provider->cd(folder(iPodPath(mounts[index]))));
    ASSERT_TRUE(provider->readSubfolders(playlists));
    ASSERT_EQ(playlists.size(), 2);
    EXPECT_EQ(playlists[0]->path(), iPodPath(mounts[index]) + QStringLiteral("/Party"));
  }
  // One playlist folder after the other: "/m/iPod/Party" and "/m/IPOD/Party" differ in letter
  // case only, and are still two folders.
  for (int index = 0; index < names.size(); ++index) {
    SCOPED_TRACE(names[index].toStdString());
    const QString prefix = names[index] + QLatin1Char(' ');
    ASSERT_TRUE(provider->cd(folder(iPodPath(mounts[index]) + QStringLiteral("/Party"))));
    QVector<SongPtr> songs;
    ASSERT_TRUE(provider->readAllSongs(songs));
    EXPECT_EQ(titles(songs), QStringList({prefix + "Title 4", prefix + "Title 0", prefix + "Title 2"}));
  }
}

// ---- Threads -------------------------------------------------------------------------------------

TEST_F(iPodDataProviderTest, DriveReportsWhileClonesPageSongs) {
  const QString pod = mountAt(QStringLiteral("POD"));
  writeStandardIPod(pod);
  mount({pod});
  UpdateRecorder recorder(watch.data());
  QObject owner;
  auto* provider = new iPodDataProvider(watch, &database, &owner, sources);
  ASSERT_TRUE(waitUntil([&] { return recorder.received.size() == 1; }));
  ASSERT_TRUE(provider->cd(folder(iPodPath(pod))));

  std::atomic<bool> stop{false};
  std::atomic<int> pages{0};
  std::vector<std::unique_ptr<IDataProvider>> clones;
  for (int index = 0; index < 4; ++index)
    clones.emplace_back(provider->clone());
  std::vector<std::thread> readers;
  for (auto& clone : clones)
    readers.emplace_back([&, reader = clone.get()] {
      while (!stop) {
        QVector<SongPtr> first, second;
        if (reader->readSongs(first, SongPtr(), 3) && reader->readSongs(second, first.last(), 3) &&
            first.size() + second.size() == 6)
          ++pages;
        QVector<FolderPtr> playlists;
        reader->readSubfolders(playlists);
      }
    });
  for (int report = 0; report < 50; ++report)
    provider->refreshiPods(DeviceMonitor::Plugged, pod);
  // Each report's discovery runs while four readers keep the processors busy: the hang bound is for
  // the next announcement, not for all fifty.
  bool announced = true;
  for (std::size_t seen = recorder.received.size(); announced && seen < 51; seen = recorder.received.size())
    announced = waitUntil([&] { return recorder.received.size() > seen; }, 60000);
  stop = true;
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_TRUE(announced) << recorder.received.size();
  EXPECT_EQ(recorder.received.size(), 51u);
  EXPECT_GT(pages.load(), 0);
  QVector<SongPtr> songs;
  EXPECT_TRUE(provider->readAllSongs(songs));
  EXPECT_EQ(songs.size(), 6);
}

// ---- Damaged databases ---------------------------------------------------------------------------

TEST_F(iPodDataProviderTest, DamagedDatabasesGiveNoIPodAndALogLine) {
  const QString good = mountAt(QStringLiteral("GOOD"));
  writeStandardIPod(good);
  QFile goodFile(good + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
  ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
  const QByteArray written = goodFile.readAll();

  QByteArray hugeHeader = written.left(200);
  hugeHeader.replace(4, 4, QByteArray::fromHex("FFFFFF7F"));
  QByteArray noise(4096, '\0');
  for (int index = 0; index < noise.size(); ++index)
    noise[index] = char((index * 7919 + 13) % 251);
  const struct {
    const char* name;
    QByteArray bytes;
    bool hasDatabase;
  } cases[] = {{"empty", QByteArray(), true},
               {"cut at 100 bytes", written.left(100), true},
               {"huge header length", hugeHeader, true},
               {"random bytes", noise, true},
               {"no iTunesDB", QByteArray(), false}};
  int index = 0;
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.name);
    const QString pod = mountAt(QStringLiteral("BAD%1").arg(index++));
    ASSERT_TRUE(QDir().mkpath(pod + QStringLiteral("/iPod_Control/iTunes")));
    if (damaged.hasDatabase) {
      QFile file(pod + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(damaged.bytes);
    }
    mount({pod, good});
    WarningCapture log;
    UpdateRecorder recorder(watch.data());
    auto provider = makeProvider();
    discover(*provider, recorder, 0, QString(), 1);
    // Only the good iPod is announced; the damaged one is listed nowhere.
    EXPECT_EQ(recorder.received, (Updates{{DeviceMonitor::Plugged, iPodPath(good)}}));
    QVector<FolderPtr> iPods;
    ASSERT_TRUE(provider->cd(provider->rootFolder()));
    ASSERT_TRUE(provider->readSubfolders(iPods));
    EXPECT_EQ(iPods.size(), 1);
    if (damaged.hasDatabase) {
      EXPECT_FALSE(log.warnings().filter(pod).isEmpty()) << log.warnings().join('\n').toStdString();
    }
  }
}

TEST_F(iPodDataProviderTest, MutatedDatabasesNeverTakeThePanelDown) {
  // libgpod crashes on some of these; its reader process takes the crash, the damaged iPod is left
  // out and the good one beside it is still there.
  // A few hundred rounds in every run; VELK_LONG_RUN=1 asks for all 2,000, whose first rounds are
  // the same databases (one seed, one sequence).
  const int mutations = qEnvironmentVariableIntValue("VELK_LONG_RUN") > 0 ? 2000 : 300;
  // The bound of a round's work: the processor time of this process and of the readers it ran, which
  // a busy machine stretches over more wall time but does not add to. A sanitized build reads
  // several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kPerRunMs = 10000;
#else
  constexpr int kPerRunMs = 2000;
#endif
  // A damaged count can keep libgpod busy far longer than a good parse; the reader is ended at its
  // time limit, as the panel ends it, so here that limit has to fit inside a round.
  sources.reader.timeLimitMs = kPerRunMs / 2;
  const QString good = mountAt(QStringLiteral("GOOD"));
  const QString pod = mountAt(QStringLiteral("MUTATED"));
  writeStandardIPod(good);
  writeStandardIPod(pod);
  mount({pod, good});
  QFile database(pod + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
  ASSERT_TRUE(database.open(QIODevice::ReadOnly));
  const QByteArray written = database.readAll();
  database.close();
  ASSERT_FALSE(written.isEmpty());

  // Thousands of warnings about damaged databases would only slow the loop down.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  std::mt19937 random(20261215);
  int partlyRead = 0;
  qint64 costliest = 0;
  for (int round = 0; round < mutations; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
    database.write(TestSupport::mutatedBytes(written, round, random, TestSupport::FieldOrder::LittleEndian));
    database.close();
    const qint64 roundStart = processorMs();
    UpdateRecorder recorder(watch.data());
    auto provider = makeProvider();
    provider->refreshiPods(0, QString());
    // The iPods of one discovery are announced together; the good one is always among them.
    ASSERT_TRUE(waitUntil([&] { return !recorder.received.empty(); }, 60000));
    const Update goodOne{DeviceMonitor::Plugged, iPodPath(good)};
    ASSERT_NE(std::find(recorder.received.begin(), recorder.received.end(), goodOne), recorder.received.end());
    partlyRead += int(recorder.received.size()) - 1;

    // Every song of every folder.
    QVector<FolderPtr> iPods;
    ASSERT_TRUE(provider->cd(provider->rootFolder()));
    ASSERT_TRUE(provider->readSubfolders(iPods));
    for (const FolderPtr& iPod : iPods) {
      QVector<FolderPtr> playlists;
      QVector<SongPtr> songs;
      provider->cd(iPod);
      provider->readAllSongs(songs);
      provider->readSubfolders(playlists);
      for (const FolderPtr& playlist : playlists) {
        provider->cd(playlist);
        provider->readAllSongs(songs);
      }
    }
    const qint64 spent = processorMs() - roundStart;
    costliest = std::max(costliest, spent);
    EXPECT_LT(spent, kPerRunMs) << "ms of processor time";
  }
  qInstallMessageHandler(previous);
  std::printf("%d rounds, %d partly read, the costliest took %lld ms of processor time\n", mutations, partlyRead,
              costliest);
  // Most mutations leave a database that libgpod still reads in part.
  EXPECT_GT(partlyRead, 0);
}
