// The plug-in scan over a large tree that needs no check run: 10,000 empty .so files in 1,000
// folders, all already in the cache as ignored. Counters: the engine thread's longest and 99th
// percentile busy time per event-loop turn of the scan (each turn runs one scan step), and the whole
// scan's time. Targets: p99 below 5 ms, the whole scan below 2 s.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "Percentile.h"
#include "engine/effects/vst/VstManager.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 10;

struct Tree {
  Tree() {
    const QDir dir(root.path());
    dir.mkpath("cache");
    QByteArray cache;
    for (int f = 0; f < kFolders; ++f) {
      const QString folder = QStringLiteral("plugins/group%1/set%2").arg(f % 10).arg(f);
      dir.mkpath(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const QString path = dir.filePath(folder + QStringLiteral("/plugin%1.so").arg(i));
        QFile(path).open(QIODevice::WriteOnly);
        cache += (path + ":ignored:notvst\n").toUtf8();
      }
    }
    QFile file(dir.filePath("cache/") + Velk::VstManager::kCacheFileName);
    file.open(QIODevice::WriteOnly);
    file.write(cache);
  }
  QTemporaryDir root;
};

void BM_ScanWalk(benchmark::State& state) {
  Tree tree;
  // No program: a check run would fail to start, and none may be needed.
  Velk::VstManager manager(nullptr, QDir(QDir(tree.root.path()).filePath("cache")), tree.root.path());
  manager.setPluginFolders({QDir(tree.root.path()).filePath("plugins")});
  std::vector<double> turns;
  double whole = 0.0;
  for (auto _ : state) {
    turns.clear();
    QElapsedTimer total;
    total.start();
    manager.startScan();
    while (manager.isScanning()) {
      QElapsedTimer turn;
      turn.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      turns.push_back(double(turn.nsecsElapsed()) / 1e6);
    }
    whole = double(total.nsecsElapsed()) / 1e6;
  }
  state.counters["turn_p99_ms"] = percentile(turns, 0.99);
  state.counters["turn_max_ms"] = percentile(turns, 1.0);
  state.counters["scan_ms"] = whole;
  state.counters["ignored"] = double(manager.ignoredPlugins().size());
}
BENCHMARK(BM_ScanWalk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
