// The library's background job queue on real parts: the song database "Velk.db" in a folder of its
// own, the real tag reader and track analysis on files made by ffmpeg, lame and the WAV writer, and
// the engine's browser node behind a linked state map for the busy count and the adding progress.
// The 200 ms rule runs on a test clock.
#include "app/library/DBDataProvider.h"
#include "app/library/DataSpider.h"

#include "EngineBrowser.h"
#include "SongDatabaseFixture.h"
#include "TagReaderFixtures.h"
#include "common/analysis/AnalysisFileWriter.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "support/RawNames.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSqlDriver>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>

namespace DataSpiderTestLocal {

using TestSupport::holds;
using TestSupport::waitUntil;

const QStringList kAudioPatterns{"*.mp3", "*.wav"};
const char* const kVisible = "/Engine/Browser/BrowserAddingProgressVisible";
const char* const kProgress = "/Engine/Browser/BrowserAddingProgress";
const char* const kInfo = "/Engine/Browser/BrowserAddingProgressInfo";

/// A tenth of a second of sine as a 16-bit mono WAV.
bool tinyWav(const QString& path) {
  return TagReaderFixtures::wav16(path, 4410, 1, [](int, int frame) { return 0.3f * std::sin(frame * 0.06f); });
}

/// An MP3 of seconds of sine with ID3 tags, made by ffmpeg.
bool taggedMp3(const QString& path, int seconds, const QList<QPair<QString, QString>>& tags) {
  return TagFixtures::run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                QString("sine=frequency=440:duration=%1").arg(seconds), "-c:a",
                                                "libmp3lame", "-b:a", "128k"}
                                        << TagFixtures::metadata(tags) << path);
}

/// The ten-minute MP3 the analysis tests stop halfway, made once.
const QString& longMp3() {
  static QTemporaryDir dir;
  static const QString path = dir.filePath("long.mp3");
  static const bool made = taggedMp3(path, 600, {{"artist", "Long"}});
  EXPECT_TRUE(made);
  return path;
}

/// Counts the commits of the database connection, through SQLite's commit hook.
class CommitCounter {
public:
  explicit CommitCounter(DatabaseController& database) {
    struct Probe : ProbeEngine {
      using DatabaseEngine::connection;
      using ProbeEngine::ProbeEngine;
    } probe(database);
    const QVariant handle = probe.connection().driver()->handle();
    _db = *static_cast<sqlite3* const*>(handle.data());
    sqlite3_commit_hook(_db, &CommitCounter::_hook, this);
  }
  ~CommitCounter() { sqlite3_commit_hook(_db, nullptr, nullptr); }
  int count() const { return _count.load(); }

private:
  static int _hook(void* self) {
    ++static_cast<CommitCounter*>(self)->_count;
    return 0;
  }
  sqlite3* _db = nullptr;
  std::atomic<int> _count{0};
};

/// What a spider reported, in order, on the test thread.
struct Reports : QObject {
  QList<QPair<SongPtr, int>> songs;
  QList<SongPtr> started;
  QList<QPair<SongPtr, int>> vkds;
  QList<float> percent;
  QList<float> fraction;
  QList<FolderPtr> folders;
  QStringList events;  // finishedQueue and the adding states, in arrival order
  int finished = 0;

  void clear() {
    songs.clear();
    started.clear();
    vkds.clear();
    percent.clear();
    fraction.clear();
    folders.clear();
    events.clear();
    finished = 0;
  }
};

class DataSpiderTest : public SongDatabaseTest {
protected:
  void SetUp() override {
    SongDatabaseTest::SetUp();
    for (const char* path : {"/Engine/Browser/Busy", kVisible, kProgress, kInfo})
      engine.panelProperty(path);
    for (const char* path : {kVisible, kProgress, kInfo})
      link.a->getProperty(path)->addObserver(&observer);
    observer.onState = [this](Property* property) { _recordState(property); };
  }
  void TearDown() override {
    spider.reset();
    for (const char* path : {kVisible, kProgress, kInfo})
      link.a->getProperty(path)->removeObserver(&observer);
  }

  /// A spider reporting into reports; not started.
  DataSpider& make() {
    spider = std::make_unique<DataSpider>(link.a.map.get(), kAudioPatterns, &database);
    Reports* r = &reports;
    QObject::connect(spider.get(), &DataSpider::arrivedSong, r, [r](SongPtr s, int result) {
      r->songs.append({s, result});
    });
    QObject::connect(spider.get(), &DataSpider::startedVkd, r, [r](SongPtr s) { r->started.append(s); });
    QObject::connect(spider.get(), &DataSpider::arrivedVkd, r, [r](SongPtr s, int result) {
      r->vkds.append({s, result});
    });
    QObject::connect(spider.get(), qOverload<float>(&DataSpider::vkdProgress), r,
                     [r](float p) { r->percent.append(p); });
    QObject::connect(spider.get(), qOverload<SongPtr, float>(&DataSpider::vkdProgress), r,
                     [r](SongPtr, float p) { r->fraction.append(p); });
    QObject::connect(spider.get(), &DataSpider::updateFoldersTree, r, [r](FolderPtr f) { r->folders.append(f); });
    QObject::connect(spider.get(), &DataSpider::finishedQueue, r, [r] {
      ++r->finished;
      r->events << "finishedQueue";
    });
    return *spider;
  }
  bool waitFinished(int count = 1) {
    return waitUntil([&] { return reports.finished >= count; }, 60000);
  }

