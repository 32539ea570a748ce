// The song list over a real "Velk.db" with 100,000 songs in one database folder: the time to the
// first 256 rows shown and to the full list, a sort by ARTIST, BPM and LENGTH and a two-word search
// over the sixteen columns (also the first of a list just read), each from the request to the
// finished list, before the view's reset; and the memory a loaded row costs. Targets: sorts and search under 50 ms, the
// first rows under 200 ms, the full list under 4 s, a row under 2 KB.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "ServeUntil.h"
#include "Target.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"

namespace {

constexpr int kSongs = 100000;
const QString kFolder = QStringLiteral("/Database/All");

/// The bytes the process holds allocated.
qint64 allocatedBytes() {
  return qint64(mallinfo2().uordblks);
}

/// The collection and one song list over it, made once for all benchmarks.
class Library {
public:
  Library() {
    if (!_dir.isValid() || !_database.openAt(_dir.path()))
      return;
    DBDataProvider provider(&_database);
    provider.cd(provider.rootFolder());
    provider.cd(provider.addFolder(kFolder));
    QVector<SongPtr> songs;
    songs.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
      const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"),
                                           QStringLiteral("/music/%1/%2 - Track.mp3").arg(i % 97).arg(i));
      song->setArtist(QStringLiteral("Artist %1").arg((qint64(i) * 7919) % 5000));
      song->setTitle(QStringLiteral("Title %1").arg((qint64(i) * 104729) % kSongs));
      song->setAlbum(QStringLiteral("Album %1").arg(i % 3000));
      song->setGenre(i % 3 ? QStringLiteral("House") : QStringLiteral("Techno"));
      song->setBpm(QString::number(80 + (i * 31) % 9000 / 100.0));
      song->setLength(
          QStringLiteral("%1:%2").arg((i * 13) % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
      song->setYear(QString::number(1960 + i % 60));
      songs << song;
    }
    provider.addSongs(songs);
    _states = new StateMap(new TranslatorFactory, nullptr);
    _states->setPropertyState(_states->getProperty("/Engine/Browser/SearchTerm"),
                              StringTranslator::createInitialState(""));
    _states->setPropertyState(_states->getProperty("/Engine/Browser/IgnoreTerm"),
                              StringTranslator::createInitialState(""));
    model = std::make_unique<VelkAudioDataTableModel>(QStringList{"*.mp3"}, _states.get());
    QStringList headers;
    for (int column = 0; column < 16; ++column) {
      headers << QStringLiteral("C%1").arg(column);
      model->checkColumnForSearching(column, true);
    }
    model->setColumnNames(headers);
    QObject::connect(model.get(), &VelkAudioDataTableModel::songsArrived, model.get(),
                     [this](FolderPtr, QVector<SongPtr> songs, int, int) { folderEnds += songs.isEmpty(); });
    QObject::connect(model.get(), &QAbstractItemModel::modelAboutToBeReset, [this] { ++resets; });
    valid = true;
  }

  /// Shows the folder afresh and starts reading it.
  void show() {
    folderEnds = 0;
    auto* provider = new DBDataProvider(&_database);
    provider->cd(provider->findFolder(kFolder));
    model->replaceDataProvider(provider);
    model->fetchMore(QModelIndex());
  }
  bool readToTheEnd() {
    return serveUntil([this] { return folderEnds > 0 && !model->canFetchMore(QModelIndex()); });
  }
  void search(const char* term) {
    _states->setPropertyState(_states->getProperty("/Engine/Browser/SearchTerm"),
                              StringTranslator::createInitialState(term));
  }

  bool valid = false;
  std::unique_ptr<VelkAudioDataTableModel> model;
  int folderEnds = 0;
  int resets = 0;

private:
  QTemporaryDir _dir;
  DatabaseController _database;
  ilx::RefPtr<StateMap> _states;
};

Library* library(benchmark::State& state) {
  static Library* shared = new Library;
  if (!shared->valid)
    state.SkipWithError("cannot make the collection");
  return shared->valid ? shared : nullptr;
}

void BM_FirstRowsShown(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    lib->show();
    if (!serveUntil([lib] { return lib->model->itemAt(255) != nullptr; }))
      state.SkipWithError("the first rows never came");
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_FirstRowsShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FullList(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  qint64 perRow = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lib->model->resetMediaList();
    const qint64 empty = allocatedBytes();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    lib->show();
    if (!lib->readToTheEnd() || lib->model->rowCount() != kSongs)
      state.SkipWithError("the list was not read");
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    // What the rows hold: the list read, against the list emptied.
    perRow = (allocatedBytes() - empty) / kSongs;
  }
  state.counters["bytes_per_row"] = double(perRow);
}
BENCHMARK(BM_FullList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// From a sort request to its accepted result (the reset of the views).
void BM_Sort(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  lib->show();
  lib->readToTheEnd();
  const int column = int(state.range(0));
  int round = 0;
  for (auto _ : state) {
    const int resets = lib->resets;
    QElapsedTimer timer;
    timer.start();
    lib->model->sort(column, round++ % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (!serveUntil([&] { return lib->resets > resets; }))
      state.SkipWithError("the sort never came");
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
  lib->model->sort(-1, Qt::AscendingOrder);
}
BENCHMARK(BM_Sort)
    ->Arg(MediaItem::ArtistColumn)
    ->Arg(MediaItem::BpmColumn)
    ->Arg(MediaItem::LengthColumn)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

/// From a change of the search term to the filtered list (the reset of the views).
void BM_TwoWordSearch(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  lib->show();
  lib->readToTheEnd();
  const char* const terms[] = {"house title 1", "techno artist 2"};
  int round = 0;
  for (auto _ : state) {
    const int resets = lib->resets;
    QElapsedTimer timer;
    timer.start();
    lib->search(terms[round++ % 2]);
    if (!serveUntil([&] { return lib->resets > resets; }))
      state.SkipWithError("the search never came");
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_TwoWordSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

/// The same for the first search of a list just read, which also folds the rows' texts that the
/// searches after it scan.
void BM_FirstSearchOfAList(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    int resets = lib->resets;
    lib->search("");
    serveUntil([&] { return lib->resets > resets; });
    lib->show();
    lib->readToTheEnd();
    resets = lib->resets;
    // The search runs on the pool's threads and the GUI thread: Velk's own time is the process's.
    const double processStart = Bench::processCpuSeconds(), wallStart = Bench::wallSeconds();
    lib->search("house title 1");
    if (!serveUntil([&] { return lib->resets > resets; }))
      state.SkipWithError("the search never came");
    const double wall = Bench::wallSeconds() - wallStart;
    timer.add(1e3 * (Bench::processCpuSeconds() - processStart), 1e3 * wall);
    state.SetIterationTime(wall);
  }
  timer.report(state, Bench::TargetTimer::Worst, 50.0);
}
BENCHMARK(BM_FirstSearchOfAList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
