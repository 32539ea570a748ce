// The main function of the benchmarks whose code needs a Qt application object (event loops,
// QProcess, timers), in a home folder of its own.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "bench/BenchHome.h"

int main(int argc, char** argv) {
  const BenchHome home;
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