  /// A song of the file-system root at path, stored in the database, read at timestamp.
  SongPtr storedSong(const QString& path, const QDateTime& timestamp, const QString& artist = "Stored") {
    SongPtr song(new Song("/FileSystem/", path));
    song->setArtist(artist);
    ProbeEngine probe(database);
    EXPECT_TRUE(probe.insertSong(song));
    EXPECT_TRUE(probe.commit());
    song->setId(probe.songIdByPath(path));
    song->setTimestamp(timestamp);
    return song;
  }
  QString storedArtist(const QString& path) {
    return column("select artist from Songs where path = ?", {path}).value(0);
  }
  QString file(const QString& name) {
    const QString path = files.path() + '/' + name;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    return path;
  }

  EngineBrowser engine;
  LinkedMaps& link = engine.link;
  RecordingObserver observer;
  QTemporaryDir files;
  Reports reports;
  std::unique_ptr<DataSpider> spider;

private:
  void _recordState(Property* property) {
    if (property->path() == kVisible)
      reports.events << QString("visible %1").arg(property->translatorAs<TwoStateTranslator>()->value());
    else if (property->path() == kProgress)
      reports.events << QString("progress %1").arg(property->translatorAs<NormalizedFloatTranslator>()->value());
    else
      reports.events << "info " + property->translatorAs<StringTranslator>()->string();
  }
};

// ---- The queue -------------------------------------------------------------------------------------

TEST_F(DataSpiderTest, JobsRunByPriorityThenInTheOrderTheyCame) {
  DataSpider& s = make();
  const std::pair<const char*, SpiderJob::Priority> jobs[] = {{"first low", SpiderJob::Low},
                                                              {"normal", SpiderJob::Normal},
                                                              {"second low", SpiderJob::Low},
                                                              {"highest", SpiderJob::Highest}};
  // Queued while the thread does not run yet, as while it is busy.
  for (const auto& [name, priority] : jobs)
    s.getMetaInfo({SongPtr(new Song("/FileSystem/", file(name)))}, false, nullptr, priority);
  s.getMetaInfo({}, false);
  s.start();
  ASSERT_TRUE(waitFinished());
  QStringList order;
  for (const auto& [song, result] : reports.songs)
    order << song->path().section('/', -1);
  EXPECT_EQ(order, (QStringList{"highest", "normal", "first low", "second low"}));
  EXPECT_EQ(reports.finished, 1);

  // No songs, no job: nothing runs and nothing finishes.
  s.getMetaInfo({}, true);
  EXPECT_TRUE(holds([&] { return reports.finished == 1; }));
}

TEST_F(DataSpiderTest, ASongIsQueuedForAnalysisOnceButAgainWhileItsAnalysisRuns) {
  DataSpider& s = make();
  const QString path = file("a.wav");
  ASSERT_TRUE(tinyWav(path));
  ASSERT_TRUE(TagReaderFixtures::writeBytes(vkdPathFor(path), AnalysisFileWriter(11).hasHeader(false).data()));
  const SongPtr song(new Song("/FileSystem/", path));
  EXPECT_FALSE(s.createVkd(SongPtr()));
  EXPECT_TRUE(s.createVkd(song));
  EXPECT_FALSE(s.createVkd(SongPtr(new Song("/FileSystem/", path)))) << "the same file is queued";
  s.start();
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(reports.started.size(), 1);

  // The running analysis is out of the queue.
  const SongPtr long1(new Song("/FileSystem/", longMp3()));
  ASSERT_TRUE(s.createVkd(long1, true));
  ASSERT_TRUE(waitUntil([&] { return !reports.fraction.isEmpty(); }, 60000));
  EXPECT_TRUE(s.createVkd(SongPtr(new Song("/FileSystem/", longMp3())), true));
  s.cancelTasks(SpiderJob::CreateVkd, false);
  ASSERT_TRUE(waitFinished(2));
  EXPECT_EQ(reports.started.size(), 2) << "the queued second one was dropped by the cancel";
}

// ---- Metainfo --------------------------------------------------------------------------------------

