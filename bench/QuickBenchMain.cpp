// The main function of the benchmarks that draw the skin's QML types: a QApplication with the
// types registered, Qt Quick drawing in software unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/qml/RegisterQmlTypes.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
    qputenv("QT_QUICK_BACKEND", "software");
  QApplication application(argc, argv);
  registerQmlTypes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
