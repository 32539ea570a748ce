// Costs of the song database on a real "Velk.db": opening a file of 100,000 songs with its checks
// (target under 500 ms), resolving 20,000 new songs in one unit and again once stored (1.5 s and
// 0.7 s), reading 4,096-song pages from the start and from the middle of that folder (100 ms each)
// and the whole folder page by page (3 s), moving a song in a 10,000-song playlist (30 ms), and
// renaming a crate with 1,000 sub-crates (50 ms). Units that change something are not committed, so
// every round starts from the same file.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "app/library/DatabaseController.h"
#include "bench/LibraryBenchSongs.h"
#include "bench/Target.h"

namespace {

constexpr int kLargeFolder = 100000;
constexpr int kNewSongs = 20000;
constexpr int kPlaylist = 10000;
constexpr int kSubCrates = 1000;

/// A stored folder at path under idParent, in the engine's unit.
FolderPtr storedFolder(DatabaseEngine& engine, const QString& path, int idParent = 0) {
  engine.insertFolder(path, idParent);
  return engine.folderByPath(path);
}

/// One database folder for every benchmark of the run, made once: "/Crates/Large" with 100,000
/// songs, "/PlayLists/Set" with 10,000, and "/Crates/Parent" with 1,000 sub-crates. A controller
/// is open only while a benchmark uses it (the connection is the process's one).
class LargeDatabase {
public:
  static LargeDatabase& instance() {
    static LargeDatabase database;
    return database;
  }
  bool valid() const { return _valid; }
  QString folder() const { return _dir.path(); }

private:
  LargeDatabase() {
    DatabaseController controller;
    if (!_dir.isValid() || !controller.openAt(_dir.path()))
      return;
    const DatabaseEnginePtr engine = controller.createEngine();
    const FolderPtr large = storedFolder(*engine, QStringLiteral("/Crates/Large"));
    QVector<SongPtr> songs = fileSongs(kLargeFolder, QStringLiteral("large"));
    engine->resolveSongs(songs);
    engine->appendSongs(large, songs);
    const FolderPtr playlist = storedFolder(*engine, QStringLiteral("/PlayLists/Set"));
    QVector<SongPtr> set = songs.mid(0, kPlaylist);
    engine->appendSongs(playlist, set);
    const FolderPtr parent = storedFolder(*engine, QStringLiteral("/Crates/Parent"));
    for (int i = 0; i < kSubCrates; ++i)
      engine->insertFolder(QStringLiteral("/Crates/Parent/Sub%1").arg(i), int(parent->id()));
    _valid = large && playlist && parent && engine->commit();
  }

