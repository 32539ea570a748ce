// The browser controller on a real "Velk.db": a playlist file of 10,000 entries whose files exist
// imported into a new playlist, up to its last stored song, and "Duplicate" on a crate of 5,000
// songs in 10 sub-crates, up to the end of the copy job. Targets: 3 s each. A list of 16 MiB of
// comment lines: the GUI thread's time in the call that starts its import, target 10 ms (the file
// is read elsewhere), and the time up to the end of the import. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include "BrowserBenchSetup.h"
#include "ServeUntil.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/CrateProvider.h"
#include "app/library/CrateStateWatch.h"
#include "app/library/DataSpider.h"
#include "app/library/DatabaseController.h"
#include "app/library/DatabaseEngine.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kSubCrates = 10;
constexpr int kCrateSongs = 5000;

/// A user data folder whose Velk.db holds the crate "/Crates/Big" with kSubCrates sub-crates of
/// kCrateSongs songs in all, kEntries small files named like songs, and a controller over both.
class Library : public BrowserBenchSetup {
public:
  Library() {
    if (!folderMade() || !QDir().mkpath(path("music")))
      return;
    for (int i = 0; i < kEntries; ++i) {
      QFile file(path(QStringLiteral("music/%1 - Track.mp3").arg(i)));
      if (!file.open(QIODevice::WriteOnly))
        return;
      listText += file.fileName() + QLatin1Char('\n');
    }
    {
      DatabaseController database;
      if (!database.openAt(folder()))
        return;
      CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &database);
      const FolderPtr big = crates.addFolder(QStringLiteral("/Crates/Big"));
      for (int sub = 0; sub < kSubCrates; ++sub) {
        crates.cd(big);
        crates.cd(crates.addFolder(QStringLiteral("/Crates/Big/S%1").arg(sub)));
        QVector<SongPtr> songs;
        for (int i = sub; i < kCrateSongs; i += kSubCrates)
          songs << SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/crate/%1/%2.mp3").arg(sub).arg(i));
        crates.addSongs(songs);
      }
    }
    startBrowser();
    window.activateWindow();
    controller->locationView()->setFocus();
    valid = serveUntil([&] { return controller->locationView()->hasFocus(); });
  }
  /// The number of songs of a stored folder; -1 when there is no such folder.
  int songsIn(const QString& folder) {
    const DatabaseEnginePtr engine = controller->database().createEngine();
    const FolderPtr stored = engine->folderByPath(folder);
    QVector<SongPtr> songs;
    return stored && engine->readAllSongs(stored, songs) ? songs.size() : -1;
  }

  /// Imports the list and serves the event loop until the import ends: the whole time in
  /// seconds, the GUI thread's time in the call that starts it added to *callNs; -1 after a minute.
  double import(const QString& list, qint64* callNs) {
    bool ended = false;
    const QMetaObject::Connection connection =
        QObject::connect(controller.get(), &VelkBrowserController::playlistFileLoaded, [&ended] { ended = true; });
    QElapsedTimer timer;
    timer.start();
    controller->loadNamedPlaylist(list);
    *callNs += timer.nsecsElapsed();
    const bool done = serveUntil([&ended] { return ended; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    return done ? seconds : -1.0;
  }

  bool valid = false;
  QString listText;
};

void BM_ImportOfAPlaylistFileUpToItsLastSong(benchmark::State& state) {
  Library* shared = sharedLibrary<Library>(state);
  if (!shared)
    return;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString name = QStringLiteral("Import%1").arg(++run);
    QFile list(shared->path(name + QStringLiteral(".m3u")));
    if (!list.open(QIODevice::WriteOnly) || list.write(shared->listText.toUtf8()) < 0) {
      state.SkipWithError("cannot write the list");
      return;
    }
    list.close();
    state.ResumeTiming();
    qint64 callNs = 0;
    const double seconds = shared->import(list.fileName(), &callNs);
    if (seconds < 0) {
      state.SkipWithError("the import did not end");
      return;
    }
    state.SetIterationTime(seconds);
    state.PauseTiming();
    if (shared->songsIn(QStringLiteral("/PlayLists/") + name) != kEntries)
      state.SkipWithError("the playlist is not complete");
    // The tags of the entries are read afterwards, on the job thread: not the import's time.
    shared->controller->metadataSpider()->cancelTasks(1, false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportOfAPlaylistFileUpToItsLastSong)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListOfSixteenMegabytesOfComments(benchmark::State& state) {
  Library* shared = sharedLibrary<Library>(state);
  if (!shared)
    return;
  QFile list(shared->path(QStringLiteral("Comments.m3u")));
  // Eight million lines, each a comment.
  const QByteArray comment = "#\n";
  QByteArray bytes;
  while (bytes.size() + comment.size() <= (16 << 20))
    bytes += comment;
  if (!list.open(QIODevice::WriteOnly) || list.write(bytes) < 0) {
    state.SkipWithError("cannot write the list");
    return;
  }
  list.close();
  qint64 callNs = 0;
  for (auto _ : state) {
    const double seconds = shared->import(list.fileName(), &callNs);
    if (seconds < 0) {
      state.SkipWithError("the import did not end");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["gui_call_ms"] = double(callNs) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_ListOfSixteenMegabytesOfComments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DuplicateOfACrateUpToTheEndOfTheCopy(benchmark::State& state) {
  Library* shared = sharedLibrary<Library>(state);
  if (!shared)
    return;
  VelkBrowserModel* model = shared->controller->browserModel();
  model->fetchMore(model->rootIndex(QStringLiteral("/Crates/")));
  if (!serveUntil([&] { return model->index(QStringLiteral("/Crates/Big")).isValid(); })) {
    state.SkipWithError("the crate is not listed");
    return;
  }
  shared->controller->locationView()->selectionModel()->select(
      model->index(QStringLiteral("/Crates/Big")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  int copies = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    shared->controller->duplicateSlot();
    QThreadPool::globalInstance()->waitForDone();
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    state.PauseTiming();
    const QString copy = QStringLiteral("/Crates/Big %1").arg(++copies);
    if (shared->songsIn(copy) != kCrateSongs ||
        shared->songsIn(copy + QStringLiteral("/S%1").arg(kSubCrates - 1)) != kCrateSongs / kSubCrates)
      state.SkipWithError("the copy is not complete");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DuplicateOfACrateUpToTheEndOfTheCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
