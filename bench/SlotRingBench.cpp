// Costs of the inter-process primitives on the engine's audio path: one slot-ring write and read
// cycle at the plug-in exchange's slot size, and a semaphore wake-up round trip between two threads
// (the engine waking the plug-in host and waiting for its answer, less the process switch).

#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/SharedMemoryHandler.h"
#include "platform/ipc/SharedMemoryMapping.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

QString benchName(const char* what) {
  return QStringLiteral("velkbench-%1-%2").arg(getpid()).arg(QLatin1String(what));
}

struct Ring {
  explicit Ring(int slotSize)
      : mapping(Velk::SharedMemoryMapping::create(benchName("map"),
                                                  std::size_t(Velk::SharedMemoryHandler::requiredSize(2, slotSize)))),
        handler(Velk::SharedMemoryHandler::create(2, slotSize, mapping->data(), benchName("lock"))) {}
  std::unique_ptr<Velk::SharedMemoryMapping> mapping;
  std::unique_ptr<Velk::SharedMemoryHandler> handler;
};

void BM_SlotRingWriteCycle(benchmark::State& state) {
  Ring ring(int(state.range(0)));
  for (auto _ : state) {
    void* slot = ring.handler->acquireWrite();
    benchmark::DoNotOptimize(slot);
    ring.handler->publish();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SlotRingWriteCycle)->Arg(8356)->Arg(9400);

void BM_SlotRingReadCycle(benchmark::State& state) {
  Ring ring(int(state.range(0)));
  for (auto _ : state) {
    void* slot = ring.handler->acquireRead();
    benchmark::DoNotOptimize(slot);
    ring.handler->publish();
  }
}
BENCHMARK(BM_SlotRingReadCycle)->Arg(8356);

void BM_SemaphoreRoundTrip(benchmark::State& state) {
  std::unique_ptr<Velk::NamedSemaphore> toPeer(Velk::NamedSemaphore::create(benchName("to")));
  std::unique_ptr<Velk::NamedSemaphore> fromPeer(Velk::NamedSemaphore::create(benchName("from")));
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (toPeer->lock(-1) && !stop.load())
      fromPeer->wake();
  });
  for (auto _ : state) {
    toPeer->wake();
    fromPeer->lock(-1);
  }
  stop.store(true);
  toPeer->wake();
  peer.join();
}
BENCHMARK(BM_SemaphoreRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