  QTemporaryDir _dir;
  bool _valid = false;
};

/// The large database opened for one benchmark, or null after reporting why not.
std::unique_ptr<DatabaseController> openLarge(benchmark::State& state) {
  LargeDatabase& large = LargeDatabase::instance();
  auto controller = std::make_unique<DatabaseController>();
  if (!large.valid() || !controller->openAt(large.folder())) {
    state.SkipWithError("cannot make or open the large database");
    return nullptr;
  }
  return controller;
}

void BM_OpenLargeDatabase(benchmark::State& state) {
  LargeDatabase& large = LargeDatabase::instance();
  if (!large.valid()) {
    state.SkipWithError("cannot make the large database");
    return;
  }
  for (auto _ : state) {
    DatabaseController controller;
    if (!controller.openAt(large.folder())) {
      state.SkipWithError("the large database did not open");
      return;
    }
  }
}
BENCHMARK(BM_OpenLargeDatabase)->Unit(benchmark::kMillisecond);

/// resolveSongs of 20,000 songs in one unit, on an empty database (stored = 0) or on one where
/// they are all stored already (stored = 1).
void BM_ResolveSongs(benchmark::State& state) {
  const bool stored = state.range(0) != 0;
  QTemporaryDir dir;
  DatabaseController controller;
  if (!dir.isValid() || !controller.openAt(dir.path())) {
    state.SkipWithError("cannot open a database");
    return;
  }
  if (stored) {
    QVector<SongPtr> songs = fileSongs(kNewSongs, QStringLiteral("new"));
    const DatabaseEnginePtr engine = controller.createEngine();
    engine->resolveSongs(songs);
    if (!engine->commit()) {
      state.SkipWithError("cannot store the songs");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    QVector<SongPtr> songs = fileSongs(kNewSongs, QStringLiteral("new"));
    state.ResumeTiming();
    const DatabaseEnginePtr engine = controller.createEngine();
    engine->resolveSongs(songs);
    benchmark::DoNotOptimize(songs.last()->id());
  }
}
BENCHMARK(BM_ResolveSongs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// One 4,096-song page of the 100,000-song folder, read from its start (range 0) or after its
/// 50,000th song.
void BM_ReadPage(benchmark::State& state) {
  const std::unique_ptr<DatabaseController> controller = openLarge(state);
  if (!controller)
    return;
  const DatabaseEnginePtr engine = controller->createEngine();
  const FolderPtr large = engine->folderByPath(QStringLiteral("/Crates/Large"));
  SongPtr start;
  if (state.range(0) > 0) {
    QVector<SongPtr> before;
    if (!engine->readSongs(large, SongPtr(), int(state.range(0)), before) || before.isEmpty()) {
      state.SkipWithError("cannot read to the middle");
      return;
    }
    start = before.last();
  }
  for (auto _ : state) {
    QVector<SongPtr> page;
    engine->readSongs(large, start, 4096, page);
    if (page.size() != 4096) {
      state.SkipWithError("the page is not whole");
      return;
    }
  }
}
BENCHMARK(BM_ReadPage)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);

/// The whole 100,000-song folder, as the song list reads it: a first page of 256, then 4,096 each.
void BM_ReadWholeFolder(benchmark::State& state) {
  const std::unique_ptr<DatabaseController> controller = openLarge(state);
  if (!controller)
    return;
  const DatabaseEnginePtr engine = controller->createEngine();
  const FolderPtr large = engine->folderByPath(QStringLiteral("/Crates/Large"));
  Bench::TargetTimer timer;
  for (auto _ : state) {
    timer.start();
    QVector<SongPtr> songs;
    int page = 256;
    for (;;) {
      const int before = songs.size();
      engine->readSongs(large, songs.isEmpty() ? SongPtr() : songs.last(), page, songs);
      if (songs.size() == before)
        break;
      page = 4096;
    }
    timer.stop();
    if (songs.size() != kLargeFolder) {
      state.SkipWithError("the folder was not read whole");
      return;
    }
  }
  timer.report(state, Bench::TargetTimer::Worst, 3000.0);
}
BENCHMARK(BM_ReadWholeFolder)->Unit(benchmark::kMillisecond);

/// The first song of the 10,000-song playlist moved to its end, in a unit that is rolled back.
void BM_MoveSongPosition(benchmark::State& state) {
  const std::unique_ptr<DatabaseController> controller = openLarge(state);
  if (!controller)
    return;
  for (auto _ : state) {
    const DatabaseEnginePtr engine = controller->createEngine();
    const FolderPtr playlist = engine->folderByPath(QStringLiteral("/PlayLists/Set"));
    if (!engine->moveSongPosition(int(playlist->id()), 1, kPlaylist)) {
      state.SkipWithError("the move failed");
      return;
    }
  }
}
BENCHMARK(BM_MoveSongPosition)->Unit(benchmark::kMillisecond);

/// A crate with 1,000 sub-crates renamed, in a unit that is rolled back.
void BM_RenameCrateWithSubCrates(benchmark::State& state) {
  const std::unique_ptr<DatabaseController> controller = openLarge(state);
  if (!controller)
    return;
  for (auto _ : state) {
    const DatabaseEnginePtr engine = controller->createEngine();
    const FolderPtr parent = engine->folderByPath(QStringLiteral("/Crates/Parent"));
    if (!engine->updateFolderPath(int(parent->id()), QStringLiteral("/Crates/Renamed"))) {
      state.SkipWithError("the rename failed");
      return;
    }
  }
}
BENCHMARK(BM_RenameCrateWithSubCrates)->Unit(benchmark::kMillisecond);

}  // namespace
