// The main function of the benchmarks that draw Qt Quick views: a QApplication with the skin's
// types registered, Qt Quick drawing in software unless QT_QUICK_BACKEND says otherwise, in a home
// folder of its own. Run them under xvfb-run.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/shell/panel/RegisterQmlTypes.h"
#include "bench/BenchHome.h"

int main(int argc, char** argv) {
  const BenchHome home;
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
    qputenv("QT_QUICK_BACKEND", "software");
  QApplication application(argc, argv);
  registerQmlTypes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