TEST_F(DataSpiderTest, MetainfoReportsEachSongByWhatItFound) {
  const QDateTime future = QDateTime::currentDateTime().addSecs(3600);
  const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
  const QString tagged = file("tagged.mp3");
  ASSERT_TRUE(taggedMp3(tagged, 1, {{"artist", "New Artist"}, {"title", "New Title"}, {"album", "Album"}}));
  const QString quiet = file("quiet.wav"), quiet2 = file("quiet2.wav");
  ASSERT_TRUE(tinyWav(quiet));
  ASSERT_TRUE(tinyWav(quiet2));
  const QString hourLong = file("hour.wav"), hourAndOne = file("hourone.wav");
  for (const auto& [audio, length] : {std::pair<QString, QString>{hourLong, "3599000"}, {hourAndOne, "3599001"}}) {
    ASSERT_TRUE(tinyWav(audio));
    AnalysisFileWriter vkd(11);
    vkd.hasHeader(true);
    for (int position = 0; position < 13; ++position)
      vkd.string(TagReader::kMetainfoKeys[position] == 7 ? length : QString());
    ASSERT_TRUE(TagReaderFixtures::writeBytes(vkdPathFor(audio), vkd.data()));
  }

  struct Case {
    const char* what;
    SongPtr song;
    bool force;
    int reports;  // how many arrivedSong the song gets
    int result;
  };
  const SongPtr retagged = storedSong(tagged, past, "Old Artist");
  const SongPtr upToDate = storedSong(quiet, future);
  const SongPtr forced = storedSong(quiet2, future);
  const SongPtr hour = storedSong(hourLong, past);
  const SongPtr hourOne = storedSong(hourAndOne, past);
  const Case cases[] = {
      {"a gone file", SongPtr(new Song("/FileSystem/", file("gone.mp3"))), false, 1, 1},
      {"no path", SongPtr(new Song("/FileSystem/", "")), false, 1, 4},
      {"up to date", upToDate, false, 0, 0},
      {"up to date, forced", forced, true, 1, 0},
      {"retagged", retagged, false, 1, 0},
      {"59:59", hour, false, 1, 0},
      {"00:59:59", hourOne, false, 1, 0},
  };
  DataSpider& s = make();
  s.start();
  for (const Case& c : cases) {
    reports.clear();
    CommitCounter commits(database);
    s.getMetaInfo({c.song}, c.force);
    ASSERT_TRUE(waitFinished()) << c.what;
    ASSERT_EQ(reports.songs.size(), c.reports) << c.what;
    if (c.reports > 0) {
      EXPECT_EQ(reports.songs[0].first, c.song) << c.what;
      EXPECT_EQ(reports.songs[0].second, c.result) << c.what;
    }
    EXPECT_LE(commits.count(), 1) << c.what;
  }
  EXPECT_EQ(retagged->artist(), "New Artist");
  EXPECT_EQ(retagged->title(), "New Title");
  EXPECT_EQ(retagged->album(), "Album");
  EXPECT_EQ(retagged->metainfoState(), Song::ReadFromSource);
  EXPECT_EQ(storedArtist(tagged), "New Artist");
  EXPECT_EQ(upToDate->metainfoState(), Song::NothingRead);
  EXPECT_EQ(hour->length(), "59:59");
  EXPECT_EQ(hourOne->length(), "00:59:59");
}

TEST_F(DataSpiderTest, AMetainfoJobWritesAllItsSongsInOneCommit) {
  const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
  QVector<SongPtr> songs;
  for (int i = 0; i < 5; ++i) {
    const QString path = file(QString("t%1.mp3").arg(i));
    ASSERT_TRUE(taggedMp3(path, 1, {{"artist", QString("Artist %1").arg(i)}}));
    songs << storedSong(path, past);
  }
  const QString quiet = file("quiet.wav");
  ASSERT_TRUE(tinyWav(quiet));
  songs << storedSong(quiet, QDateTime::currentDateTime().addSecs(3600));
  CommitCounter commits(database);
  DataSpider& s = make();
  s.getMetaInfo(songs, false);
  s.start();
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(reports.songs.size(), 5);
  EXPECT_EQ(commits.count(), 1);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(storedArtist(songs[i]->path()), QString("Artist %1").arg(i));
}

