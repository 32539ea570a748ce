// Costs of the playlists root on a real "Velk.db" and a real playlist folder, where every add
// rewrites the playlist's whole M3U file. Target: one song added by location to a playlist of 1,000
// songs, database and file together, under 20 ms, alone and as one of 100 dropped at once. Also the
// total of 5,000 single adds into one playlist, growing from empty.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "app/library/DatabaseController.h"
#include "app/library/PlayListProvider.h"
#include "bench/LibraryBenchSongs.h"
#include "bench/Target.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"

namespace {

/// A database and a playlists root whose files go to a folder of their own.
class Playlists {
public:
  Playlists() {
    if (!_dir.isValid() || !_controller.openAt(_dir.path()) || !QDir().mkpath(_dir.filePath("pl")))
      return;
    _states->getProperty("/Engine/Locations/PlaylistPath")
        ->setStateRaw(StringTranslator::createInitialState(_dir.filePath("pl").toUtf8()));
    provider = std::make_unique<PlayListProvider>(_states.get(), &_controller);
    provider->attach(_states.get());
    provider->cd(provider->addFolder(QStringLiteral("/PlayLists/Mix")));
    _valid = provider->currentFolder() && !provider->playlistFolder().isEmpty();
  }
  ~Playlists() {
    if (provider)
      provider->detach(_states.get());
  }
  /// Fills the playlist with 1,000 songs; false, with the benchmark's error set, when there is none.
  bool holdThousand(benchmark::State& state) {
    if (!_valid) {
      state.SkipWithError("cannot make the playlist");
      return false;
    }
    provider->addSongs(fileSongs(1000, QStringLiteral("mix")));
    return true;
  }

  std::unique_ptr<PlayListProvider> provider;

private:
  QTemporaryDir _dir;
  DatabaseController _controller;
  ilx::RefPtr<StateMap> _states{new StateMap(new TranslatorFactory, nullptr)};
  bool _valid = false;
};

void BM_AddSongToPlaylistOf1000(benchmark::State& state) {
  Playlists playlists;
  if (!playlists.holdThousand(state))
    return;
  int round = 0;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    timer.start();
    const SongPtr added = playlists.provider->addSong(QStringLiteral("/FileSystem//music/extra/%1.mp3").arg(round++));
    timer.stop();
    state.PauseTiming();
    if (!added || !playlists.provider->removeSongs({added}))
      state.SkipWithError("the song was not added");
    state.ResumeTiming();
  }
  timer.report(state, Bench::TargetTimer::Mean, 20.0);
}
BENCHMARK(BM_AddSongToPlaylistOf1000)->Unit(benchmark::kMillisecond);

/// 100 songs dropped on a playlist of 1,000 at once: added one by one in one event handler. The
/// figure is per song.
void BM_DropHundredOnPlaylistOf1000(benchmark::State& state) {
  Playlists playlists;
  if (!playlists.holdThousand(state))
    return;
  int round = 0;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    QVector<SongPtr> added;
    QEventLoop loop;
    const double own = Bench::threadCpuSeconds(), wall = Bench::wallSeconds();
    QTimer::singleShot(0, &loop, [&] {
      for (int song = 0; song < 100; ++song)
        added.append(playlists.provider->addSong(QStringLiteral("/FileSystem//music/drop/%1.mp3").arg(round++)));
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    timer.add(1e3 * (Bench::threadCpuSeconds() - own) / 100.0, 1e3 * (Bench::wallSeconds() - wall) / 100.0);
    state.PauseTiming();
    if (added.contains(SongPtr()) || !playlists.provider->removeSongs(added))
      state.SkipWithError("the songs were not added");
    state.ResumeTiming();
  }
  timer.report(state, Bench::TargetTimer::Mean, 20.0);
}
BENCHMARK(BM_DropHundredOnPlaylistOf1000)->Unit(benchmark::kMillisecond);

void BM_FiveThousandSingleAdds(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto playlists = std::make_unique<Playlists>();
    state.ResumeTiming();
    for (int song = 0; song < 5000; ++song)
      playlists->provider->addSong(QStringLiteral("/FileSystem//music/single/%1.mp3").arg(song));
    state.PauseTiming();
    playlists.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FiveThousandSingleAdds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
