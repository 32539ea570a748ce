// The real-time hand-over's two costs: one send made on the audio thread (queued in the real-time
// queue, nothing written), and the engine thread's processQueues per queued message (grouping,
// merging, building and writing the frames). Reports what each timed thread did per send or
// message: heap allocations, mutex locks, sleeps and blocking waits.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThreadActivityCounters.h"
#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/IntegerTranslator.h"

namespace {

constexpr int kPaths = 16;

// Takes each frame as a pipe writer must, without sending it anywhere.
class NullWriter : public PipeWriterInterface {
public:
  void write(const char*, int size) override { bytes += size; }
  long long bytes = 0;
};

// The side of the hand-over a benchmark does not time, on a thread of its own: runs one task at a
// time for the benchmark thread, which waits for it while its timer is paused.
class Partner {
public:
  Partner() : _thread([this] { _loop(); }) {}
  ~Partner() {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
  }
  void run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> guard(_lock);
    _task = &task;
    _changed.notify_all();
    _changed.wait(guard, [this] { return _task == nullptr; });
  }

private:
  void _loop() {
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
      _changed.wait(guard, [this] { return _stopping || _task; });
      if (!_task)
        return;
      (*_task)();
      _task = nullptr;
      _changed.notify_all();
    }
  }
  std::mutex _lock;
  std::condition_variable _changed;
  const std::function<void()>* _task = nullptr;
  bool _stopping = false;
  std::thread _thread;
};

struct Engine {
  Engine() : factory(new TranslatorFactory), map(new RealTimeThreadStateMap(factory.get(), &writer)) {
    for (int i = 0; i < kPaths; ++i) {
      Property* property = map->getProperty("/Engine/Deck" + std::to_string(i % 4) + "/Channel" + std::to_string(i));
      property->setStateRaw(IntegerTranslator::createInitialState(0));
      property->countPeerRequest();
      paths.push_back(property->path());
    }
  }
  NullWriter writer;
  ilx::RefPtr<TranslatorFactory> factory;
  ilx::RefPtr<RealTimeThreadStateMap> map;
  std::vector<std::string> paths;
};

const State kValue = IntegerTranslator::createInitialState(42);
const State kStep = [] {
  const int32_t one = 1;
  return State(TranslatorCommand::IntegerStep, &one, sizeof one);
}();

// Argument: 0 sends states, 1 sends translator commands. The partner is the engine thread and
// empties the queue, untimed, before it can fill.
void BM_AudioThreadSend(benchmark::State& state) {
  Engine engine;
  Partner engineThread;
  const std::function<void()> registerOwner = [&] { engine.map->registerOwnerThread(); };
  const std::function<void()> processQueues = [&] { engine.map->processQueues(); };
  engineThread.run(registerOwner);
  engine.map->setRealTimeThread();
  const bool commands = state.range(0) == 1;
  constexpr int kBetweenFlushes = RealTimeThreadStateMap::kRealTimeQueueCapacity / 2;

  long long sends = 0;
  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    const std::string& path = engine.paths[sends % kPaths];
    if (commands)
      engine.map->sendSetViaTranslator(path, kStep);
    else
      engine.map->sendState(path, kValue);
    if (++sends % kBetweenFlushes == 0) {
      state.PauseTiming();
      {
        Velk::ThreadActivity::Pause uncounted;  // waiting for the engine thread is not the send's
        engineThread.run(processQueues);
      }
      state.ResumeTiming();
    }
    activity.iterationEnds();
  }
  engineThread.run(processQueues);
  activity.report("send", sends);
  state.counters["dropped"] = static_cast<double>(engine.map->droppedRealTimeSends());
  state.SetItemsProcessed(sends);
}
BENCHMARK(BM_AudioThreadSend)->Arg(0)->Arg(1)->ArgName("commands");

// Arguments: messages per flush, and 0 for states (superseded within a path: one frame per path
// goes out) or 1 for translator commands that do not merge (every message goes out). The partner
// is the audio thread and queues them, untimed.
void BM_ProcessQueuesPerMessage(benchmark::State& state) {
  Engine engine;
  engine.map->registerOwnerThread();
  Partner audioThread;
  const int messages = static_cast<int>(state.range(0));
  const bool commands = state.range(1) == 1;
  const std::function<void()> queueBlock = [&] {
    engine.map->setRealTimeThread();
    for (int i = 0; i < messages; ++i) {
      const std::string& path = engine.paths[i % kPaths];
      if (commands)
        engine.map->sendSetViaTranslator(path, kStep);
      else
        engine.map->sendState(path, kValue);
    }
  };

  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    state.PauseTiming();
    {
      Velk::ThreadActivity::Pause uncounted;
      audioThread.run(queueBlock);
    }
    state.ResumeTiming();
    engine.map->processQueues();
    activity.iterationEnds();
  }
  activity.report("message", static_cast<long long>(state.iterations()) * messages);
  state.counters["per message"] = benchmark::Counter(static_cast<double>(state.iterations()) * messages,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["dropped"] = static_cast<double>(engine.map->droppedRealTimeSends());
  state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_ProcessQueuesPerMessage)
    ->ArgsProduct({{16, 256, 1024}, {0, 1}})
    ->ArgNames({"messages", "commands"})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