TEST_F(DataSpiderTest, CancellingMetainfoEndsTheJobBeforeTheNextSongAndWritesNothing) {
  const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
  QVector<SongPtr> songs;
  for (int i = 0; i < 3; ++i) {
    const QString path = file(QString("t%1.mp3").arg(i));
    ASSERT_TRUE(taggedMp3(path, 1, {{"artist", "Tagged"}}));
    songs << storedSong(path, past);
  }
  CommitCounter commits(database);
  DataSpider& s = make();
  // The cancel arrives while the job reports its first song.
  QObject::connect(
      &s, &DataSpider::arrivedSong, &s, [&s] { s.cancelTasks(SpiderJob::ReadMetainfo, false); }, Qt::DirectConnection);
  s.getMetaInfo(songs, false);
  s.start();
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(reports.songs.size(), 1);
  EXPECT_EQ(commits.count(), 0);
  for (const SongPtr& song : songs)
    EXPECT_EQ(storedArtist(song->path()), "Stored");

  // The next job is not stopped by it.
  s.getMetaInfo({songs[1]}, false);
  ASSERT_TRUE(waitFinished(2));
  EXPECT_EQ(reports.songs.size(), 2);
  EXPECT_EQ(storedArtist(songs[1]->path()), "Tagged");
}

TEST_F(DataSpiderTest, JobsNeverWriteTheCallersSongsOnTheirThreadTheGuiThreadDoes) {
  // The callers' songs are rows of the song list, which other threads read: a job works on copies,
  // and what it found reaches the songs on this (the GUI) thread, before the queued reports.
  const QString tagged = file("tagged.mp3");
  ASSERT_TRUE(taggedMp3(tagged, 1, {{"artist", "New Artist"}}));
  const QString five = file("five.wav");
  ASSERT_TRUE(
      TagReaderFixtures::wav16(five, 5 * 44100, 2, [](int, int frame) { return frame % 22050 < 200 ? 0.9f : 0.0f; }));
  const SongPtr read = storedSong(tagged, QDateTime::currentDateTime().addSecs(-3600), "Old Artist");
  const SongPtr analysed(new Song("/FileSystem/", five));
  DataSpider& s = make();
  // The field each job writes (artist, BPM) and the song's state.
  struct Seen {
    QString text;
    qint32 state = -1;
  };
  // Written on the spider thread and read here under a standard lock, whose hand-over the thread
  // sanitizer sees (the semaphore only counts the reports).
  Seen atReportSeen[2];
  std::mutex seenLock;
  QSemaphore reported;
  // On the spider thread, while this thread waits below without running its event loop: the song
  // is as the job found it, unless the job wrote it there.
  QObject::connect(
      &s, &DataSpider::arrivedSong, &s,
      [&](SongPtr song) {
        const std::lock_guard<std::mutex> lock(seenLock);
        atReportSeen[0] = {song->artist(), song->metainfoState()};
        reported.release();
      },
      Qt::DirectConnection);
  QObject::connect(
      &s, &DataSpider::arrivedVkd, &s,
      [&](SongPtr song) {
        const std::lock_guard<std::mutex> lock(seenLock);
        atReportSeen[1] = {song->bpm(), song->metainfoState()};
        reported.release();
      },
      Qt::DirectConnection);
  Seen atQueuedReport[2];
  QObject::connect(&s, &DataSpider::arrivedSong, &reports, [&](SongPtr song) {
    atQueuedReport[0] = {song->artist(), song->metainfoState()};
  });
  QObject::connect(&s, &DataSpider::arrivedVkd, &reports, [&](SongPtr song) {
    atQueuedReport[1] = {song->bpm(), song->metainfoState()};
  });
  s.getMetaInfo({read}, false);
  ASSERT_TRUE(s.createVkd(analysed, true));
  s.start();
  ASSERT_TRUE(reported.tryAcquire(2, 60000));
  Seen atReport[2];
  {
    const std::lock_guard<std::mutex> lock(seenLock);
    std::copy(std::begin(atReportSeen), std::end(atReportSeen), std::begin(atReport));
  }

  EXPECT_EQ(atReport[0].text, "Old Artist");
  EXPECT_EQ(atReport[0].state, Song::NothingRead);
  EXPECT_EQ(atReport[1].text, "");
  EXPECT_EQ(atReport[1].state, Song::NothingRead);
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(atQueuedReport[0].text, "New Artist");
  EXPECT_EQ(atQueuedReport[0].state, Song::ReadFromSource);
  EXPECT_FALSE(atQueuedReport[1].text.isEmpty()) << "the analysis gives a BPM";
  EXPECT_EQ(atQueuedReport[1].state, Song::ReadFromSource);
  EXPECT_EQ(read->artist(), "New Artist");
  EXPECT_EQ(analysed->bpm(), atQueuedReport[1].text);
}

// ---- Analysis --------------------------------------------------------------------------------------

TEST_F(DataSpiderTest, AnExistingAnalysisFileIsReportedWithoutAnalysing) {
  const QString path = file("a.wav");
  ASSERT_TRUE(tinyWav(path));
  const QByteArray old = AnalysisFileWriter(11).hasHeader(false).data();
  ASSERT_TRUE(TagReaderFixtures::writeBytes(vkdPathFor(path), old));
  const SongPtr song(new Song("/FileSystem/", path));
  DataSpider& s = make();
  ASSERT_TRUE(s.createVkd(song));
  s.start();
  ASSERT_TRUE(waitFinished());
  ASSERT_EQ(reports.started.size(), 1);
  ASSERT_EQ(reports.vkds.size(), 1);
  EXPECT_EQ(reports.vkds[0].second, 0);
  EXPECT_TRUE(reports.percent.isEmpty());
  EXPECT_EQ(TagReaderFixtures::bytesOf(vkdPathFor(path)), old);
}

