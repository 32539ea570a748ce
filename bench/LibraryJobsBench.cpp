// Costs of the library's background job queue on a real "Velk.db": adding a tree of 10,000 tiny
// WAVs in 100 folders with their tags (target at least 1,000 files/s; the database's commits per
// folder are counted), a metainfo job over 10,000 songs that are up to date (under 1 s), and
// queueing 50,000 analysis jobs (under 1 s). Each round runs on a fresh database and spider.
// Adding runs the spider at idle priority, as in the program, so on a loaded machine the wall-clock
// rate measures the load; the rate per second of the process's processor time is given beside it.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <memory>

#include "app/library/DBDataProvider.h"
#include "app/library/DataSpider.h"
#include "app/library/DatabaseController.h"

namespace {

const QStringList kPatterns{"*.mp3", "*.wav"};
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kSongs = kFolders * kFilesPerFolder;
constexpr int kAnalyses = 50000;

/// The processor time of the process so far, user and system, in seconds.
double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// A WAV of 441 frames of silence, 16-bit mono at 44.1 kHz.
bool tinyWav(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  constexpr quint32 kDataBytes = 441 * 2;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + kDataBytes);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << quint32(44100) << quint32(88200) << quint16(2) << quint16(16);
  out.writeRawData("data", 4);
  out << kDataBytes;
  const QByteArray silence(int(kDataBytes), '\0');
  out.writeRawData(silence.constData(), silence.size());
  return out.status() == QDataStream::Ok;
}

/// The tree made once for every benchmark of the run: "tree/NNN/NNNNN.wav".
class Tree {
public:
  static Tree& instance() {
    static Tree tree;
    return tree;
  }
  bool valid() const { return _valid; }
  QString path() const { return _dir.filePath("tree"); }
  QStringList files() const { return _files; }

private:
  Tree() {
    _valid = _dir.isValid();
    for (int folder = 0; _valid && folder < kFolders; ++folder) {
      const QString dir = path() + QStringLiteral("/%1").arg(folder, 3, 10, QLatin1Char('0'));
      _valid = QDir().mkpath(dir);
      for (int i = 0; _valid && i < kFilesPerFolder; ++i) {
        _files << dir + QStringLiteral("/%1.wav").arg(folder * kFilesPerFolder + i, 5, 10, QLatin1Char('0'));
        _valid = tinyWav(_files.last());
      }
    }
  }
  QTemporaryDir _dir;
  QStringList _files;
  bool _valid = false;
};

/// A fresh database with a spider on it whose finishedQueue releases a semaphore.
struct Fixture {
  QTemporaryDir dir;
  DatabaseController database;
  std::unique_ptr<DataSpider> spider;
  QSemaphore finished;
  std::atomic<int> commits{0};
  sqlite3* handle = nullptr;

  bool open() {
    if (!dir.isValid() || !database.openAt(dir.path()))
      return false;
    spider = std::make_unique<DataSpider>(nullptr, kPatterns, &database);
    QObject::connect(
        spider.get(), &DataSpider::finishedQueue, spider.get(), [this] { finished.release(); }, Qt::DirectConnection);
    struct Probe : DatabaseEngine {
      explicit Probe(DatabaseController& controller) : DatabaseEngine(controller) {}
      using DatabaseEngine::connection;
    } probe(database);
    const QVariant driverHandle = probe.connection().driver()->handle();
    handle = *static_cast<sqlite3* const*>(driverHandle.data());
    sqlite3_commit_hook(handle, &Fixture::_count, this);
    return true;
  }
  ~Fixture() {
    spider.reset();
    if (handle)
      sqlite3_commit_hook(handle, nullptr, nullptr);
  }

private:
  static int _count(void* self) {
    ++static_cast<Fixture*>(self)->commits;
    return 0;
  }
};

void BM_AddFolderTree(benchmark::State& state) {
  if (!Tree::instance().valid()) {
    state.SkipWithError("cannot make the tree");
    return;
  }
  int commits = 0;
  double processorSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fixture = std::make_unique<Fixture>();
    if (!fixture->open()) {
      state.SkipWithError("cannot open a database");
      return;
    }
    const QSharedPointer<IDataProvider> store(new DBDataProvider(&fixture->database));
    const FolderPtr root = store->rootFolder();
    fixture->commits = 0;
    fixture->spider->start();
    state.ResumeTiming();
    const double before = processSeconds();
    fixture->spider->addFolder(store, root, Tree::instance().path());
    fixture->finished.acquire();
    state.PauseTiming();
    processorSeconds += processSeconds() - before;
    commits = fixture->commits;
    fixture.reset();
    state.ResumeTiming();
  }
  state.counters["files/s"] =
      benchmark::Counter(double(kSongs) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["commits/folder"] = double(commits) / kFolders;
  state.counters["files/cpu-s"] = double(kSongs) * double(state.iterations()) / processorSeconds;
}
BENCHMARK(BM_AddFolderTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MetainfoOfUpToDateSongs(benchmark::State& state) {
  if (!Tree::instance().valid()) {
    state.SkipWithError("cannot make the tree");
    return;
  }
  Fixture fixture;
  if (!fixture.open()) {
    state.SkipWithError("cannot open a database");
    return;
  }
  QVector<SongPtr> songs;
  for (const QString& path : Tree::instance().files()) {
    SongPtr song(new Song(QStringLiteral("/FileSystem/"), path));
    song->setArtist(QStringLiteral("Artist"));
    songs << song;
  }
  {
    const DatabaseEnginePtr engine = fixture.database.createEngine();
    engine->insertSongs(songs);
    engine->commit();
  }
  const QDateTime later = QDateTime::currentDateTime().addDays(1);
  for (const SongPtr& song : songs)
    song->setTimestamp(later);
  fixture.spider->start();
  for (auto _ : state) {
    fixture.spider->getMetaInfo(songs, false);
    fixture.finished.acquire();
  }
  state.counters["songs/s"] =
      benchmark::Counter(double(kSongs) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MetainfoOfUpToDateSongs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueueAnalyses(benchmark::State& state) {
  QVector<SongPtr> songs;
  songs.reserve(kAnalyses);
  for (int i = 0; i < kAnalyses; ++i)
    songs << SongPtr(new Song(QStringLiteral("/FileSystem/"), QStringLiteral("/music/%1.mp3").arg(i)));
  for (auto _ : state) {
    state.PauseTiming();
    auto spider = std::make_unique<DataSpider>(nullptr, kPatterns, nullptr);
    state.ResumeTiming();
    for (const SongPtr& song : songs)
      benchmark::DoNotOptimize(spider->createVkd(song));
    state.PauseTiming();
    spider.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QueueAnalyses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
