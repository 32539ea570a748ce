// The panel's threaded state map under a steady stream from the engine: 10,000 set messages per
// second spread over 1,000 paths for 10 s, applied by the GUI thread every 30 ms. Reports the GUI
// thread's time per applyQueued (it must stay well inside the 30 ms tick) and the map thread's
// longest wait for the queue's lock.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <string>

#include "app/panel/ThreadedStateMap.h"
#include "common/state/StateMessage.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/messaging/MessageHandler.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/PanelFrames.h"

namespace {

constexpr int kMessagesPerSecond = 10000;
constexpr int kPaths = 1000;
constexpr int kSeconds = 10;
constexpr int kTickMs = 30;

// Feeds the map's one handler with the frames due since the start, as the engine's pipe would.
class SteadyStream : public ThreadedStateMap::DataProvider {
public:
  SteadyStream() {
    handler.setProtocol(new Velk::MessageHandlerRegularProtocol);
    clock.start();
  }
  void collect() override {
    const qint64 due = clock.elapsed() * kMessagesPerSecond / 1000;
    QByteArray frames;
    for (; sent < due; ++sent) {
      const std::string path = "/Engine/Bench/Path" + std::to_string(sent % kPaths);
      frames += PanelFrames::build(StateMessageSet, path, IntegerTranslator::createInitialState(int(sent)));
    }
    {
      std::unique_lock<std::shared_mutex> guard(handler.lock());
      handler.writeToBuffer(frames.constData(), frames.size());
    }
    handler.parseIncoming();
  }
  Velk::MessageHandler handler;
  QElapsedTimer clock;
  qint64 sent = 0;
};

void BM_PanelStateMapApply(benchmark::State& state) {
  SteadyStream stream;
  ilx::RefPtr<TranslatorFactory> factory(new TranslatorFactory);
  ilx::RefPtr<ThreadedStateMap> map(new ThreadedStateMap(factory.get(), nullptr, &stream, {&stream.handler}));
  map->start();
  double longestApplyMs = 0;
  QElapsedTimer tick;
  tick.start();
  for (auto _ : state) {
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, kTickMs - tick.elapsed())));
    tick.restart();
    QElapsedTimer apply;
    apply.start();
    map->applyQueued();
    const double ms = apply.nsecsElapsed() / 1e6;
    longestApplyMs = std::max(longestApplyMs, ms);
    state.SetIterationTime(ms / 1000);
  }
  map->stop();
  state.counters["longest_apply_ms"] = longestApplyMs;
  state.counters["longest_lock_wait_ms"] = map->longestQueueLockWaitNs() / 1e6;
  state.counters["messages"] = static_cast<double>(stream.sent);
}
BENCHMARK(BM_PanelStateMapApply)->UseManualTime()->Iterations(kSeconds * 1000 / kTickMs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