TEST_F(DataSpiderTest, AnAnalysisReportsItsProgressAndMarksTheSong) {
  const QString path = file("five.wav");
  ASSERT_TRUE(
      TagReaderFixtures::wav16(path, 5 * 44100, 2, [](int, int frame) { return frame % 22050 < 200 ? 0.9f : 0.0f; }));
  const SongPtr song(new Song("/FileSystem/", path));
  DataSpider& s = make();
  ASSERT_TRUE(s.createVkd(song, true));
  s.start();
  ASSERT_TRUE(waitFinished());
  ASSERT_EQ(reports.vkds.size(), 1);
  EXPECT_EQ(reports.vkds[0].second, 0);
  EXPECT_EQ(song->metainfoState(), Song::ReadFromSource);
  EXPECT_TRUE(vkdFileExists(path));
  ASSERT_GE(reports.percent.size(), 3);
  EXPECT_EQ(reports.percent.first(), 0.0f);
  EXPECT_EQ(reports.percent.last(), 100.0f);
  EXPECT_TRUE(std::is_sorted(reports.percent.begin(), reports.percent.end()));
  ASSERT_GE(reports.fraction.size(), 3);
  EXPECT_EQ(reports.fraction.first(), 0.0f);
  EXPECT_EQ(reports.fraction.last(), 1.0f);
  EXPECT_TRUE(std::is_sorted(reports.fraction.begin(), reports.fraction.end()));
}

TEST_F(DataSpiderTest, AnAnalysisStoppedHalfwayIsAFailureAndLeavesTheSongAsItWas) {
  const QByteArray older = AnalysisFileWriter(11).hasHeader(false).data();
  for (const bool withOlderFile : {false, true}) {
    SCOPED_TRACE(withOlderFile ? "with an older analysis file" : "without an analysis file");
    const QString vkd = vkdPathFor(longMp3());
    QFile::remove(vkd);
    if (withOlderFile) {
      ASSERT_TRUE(TagReaderFixtures::writeBytes(vkd, older));
    }
    reports.clear();
    DataSpider& s = make();
    const SongPtr song(new Song("/FileSystem/", longMp3()));
    song->setMetainfoState(Song::ReadFromDatabase);
    ASSERT_TRUE(s.createVkd(song, true));
    s.start();
    ASSERT_TRUE(waitUntil([&] { return !reports.fraction.isEmpty() && reports.fraction.last() > 0.05f; }, 60000));
    s.cancelTasks(SpiderJob::CreateVkd, false);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(reports.vkds.size(), 1);
    EXPECT_EQ(reports.vkds[0].second, 2);
    EXPECT_LT(reports.fraction.last(), 1.0f);
    EXPECT_EQ(song->metainfoState(), Song::ReadFromDatabase);
    EXPECT_EQ(QFile::exists(vkd), withOlderFile);
    if (withOlderFile) {
      EXPECT_EQ(TagReaderFixtures::bytesOf(vkd), older);
    }
  }
}

TEST_F(DataSpiderTest, ACancelSentJustBeforeTheAnalysisIsTakenStopsItAndOnlyIt) {
  const QString quiet = file("quiet.wav");
  ASSERT_TRUE(tinyWav(quiet));
  const QString path = file("five.wav");
  ASSERT_TRUE(
      TagReaderFixtures::wav16(path, 5 * 44100, 2, [](int, int frame) { return frame % 22050 < 200 ? 0.9f : 0.0f; }));
  DataSpider& s = make();
  // The spider reports the metainfo job ahead of the analysis; the stop comes from there, the last
  // moment before the analysis is taken.
  QObject::connect(
      &s, &DataSpider::arrivedSong, &s, [&s] { s.cancelTasks(SpiderJob::CreateVkd, false); }, Qt::DirectConnection);
  s.getMetaInfo({SongPtr(new Song("/FileSystem/", quiet))}, true);
  ASSERT_TRUE(s.createVkd(SongPtr(new Song("/FileSystem/", path)), true));
  s.start();
  ASSERT_TRUE(waitFinished());
  EXPECT_TRUE(reports.started.isEmpty());
  EXPECT_FALSE(vkdFileExists(path));

  // The stop is not kept for the next analysis.
  const SongPtr song(new Song("/FileSystem/", path));
  ASSERT_TRUE(s.createVkd(song, true));
  ASSERT_TRUE(waitFinished(2));
  ASSERT_EQ(reports.vkds.size(), 1);
  EXPECT_EQ(reports.vkds[0].second, 0);
  EXPECT_TRUE(vkdFileExists(path));
}

