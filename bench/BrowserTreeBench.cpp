// The browser's location tree: expanding a folder of 2,000 subfolders on disk, from the fetch
// request to the rows in the model, and finding the row of a path at depth 8 among 1,000 siblings
// on every level. Targets: the expansion under 100 ms, a lookup under 1 ms. The expansion is polled
// with the tests' wait, which serves the event loop in steps of a few milliseconds.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "app/browser/VelkBrowserModel.h"
#include "app/library/FSDataProvider.h"
#include "app/library/MediaItem.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kSubfolders = 2000;
constexpr int kDepth = 8;
constexpr int kSiblings = 1000;

/// The file-system root as the only row of a tree.
struct Tree {
  Tree()
      : states(new StateMap(new TranslatorFactory, nullptr)),
        files(QStringList{"*.mp3"}, QSharedPointer<DataProviderStateWatch>(), nullptr),
        model(states.get(), {&files}, nullptr, nullptr, QStringList{"*.mp3"}),
        root(model.rootIndex(QStringLiteral("/FileSystem/"))) {}
  /// A folder row under parent.
  QModelIndex add(const QModelIndex& parent, const QString& path, bool hasChildren) {
    const FolderPtr folder = FolderPtr::create(path);
    folder->setHasChildren(hasChildren);
    const int row = model.rowCount(parent);
    model.insertChild(parent, row, folder, SongPtr(), nullptr, VelkBrowserModel::itemOf(parent));
    return model.index(row, 0, parent);
  }

  ilx::RefPtr<StateMap> states;
  FSDataProvider files;
  VelkBrowserModel model;
  QModelIndex root;
};

void BM_ExpandFolderOf2000Subfolders(benchmark::State& state) {
  QTemporaryDir dir;
  for (int i = 0; i < kSubfolders; ++i)
    QDir().mkpath(dir.path() + QStringLiteral("/sub %1").arg(i));
  Tree tree;
  const QPersistentModelIndex folder = tree.add(tree.root, QStringLiteral("/FileSystem/") + dir.path(), true);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    tree.model.fetchMore(folder);
    if (!TestSupport::waitUntil([&] { return tree.model.rowCount(folder) == kSubfolders; }, 60000))
      state.SkipWithError("the subfolders never came");
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    state.PauseTiming();
    TestSupport::waitUntil([&] { return !VelkBrowserModel::itemOf(folder)->fetching(); });
    tree.model.clearChildren(folder);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExpandFolderOf2000Subfolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PathAtDepth8Among1000Siblings(benchmark::State& state) {
  Tree tree;
  // One branch read to depth 8; on every level the branch's folder is the last of its siblings.
  QModelIndex parent = tree.root;
  QString path = QStringLiteral("/FileSystem//bench");
  parent = tree.add(parent, path, true);
  for (int level = 0; level < kDepth - 1; ++level) {
    QModelIndex last;
    for (int i = 0; i < kSiblings; ++i)
      last = tree.add(parent, path + QStringLiteral("/level%1 folder%2").arg(level).arg(i), true);
    parent = last;
    path = VelkBrowserModel::itemOf(last)->path();
  }
  if (!tree.model.index(path).isValid())
    state.SkipWithError("the path is not found");
  for (auto _ : state)
    benchmark::DoNotOptimize(tree.model.index(path));
}
BENCHMARK(BM_PathAtDepth8Among1000Siblings)->Unit(benchmark::kMicrosecond);

}  // namespace
