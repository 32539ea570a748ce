// Costs of the database and crates roots' editing on a real "Velk.db" of 50,000 songs, kept as the
// add-folder job keeps them: fifty folders of 1,000 songs under "/Database/", all of them also in
// the root. Targets: removing one song from a three-level crate family under 5 ms, adding 1,000
// songs to "/Crates/A/B/C" under 300 ms, removing 1,000 songs from "/Database/A" under 1 s. What a
// round changes is put back outside the timing, so every round starts from the same file.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "bench/LibraryBenchSongs.h"
#include "bench/Target.h"

namespace {

constexpr int kFolders = 50;
constexpr int kFolderSongs = 1000;
constexpr int kBatch = 1000;

/// The collection, open for one benchmark, with a database and a crates root over it.
class Collection {
public:
  Collection() {
    if (!_dir.isValid() || !_controller.openAt(_dir.path()))
      return;
    database = std::make_unique<DBDataProvider>(&_controller);
    crates = std::make_unique<CrateProvider>(QSharedPointer<CrateStateWatch>::create(), &_controller);
    for (int folder = 0; folder < kFolders; ++folder) {
      database->cd(database->rootFolder());
      database->cd(database->addFolder(QStringLiteral("/Database/Folder%1").arg(folder)));
      database->addSongs(fileSongs(kFolderSongs, QStringLiteral("folder%1").arg(folder)));
    }
    database->cd(database->rootFolder());
    database->cd(database->addFolder(QStringLiteral("/Database/A")));
    for (const QString& path :
         {QStringLiteral("/Crates/A"), QStringLiteral("/Crates/A/B"), QStringLiteral("/Crates/A/B/C")})
      crates->cd(crates->addFolder(path));
    _valid = database->currentFolder() && crates->currentFolder() && database->rootFolder() &&
             _controller.createEngine()->songCount(database->rootFolder()) == kFolders * kFolderSongs;
  }
  bool valid() const { return _valid; }
  DatabaseController& controller() { return _controller; }

  std::unique_ptr<DBDataProvider> database;
  std::unique_ptr<CrateProvider> crates;

private:
  QTemporaryDir _dir;
  DatabaseController _controller;
  bool _valid = false;
};

/// The collection for one benchmark, or null after saying why not.
std::unique_ptr<Collection> makeCollection(benchmark::State& state) {
  auto collection = std::make_unique<Collection>();
  if (collection->valid())
    return collection;
  state.SkipWithError("cannot make the collection");
  return nullptr;
}

/// The songs of the provider's current folder.
QVector<SongPtr> currentSongs(IDataProvider& provider) {
  QVector<SongPtr> songs;
  provider.readAllSongs(songs);
  return songs;
}

void BM_RemoveSongFromCrateFamily(benchmark::State& state) {
  const std::unique_ptr<Collection> collection = makeCollection(state);
  if (!collection)
    return;
  CrateProvider& crates = *collection->crates;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    state.PauseTiming();
    const SongPtr song = crates.addSong(QStringLiteral("/FileSystem//music/folder0/000000 - Track.mp3"));
    state.ResumeTiming();
    timer.start();
    const bool removed = song && crates.removeSongs({song});
    timer.stop();
    if (!removed) {
      state.SkipWithError("the song was not added and removed");
      return;
    }
  }
  timer.report(state, Bench::TargetTimer::P99, 5.0);
}
BENCHMARK(BM_RemoveSongFromCrateFamily)->Unit(benchmark::kMillisecond);

void BM_AddSongsToSubCrate(benchmark::State& state) {
  const std::unique_ptr<Collection> collection = makeCollection(state);
  if (!collection)
    return;
  CrateProvider& crates = *collection->crates;
  for (auto _ : state) {
    state.PauseTiming();
    const QVector<SongPtr> songs = fileSongs(kBatch, QStringLiteral("new"));
    state.ResumeTiming();
    crates.addSongs(songs);
    state.PauseTiming();
    const bool added = crates.songCount() == kBatch;
    collection->controller().execute(QStringLiteral("delete from Relations where idSong in (select idSong from "
                                                    "Songs where path like '/music/new/%')"),
                                     QStringLiteral("Drop the new relations"));
    collection->controller().execute(QStringLiteral("delete from Songs where path like '/music/new/%'"),
                                     QStringLiteral("Drop the new songs"));
    state.ResumeTiming();
    if (!added) {
      state.SkipWithError("the songs were not added");
      return;
    }
  }
}
BENCHMARK(BM_AddSongsToSubCrate)->Unit(benchmark::kMillisecond);

void BM_RemoveSongsFromDatabaseFolder(benchmark::State& state) {
  const std::unique_ptr<Collection> collection = makeCollection(state);
  if (!collection)
    return;
  DBDataProvider& database = *collection->database;
  // Songs of the collection, so that they leave only A and the root.
  const QVector<SongPtr> batch = fileSongs(kBatch, QStringLiteral("folder7"));
  Bench::TargetTimer timer;
  for (auto _ : state) {
    state.PauseTiming();
    collection->controller().execute(QStringLiteral("delete from Relations where idFolder in (select idFolder from "
                                                    "Folders where path = '/Database/Folder7')"),
                                     QStringLiteral("Leave the songs to A"));
    database.addSongs(batch);
    const QVector<SongPtr> songs = currentSongs(database);
    state.ResumeTiming();
    timer.start();
    const bool removed = database.removeSongs(songs);
    timer.stop();
    if (songs.size() != kBatch || !removed) {
      state.SkipWithError("the songs were not added and removed");
      return;
    }
  }
  timer.report(state, Bench::TargetTimer::Worst, 1000.0);
}
BENCHMARK(BM_RemoveSongsFromDatabaseFolder)->Unit(benchmark::kMillisecond);

}  // namespace
