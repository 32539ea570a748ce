// The song list's rows changing over a real "Velk.db": removing 1,000 scattered rows (1,000 runs)
// from a 100,000-row list, from the removal task's result to the rows gone; and a drop moving 50
// songs within a 10,000-song playlist, the store's renumbering included. Targets: under 100 ms and
// under 500 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "LibraryBenchSongs.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "app/library/PlayListProvider.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"

namespace {

constexpr int kRows = 100000;
constexpr int kPlaylistSongs = 10000;
const QString kFolder = QStringLiteral("/Database/All");
const QString kPlaylist = QStringLiteral("/PlayLists/Long");

/// The collection, a playlist and one song list over them, made once for all benchmarks.
class Library {
public:
  Library() {
    if (!_dir.isValid() || !_database.openAt(_dir.path()))
      return;
    _states = new StateMap(new TranslatorFactory, nullptr);
    DBDataProvider folder(&_database);
    folder.cd(folder.rootFolder());
    folder.cd(folder.addFolder(kFolder));
    folder.addSongs(fileSongs(kRows, QStringLiteral("all")));
    PlayListProvider playlist(_states.get(), &_database);
    playlist.cd(playlist.addFolder(kPlaylist));
    playlist.addSongs(fileSongs(kPlaylistSongs, QStringLiteral("long")));
    model = std::make_unique<VelkAudioDataTableModel>(QStringList{"*.mp3"}, _states.get());
    QStringList headers;
    for (int column = 0; column < 16; ++column)
      headers << QStringLiteral("C%1").arg(column);
    model->setColumnNames(headers);
    QObject::connect(model.get(), &VelkAudioDataTableModel::songsArrived, model.get(),
                     [this](FolderPtr, QVector<SongPtr> songs, int, int) { _folderEnds += songs.isEmpty(); });
    valid = true;
  }

  /// Shows the folder at path afresh and reads it to its end; false after a minute.
  bool showRead(const QString& path) {
    IDataProvider* provider = path.startsWith(QStringLiteral("/PlayLists/"))
                                  ? static_cast<IDataProvider*>(new PlayListProvider(_states.get(), &_database))
                                  : new DBDataProvider(&_database);
    provider->cd(provider->findFolder(path));
    _folderEnds = 0;
    model->replaceDataProvider(provider);
    model->fetchMore(QModelIndex());
    QElapsedTimer timer;
    timer.start();
    while (_folderEnds == 0 || model->canFetchMore(QModelIndex())) {
      if (timer.elapsed() > 60000)
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
  }

  bool valid = false;
  std::unique_ptr<VelkAudioDataTableModel> model;

private:
  QTemporaryDir _dir;
  DatabaseController _database;
  ilx::RefPtr<StateMap> _states;
  int _folderEnds = 0;
};

Library* library(benchmark::State& state) {
  static Library* shared = new Library;
  if (!shared->valid)
    state.SkipWithError("cannot make the collection");
  return shared->valid ? shared : nullptr;
}

/// The rows of every 100th song, as a selection from the top down gives them to the removal task.
void BM_RemoveScatteredRows(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  for (auto _ : state) {
    state.PauseTiming();
    if (!lib->showRead(kFolder) || lib->model->rowCount() != kRows)
      state.SkipWithError("the list was not read");
    QVector<SongPtr> songs;
    for (int row = 50; row < kRows; row += 100)
      songs << lib->model->itemAt(row)->song();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    lib->model->removeSongRows(songs);
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    if (lib->model->rowCount() != kRows - songs.size())
      state.SkipWithError("the rows did not go");
  }
}
BENCHMARK(BM_RemoveScatteredRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// 50 songs spread over the playlist, dropped in its middle: each drop moves them again.
void BM_DropFiftySongs(benchmark::State& state) {
  Library* lib = library(state);
  if (!lib)
    return;
  if (!lib->showRead(kPlaylist) || lib->model->rowCount() != kPlaylistSongs) {
    state.SkipWithError("the playlist was not read");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    QModelIndexList dragged;
    for (int row = 100; row < kPlaylistSongs; row += kPlaylistSongs / 50)
      dragged << lib->model->index(row, 0);
    QStringList locations;
    for (const QModelIndex& index : dragged)
      locations << lib->model->itemAt(index.row())->song()->location();
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QString& location : locations)
      stream << location;
    QMimeData data;
    data.setData(QStringLiteral("application/vnd.text.list"), payload);
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    if (!lib->model->dropMimeData(&data, Qt::MoveAction, kPlaylistSongs / 2, 0, QModelIndex()))
      state.SkipWithError("the drop was refused");
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_DropFiftySongs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