TEST_F(DataSpiderTest, DestroyingTheSpiderStopsARunningAnalysis) {
  QFile::remove(vkdPathFor(longMp3()));
  DataSpider& s = make();
  const SongPtr song(new Song("/FileSystem/", longMp3()));
  ASSERT_TRUE(s.createVkd(song, true));
  s.start();
  ASSERT_TRUE(waitUntil([&] { return !reports.fraction.isEmpty() && reports.fraction.last() > 0.02f; }, 60000));
  QElapsedTimer timer;
  timer.start();
  spider.reset();
  const qint64 took = timer.elapsed();
  std::printf("destroying the spider during an analysis took %lld ms\n", static_cast<long long>(took));
  EXPECT_LT(took, 10000) << "a watchdog for a hang, not a measure";
  QCoreApplication::sendPostedEvents();
  for (const auto& [reported, result] : reports.vkds)
    EXPECT_NE(result, 0);
  EXPECT_EQ(song->metainfoState(), Song::NothingRead);
  EXPECT_FALSE(vkdFileExists(longMp3()));
}

// ---- Adding folders --------------------------------------------------------------------------------

/// The folder tree the add-folder tests add: 30 tiny WAVs over three levels, the top and "1"
/// without audio, two files whose names differ only in case, and a link back to the top.
class AddFolderTest : public DataSpiderTest {
protected:
  void SetUp() override {
    DataSpiderTest::SetUp();
    top = files.path() + "/top";
    ASSERT_TRUE(QDir().mkpath(top + "/1/2/3"));
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(tinyWav(top + QString("/1/2/a%1.wav").arg(i)));
      ASSERT_TRUE(tinyWav(top + QString("/1/2/3/b%1.wav").arg(i)));
    }
    ASSERT_TRUE(QDir().mkpath(top + "/x"));
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(tinyWav(top + QString("/x/c%1.wav").arg(i)));
    ASSERT_TRUE(tinyWav(top + "/x/Tone.wav"));
    ASSERT_TRUE(tinyWav(top + "/x/tone.wav"));
    ASSERT_TRUE(QFile::link(top, top + "/x/loop"));
    ASSERT_TRUE(QFile::link(top + "/x/c0.wav", top + "/x/not-a-folder"));
    db = QSharedPointer<IDataProvider>(new DBDataProvider(&database));
    dbRoot = db->rootFolder();
  }
  QStringList storedFolders() { return column("select path from Folders order by path"); }
  int storedSongs() { return column("select count(*) from Songs").value(0).toInt(); }

  QString top;
  QSharedPointer<IDataProvider> db;
  FolderPtr dbRoot;
};

TEST_F(AddFolderTest, FoldersWithAudioAreStoredAndTheProgressEnds) {
  DataSpider& s = make();
  std::atomic<qint64> now{0};
  // Every reading of the clock is a second later: every update goes through.
  s.setTimeSource([&now] { return now += 1000; });
  int addingStarted = 0;
  QObject::connect(&s, &DataSpider::addingFolder, &reports, [&](bool on) { addingStarted += on; });
  s.addFolder(db, dbRoot, top);
  s.start();
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(storedFolders(), (QStringList{"/Database/", "/Database/" + top + "/1/2", "/Database/" + top + "/1/2/3",
                                          "/Database/" + top + "/x"}));
  EXPECT_EQ(storedSongs(), 30) << "Tone.wav and tone.wav are two songs";
  EXPECT_EQ(column("select count(*) from Relations where idFolder = ?", {dbRoot->id()}).value(0), "30");
  EXPECT_EQ(addingStarted, 5) << "top, 1, 2, 3 and x, the loop not followed";
  EXPECT_EQ(reports.folders.size(), 3);

  // Shown, then hidden at 0 before the queue reports that it finished.
  ASSERT_TRUE(reports.events.contains("visible 1"));
  const int last = reports.events.lastIndexOf("finishedQueue");
  EXPECT_EQ(last, reports.events.size() - 1);
  EXPECT_EQ(reports.events.lastIndexOf(QRegExp("visible .*")), reports.events.lastIndexOf("visible 0"));
  EXPECT_LT(reports.events.lastIndexOf("visible 0"), last);
  EXPECT_EQ(reports.events.lastIndexOf(QRegExp("progress .*")), reports.events.lastIndexOf("progress 0"));
  EXPECT_FALSE(reports.events.filter("info Gathering information on " + top).isEmpty());
  EXPECT_FALSE(reports.events.filter("info Adding: " + top + "/x/tone.wav ").isEmpty());
  EXPECT_TRUE(reports.events.contains(QString("progress 1")));
}

