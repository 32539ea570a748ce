// Costs of the playlists root on a real "Velk.db" and a real playlist folder, where every add
// rewrites the playlist's whole M3U file. Target: one song added by location to a playlist of
// 1,000 songs, database and file together, under 20 ms. Also the total of 5,000 single adds into
// one playlist, growing from empty.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "app/library/DatabaseController.h"
#include "app/library/PlayListProvider.h"
#include "bench/LibraryBenchSongs.h"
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
  bool valid() const { return _valid; }

  std::unique_ptr<PlayListProvider> provider;

private:
  QTemporaryDir _dir;
  DatabaseController _controller;
  ilx::RefPtr<StateMap> _states{new StateMap(new TranslatorFactory, nullptr)};
  bool _valid = false;
};

void BM_AddSongToPlaylistOf1000(benchmark::State& state) {
  Playlists playlists;
  if (!playlists.valid()) {
    state.SkipWithError("cannot make the playlist");
    return;
  }
  playlists.provider->addSongs(fileSongs(1000, QStringLiteral("mix")));
  int round = 0;
  for (auto _ : state) {
    const SongPtr added = playlists.provider->addSong(QStringLiteral("/FileSystem//music/extra/%1.mp3").arg(round++));
    state.PauseTiming();
    if (!added || !playlists.provider->removeSongs({added}))
      state.SkipWithError("the song was not added");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddSongToPlaylistOf1000)->Unit(benchmark::kMillisecond);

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
