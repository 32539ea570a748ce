// Costs of browsing files and of counting folders being added: the first 256 songs of a folder of
// 10,000 "*.mp3" files with their match in a real "Velk.db" (target under 30 ms), the whole folder
// in pages of 256 (under 1 s), registering a tree of 1,000 folders of 100 files each with the
// adding counters (under 1 s), and counting its 100,000 files as processed (under 100 ms). Songs
// are matched both while new to the database (stored = 0, each round on a fresh one) and once
// stored (stored = 1).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/library/DatabaseController.h"
#include "app/library/FSDataProvider.h"
#include "app/library/FolderCounterSet.h"

namespace {

const QStringList kPatterns{"*.aif", "*.aiff", "*.mp4", "*.wav", "*.mp3", "*.wma"};
constexpr int kFolderFiles = 10000;
constexpr int kPage = 256;
constexpr int kTreeFolders = 1000;
constexpr int kFilesPerFolder = 100;

bool makeFiles(const QString& folder, int count) {
  if (!QDir().mkpath(folder))
    return false;
  for (int i = 0; i < count; ++i) {
    QFile file(folder + QStringLiteral("/%1 - Track.mp3").arg(i, 5, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly))
      return false;
  }
  return true;
}

/// Folders made once for every benchmark of the run: "songs" with 10,000 empty files, and "tree"
/// with 1,000 folders of 100.
class Folders {
public:
  static Folders& instance() {
    static Folders folders;
    return folders;
  }
  bool valid() const { return _valid; }
  QString songs() const { return _dir.filePath("songs"); }
  QString tree() const { return _dir.filePath("tree"); }
  QString treeFolder(int i) const { return tree() + QStringLiteral("/%1").arg(i, 4, 10, QLatin1Char('0')); }

private:
  Folders() {
    _valid = _dir.isValid() && makeFiles(songs(), kFolderFiles);
    for (int i = 0; _valid && i < kTreeFolders; ++i)
      _valid = makeFiles(treeFolder(i), kFilesPerFolder);
  }

  QTemporaryDir _dir;
  bool _valid = false;
};

/// Lists the songs folder through a fresh provider (as a worker's clone starts), one page
/// (whole = 0) or all of it page by page (whole = 1).
void listSongs(benchmark::State& state, bool whole) {
  const bool stored = state.range(0) != 0;
  Folders& folders = Folders::instance();
  if (!folders.valid()) {
    state.SkipWithError("cannot make the folders");
    return;
  }
  std::unique_ptr<QTemporaryDir> databaseDir;
  std::unique_ptr<DatabaseController> database;
  auto openDatabase = [&] {
    database.reset();
    databaseDir = std::make_unique<QTemporaryDir>();
    database = std::make_unique<DatabaseController>();
    return databaseDir->isValid() && database->openAt(databaseDir->path());
  };
  if (!openDatabase()) {
    state.SkipWithError("cannot open a database");
    return;
  }
  const QSharedPointer<DataProviderStateWatch> noWatch;
  if (stored) {
    FSDataProvider provider(kPatterns, noWatch, database.get());
    QVector<SongPtr> all;
    provider.cd(provider.findFolder("/FileSystem/" + folders.songs()));
    provider.readAllSongs(all);
  }
  int64_t songs = 0;
  for (auto _ : state) {
    if (!stored) {
      state.PauseTiming();
      if (!openDatabase()) {
        state.SkipWithError("cannot open a database");
        return;
      }
      state.ResumeTiming();
    }
    FSDataProvider provider(kPatterns, noWatch, database.get());
    provider.cd(provider.findFolder("/FileSystem/" + folders.songs()));
    QVector<SongPtr> page;
    SongPtr last;
    while (provider.readSongs(page, last, kPage)) {
      songs += page.size();
      last = page.last();
      if (!whole)
        break;
    }
  }
  state.SetItemsProcessed(songs);
}

void BM_FirstPage(benchmark::State& state) {
  listSongs(state, false);
}
BENCHMARK(BM_FirstPage)->ArgName("stored")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WholeFolderInPages(benchmark::State& state) {
  listSongs(state, true);
}
BENCHMARK(BM_WholeFolderInPages)->ArgName("stored")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RegisterTree(benchmark::State& state) {
  Folders& folders = Folders::instance();
  if (!folders.valid()) {
    state.SkipWithError("cannot make the folders");
    return;
  }
  for (auto _ : state) {
    FolderCounterSet set(kPatterns);
    set.registerFolder(folders.tree());
    if (set.filesSum() != quint64(kTreeFolders) * kFilesPerFolder) {
      state.SkipWithError("the tree was not counted whole");
      return;
    }
    state.PauseTiming();
    set.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegisterTree)->Unit(benchmark::kMillisecond);

void BM_IncrementEveryFile(benchmark::State& state) {
  Folders& folders = Folders::instance();
  if (!folders.valid()) {
    state.SkipWithError("cannot make the folders");
    return;
  }
  QStringList paths;
  for (int i = 0; i < kTreeFolders; ++i)
    paths << folders.treeFolder(i);
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<FolderCounterSet>(kPatterns);
    set->registerFolder(folders.tree());
    state.ResumeTiming();
    for (const QString& path : paths)
      for (int file = 0; file < kFilesPerFolder; ++file)
        set->increment(path);
    if (!set->isComplete(folders.tree())) {
      state.SkipWithError("the tree did not complete");
      return;
    }
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IncrementEveryFile)->Unit(benchmark::kMillisecond);

}  // namespace