TEST_F(AddFolderTest, TheProgressTextsChangeAtMostEvery200ms) {
  struct Case {
    const char* what;
    qint64 step;  // ms the clock moves at each reading
  };
  for (const Case& c : {Case{"a stopped clock", 0}, Case{"10 ms per reading", 10}, Case{"90 ms per reading", 90}}) {
    SCOPED_TRACE(c.what);
    reports.clear();
    DataSpider& s = make();
    auto now = std::make_shared<std::atomic<qint64>>(0);
    const qint64 step = c.step;
    s.setTimeSource([now, step] { return *now += step; });
    s.addFolder(db, dbRoot, top);
    s.start();
    ASSERT_TRUE(waitFinished());
    const qint64 elapsed = *now;
    const int texts = reports.events.filter(QRegExp("^info (Gathering|Adding)")).size();
    EXPECT_LE(texts, elapsed / 200) << "texts over " << elapsed << " ms of the clock";
    if (step == 0) {
      EXPECT_EQ(texts, 0);
    } else {
      EXPECT_GT(texts, 0);
    }
    spider.reset();
  }
}

/// A database root whose adding of songs waits at a gate, on the spider thread.
class GatedStore : public DBDataProvider {
public:
  GatedStore(DatabaseController* database, QSemaphore* inside, QSemaphore* resume)
      : DBDataProvider(database), _inside(inside), _resume(resume) {}
  void addSongs(const QVector<SongPtr>& songs) override {
    _inside->release();
    _resume->acquire();
    DBDataProvider::addSongs(songs);
  }

private:
  QSemaphore* _inside;
  QSemaphore* _resume;
};

TEST_F(AddFolderTest, ACancelWhileAddingStopsAndNoAddJobRunsAfterIt) {
  QSemaphore inside, resume;
  const QSharedPointer<IDataProvider> store(new GatedStore(&database, &inside, &resume));
  DataSpider& s = make();
  std::atomic<bool> cancelled{false};
  std::atomic<int> startedAfter{0};
  QObject::connect(
      &s, &DataSpider::addingFolder, &s, [&](bool on) { startedAfter += on && cancelled; }, Qt::DirectConnection);
  s.addFolder(store, store->rootFolder(), top);
  s.start();
  // The first folder with audio is being stored.
  ASSERT_TRUE(inside.tryAcquire(1, 60000));
  const int foldersBefore = storedFolders().size();
  s.cancelTasks(SpiderJob::AddFolder, false);
  cancelled = true;
  resume.release(100);
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(startedAfter, 0);
  EXPECT_EQ(storedFolders().size(), foldersBefore);
  EXPECT_TRUE(holds([&] { return reports.finished == 1; }));
  EXPECT_EQ(reports.events.lastIndexOf(QRegExp("visible .*")), reports.events.lastIndexOf("visible 0"));
}

// The running job queues the folders below it one by one; a cancel that falls among them must leave
// none queued, or the one queued just after the purge runs once the stop is forgotten. The cancel
// is sent after a delay near the end of the wide folder's own job, again and again until it has
// fallen inside that job often enough. The wide folder's job is the first to begin; when the next
// report is not its end but another job's beginning, it stopped early and a job ran after the stop.
TEST_F(AddFolderTest, ACancelAmongTheQueuedSubfoldersLeavesNoAddJob) {
  const QString wide = files.path() + "/wide";
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(QDir().mkpath(wide + QString("/%1").arg(i)));
  using Clock = std::chrono::steady_clock;
  DataSpider& s = make();
  // A clock that never moves: no progress text, and no counting of the tree before the job.
  s.setTimeSource([] { return qint64(0); });
  QSemaphore begun;
  std::mutex eventsLock;
  QVector<bool> events;  // addingFolder's argument, in order, since the add was queued
  Clock::time_point wideBegan, wideEnded;
  QObject::connect(
      &s, &DataSpider::addingFolder, &s,
      [&](bool on) {
        const std::lock_guard<std::mutex> lock(eventsLock);
        events.append(on);
        if (events.size() == 2)
          wideEnded = Clock::now();
        if (events.size() == 1) {
          wideBegan = Clock::now();
          begun.release();
        }
      },
      Qt::DirectConnection);
  const auto reported = [&] {
    const std::lock_guard<std::mutex> lock(eventsLock);
    return events;
  };
  s.start();

  // One whole add, to learn how long the wide folder's own job takes.
  s.addFolder(db, dbRoot, wide);
  ASSERT_TRUE(begun.tryAcquire(1, 60000));
  ASSERT_TRUE(waitFinished(1));
  ASSERT_EQ(reported().count(true), 1001);
  ASSERT_FALSE(reported().value(1, true));
  const Clock::duration span = wideEnded - wideBegan;

  // A staircase on the delay: later after a cancel that fell inside the job, sooner after one that
  // came when it had ended. It settles at the job's end, among the subfolders being queued.
  Clock::duration delay = span / 2;
  const Clock::duration step = span / 40;
  int landed = 0;
  for (int attempt = 0; attempt < 300 && landed < 30; ++attempt) {
    SCOPED_TRACE(attempt);
    {
      const std::lock_guard<std::mutex> lock(eventsLock);
      events.clear();
    }
    s.addFolder(db, dbRoot, wide);
    ASSERT_TRUE(begun.tryAcquire(1, 60000));
    const Clock::time_point until = Clock::now() + delay;
    while (Clock::now() < until) {
    }
    s.cancelTasks(SpiderJob::AddFolder, false);
    ASSERT_TRUE(waitFinished(attempt + 2));
    const QVector<bool> after = reported();
    ASSERT_FALSE(after.value(1, false)) << "an add job began after the cancel stopped the wide folder's job";
    const bool inside = after.size() == 1;
    landed += inside;
    delay = std::max(Clock::duration(0), inside ? delay + step : delay - step);
  }
  EXPECT_GE(landed, 30) << "the cancel never fell inside the wide folder's job";
}

