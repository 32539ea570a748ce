// A string set on map A, framed, carried through a message handler and applied on map B: the
// path every state change between engine and panel takes. Reports messages per second and what the
// thread did per message: heap allocations, mutex locks, sleeps and blocking waits.

#include <benchmark/benchmark.h>

#include <mutex>

#include "ThreadActivityCounters.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/messaging/MessageHandler.h"
#include "common/state/translators/StringTranslator.h"

namespace {

// Hands each frame to the peer's message handler, as a pipe would.
class HandlerWriter : public PipeWriterInterface {
public:
  explicit HandlerWriter(Velk::MessageHandler* handler) : _handler(handler) {}
  void write(const char* data, int size) override {
    std::unique_lock<std::shared_mutex> guard(_handler->lock());
    _handler->writeToBuffer(data, size);
  }

private:
  Velk::MessageHandler* _handler;
};

void BM_StringSetRoundTrip(benchmark::State& state) {
  Velk::MessageHandler toB;
  toB.setProtocol(new Velk::MessageHandlerRegularProtocol);
  HandlerWriter writer(&toB);
  ilx::RefPtr<TranslatorFactory> factory(new TranslatorFactory);
  ilx::RefPtr<StateMap> a(new StateMap(factory.get(), &writer));
  ilx::RefPtr<StateMap> b(new StateMap(factory.get(), nullptr));
  Property* onA = a->getProperty("/Engine/Deck1/Deck/TrackName");
  Property* onB = b->getProperty("/Engine/Deck1/Deck/TrackName");
  onA->setStateRaw(StringTranslator::createInitialState("start", 1));
  const State values[2] = {StringTranslator::createInitialState("/music/one.mp3", 1),
                           StringTranslator::createInitialState("/music/two.mp3", 1)};
  long long messages = 0;
  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    a->setPropertyState(onA, values[messages & 1]);
    toB.parseIncoming();
    b->processMessageHandler(&toB, -1);
    ++messages;
    activity.iterationEnds();
  }
  benchmark::DoNotOptimize(onB->state());
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  activity.report("msg", messages);
}
BENCHMARK(BM_StringSetRoundTrip);

}  // namespace

BENCHMARK_MAIN();
