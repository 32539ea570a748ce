// Costs of the iPod root on a 20,000-track iPod that libgpod writes into a temporary folder (with an
// empty file per track), matched in a real "Velk.db". Targets: discovery and parse of the iPod
// under 1 s; readAllSongs of it with the database match under 3 s; resolveSong of the last track
// under 1 ms, through the path index made once per parse.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "Target.h"
#include "app/library/DatabaseController.h"
#include "app/library/iPodDataProvider.h"
#include "app/library/iPodStateWatch.h"
#include "platform/ipod/gpod/IPodLibrary.h"
#include "support/IPodWriter.h"
#include "support/MountInfoLines.h"

namespace {

constexpr int kTracks = 20000;
constexpr double kTargetDiscoverAndParseMs = 1000.0;

/// The CPU time of this process's ended and reaped child processes so far, in seconds.
double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

/// The iPod, its mount table and a song database, made once for every benchmark.
class BigIPod {
public:
  static BigIPod& instance() {
    static BigIPod iPod;
    return iPod;
  }
  bool valid() const { return _valid; }
  QString mount() const { return _dir.path() + QStringLiteral("/m/BIG"); }
  QString lastTrackPath() const { return TestSupport::iPodTrackFile(mount(), _lastTrack); }

  /// A provider that has discovered the iPod and stands at its folder.
  std::unique_ptr<iPodDataProvider> provider() {
    iPodDataProvider::Sources sources;
    sources.mountInfoPath = _dir.filePath(QStringLiteral("mountinfo"));
    sources.removablePrefixes = QStringList{_dir.path() + QStringLiteral("/m/")};
    sources.quickTimePresent = true;
    sources.reader = TestSupport::builtIPodReader();
    auto provider =
        std::make_unique<iPodDataProvider>(QSharedPointer<iPodStateWatch>::create(), &_database, nullptr, sources);
    provider->refreshiPods(0, QString());
    while (!provider->rootFolder()->hasChildren())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    provider->cd(FolderPtr::create(QStringLiteral("/iPod/") + mount()));
    return provider;
  }

private:
  BigIPod() {
    std::vector<TestSupport::IPodTrackSpec> tracks(kTracks);
    for (int index = 0; index < kTracks; ++index) {
      TestSupport::IPodTrackSpec& track = tracks[size_t(index)];
      track.title = QStringLiteral("Title %1").arg(index);
      track.artist = QStringLiteral("Artist %1").arg(index % 500);
      track.album = QStringLiteral("Album %1").arg(index % 2000);
      track.genre = QStringLiteral("House");
      track.lengthMs = 200000 + unsigned(index);
      track.year = 2000;
      track.bitrate = 256;
      track.file =
          QStringLiteral("F%1/T%2.mp3").arg(index % 50, 2, 10, QLatin1Char('0')).arg(index, 5, 10, QLatin1Char('0'));
    }
    _lastTrack = tracks.back();
    QFile table(_dir.filePath(QStringLiteral("mountinfo")));
    _valid = _dir.isValid() && _database.openAt(_dir.path()) &&
             TestSupport::writeIPod(mount(), QStringLiteral("Big"), tracks) && table.open(QIODevice::WriteOnly) &&
             table.write(TestSupport::mountLine(QStringLiteral("/"), "ext4") + TestSupport::mountLine(mount())) > 0;
  }

  QTemporaryDir _dir;
  DatabaseController _database;
  TestSupport::IPodTrackSpec _lastTrack;
  bool _valid = false;
};

void BM_DiscoverAndParse20000Tracks(benchmark::State& state) {
  BigIPod& big = BigIPod::instance();
  if (!big.valid()) {
    state.SkipWithError("cannot write the iPod");
    return;
  }
  const std::vector<std::string> drives = {"/", big.mount().toStdString()};
  // Velk's own time: the CPU time of this process (discovery, and the check of the reader's
  // stream) and of the reader program it runs (the parse), which has ended and been reaped when
  // the IPod is made; waits for a core, the disk and the program's start are left out.
  Bench::TargetTimer timer;
  for (auto _ : state) {
    const double processStart = Bench::processCpuSeconds(), childrenStart = childrenCpuSeconds();
    const double wallStart = Bench::wallSeconds();
    std::vector<std::string> found;
    Velk::IPod::Discover(found, drives);
    const Velk::IPod iPod(found.at(0), TestSupport::builtIPodReader());
    timer.add(1e3 * (Bench::processCpuSeconds() - processStart + childrenCpuSeconds() - childrenStart),
              1e3 * (Bench::wallSeconds() - wallStart));
    if (iPod.TrackCount() != kTracks)
      state.SkipWithError("tracks missing");
  }
  timer.report(state, Bench::TargetTimer::Worst, kTargetDiscoverAndParseMs);
}
BENCHMARK(BM_DiscoverAndParse20000Tracks)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadAllSongsWithDatabaseMatch(benchmark::State& state) {
  BigIPod& big = BigIPod::instance();
  if (!big.valid()) {
    state.SkipWithError("cannot write the iPod");
    return;
  }
  auto provider = big.provider();
  for (auto _ : state) {
    QVector<SongPtr> songs;
    if (!provider->readAllSongs(songs) || songs.size() != kTracks)
      state.SkipWithError("songs missing");
  }
}
// The first round stores every song, the later ones find them stored.
BENCHMARK(BM_ReadAllSongsWithDatabaseMatch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResolveLastTrack(benchmark::State& state) {
  BigIPod& big = BigIPod::instance();
  if (!big.valid()) {
    state.SkipWithError("cannot write the iPod");
    return;
  }
  auto provider = big.provider();
  const auto song = SongPtr::create(QStringLiteral("/iPod/"), big.lastTrackPath());
  for (auto _ : state) {
    provider->resolveSong(song);
    if (song->metainfoState() != Song::ReadFromSource)
      state.SkipWithError("the last track was not found");
  }
}
BENCHMARK(BM_ResolveLastTrack)->Unit(benchmark::kMicrosecond);

}  // namespace