TEST_F(AddFolderTest, AnAddCancelledWhileTheTagsAreReadLeavesNoEmptyFolder) {
  DataSpider& s = make();
  // The spider reads its clock once before the folder's files and twice for each file: the fourth
  // reading falls among the files, where it waits until the add is cancelled.
  QSemaphore inside, resume;
  std::atomic<int> readings{0};
  std::atomic<qint64> now{0};
  s.setTimeSource([&] {
    if (++readings == 4) {
      inside.release();
      resume.acquire();
    }
    return now += 1000;
  });
  s.addFolder(db, dbRoot, top + "/x", false);
  s.start();
  ASSERT_TRUE(inside.tryAcquire(1, 60000));
  s.cancelTasks(SpiderJob::AddFolder, false);
  resume.release();
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(storedFolders(), QStringList{"/Database/"});
  EXPECT_EQ(column("select count(*) from Relations").value(0), "0");
}

// Latin-1 names are no valid UTF-8: the folder and its songs are stored all the same, under names
// that open, and the songs' files are read. A valid name with characters of the kept block is read
// too. The browser's songs of such names get their tags.
TEST_F(DataSpiderTest, AddingAFolderTakesNamesThatAreNoValidUtf8AndReadsTheirFiles) {
  using TestSupport::rawPath;
  const QString source = file("source/two seconds.wav");
  ASSERT_TRUE(
      TagReaderFixtures::wav16(source, 88200, 1, [](int, int frame) { return 0.3f * std::sin(frame * 0.06f); }));
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QString top = raw.path();
  ASSERT_TRUE(TestSupport::copyToRaw(source, rawPath(top, "Caf\xE9.wav")));
  ASSERT_TRUE(TestSupport::copyToRaw(source, rawPath(top, "Loop \xEE\xBF\xA9.wav")));
  ASSERT_TRUE(TestSupport::makeRawFolder(rawPath(top, "Dossier \xE9t\xE9")));
  ASSERT_TRUE(TestSupport::copyToRaw(source, rawPath(top, "Dossier \xE9t\xE9/inner.wav")));
  const QSharedPointer<IDataProvider> db(new DBDataProvider(&database));
  const FolderPtr dbRoot = db->rootFolder();

  DataSpider& s = make();
  s.addFolder(db, dbRoot, top);
  s.start();
  ASSERT_TRUE(waitFinished());
  const QChar kept(0xEFE9);
  const QString dossier = top + "/Dossier " + kept + "t" + kept;
  EXPECT_EQ(column("select path from Folders order by path"),
            (QStringList{"/Database/", "/Database/" + top, "/Database/" + dossier}));
  const QStringList expected{top + "/Caf" + kept + ".wav",
                             top + "/Loop " + QChar(0xEFEE) + QChar(0xEFBF) + QChar(0xEFA9) + ".wav",
                             dossier + "/inner.wav"};
  for (const QString& path : expected) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(column("select type || ' ' || length from Songs where path = ?", {path}), QStringList{"WAV 00:02"});
  }
  EXPECT_EQ(column("select count(*) from Songs").value(0), "3");

  // A song the file-system root lists under such a name has its tags read as well.
  reports.clear();
  const SongPtr listed(new Song("/FileSystem/", expected.first()));
  s.getMetaInfo({listed}, true);
  ASSERT_TRUE(waitFinished());
  ASSERT_EQ(reports.songs.size(), 1);
  EXPECT_EQ(reports.songs.first().second, 0);
  EXPECT_EQ(listed->length(), "00:02");
}

}  // namespace DataSpiderTestLocal
