// A controller's fader to the state it drives: on a JACK dummy server (44.1 kHz, 256 frames) a test
// client plays four faders (no soft takeover) on four targets into a MIDI device on JACK MIDI, at
// 1,000 and at 10,000 messages a second. The device lives on an engine-like thread, a Qt event loop
// that also ticks every 30 ms. Measured from the client's write (jack_get_time in its process
// callback) to the target observer's call on the engine thread (jack_get_time), for every change
// that reaches a target: the 50th and 99th percentile; and the input thread's time per message in
// the device (without the port's wait for the next cycle). The translator variant runs the same
// with the player's translator plug-in in the device's input road (the faders pass through it).
// Target: under 1 ms at the 99th percentile of Velk's own time from port to state (see TargetTimes).

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Percentile.h"
#include "Target.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/controllers/MIDIDevice.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/WaitUntil.h"

namespace {

using TestSupport::JackTestClient;
using Record = MIDIInputAssignmentTranslator;

constexpr int kPeriod = 256;
constexpr int kFaders = 4;
constexpr int kController = 7;  // the faders are controllers 7 to 10 on channel 1
constexpr double kTargetP99Ms = 1.0;

/// The fader values played, in turn: every value but the two that both mean the centre.
int valueOf(int step) {
  const int v = step % 126;
  return v < 63 ? v : v + 2;
}

/// An engine-like thread: an event loop with a 30 ms tick.
class EngineThread {
public:
  EngineThread() {
    _thread.start();
    _context.moveToThread(&_thread);
    run([this] {
      _tick = std::make_unique<QTimer>();
      QObject::connect(_tick.get(), &QTimer::timeout, [] {});
      _tick->start(30);
    });
  }
  ~EngineThread() {
    run([this] { _tick.reset(); });
    _thread.quit();
    _thread.wait();
  }
  void run(const std::function<void()>& task) {
    QMetaObject::invokeMethod(&_context, task, Qt::BlockingQueuedConnection);
  }

private:
  QThread _thread;
  QObject _context;
  std::unique_ptr<QTimer> _tick;
};

/// When each target changed and to what: written on the engine thread, read there too.
///
/// Velk's own time for a change is counted on the CPU clocks of the two threads that carry its
/// message: the input thread's time inside the device for that message (TimedInput), plus the
/// engine thread's time from its last wait to the change, which holds the pass that took the
/// message from the device's buffer and every change the pass made before this one. The waits
/// between them (the next JACK cycle, the hand-over to the engine thread, a core to run on) are
/// left out; so is the worker thread between them, which only wakes and posts the pass.
class TargetTimes : public Property::Observer {
public:
  struct Change {
    int fader;
    int value;
    uint64_t time;
    double engineCpuMs;
  };
  /// On the engine thread, before its event loop waits.
  void engineWaits() { _cpuAtWait = Bench::threadCpuSeconds(); }
  void stateChanged(Property* property) override {
    const uint64_t now = jack_get_time();
    const double engineCpuMs = (Bench::threadCpuSeconds() - _cpuAtWait) * 1e3;
    for (int i = 0; i < kFaders; ++i)
      if (property == targets[i]) {
        auto* face = dynamic_cast<ExternalControllerTranslator*>(property->translator().get());
        changes.push_back({i, int(face->value() * 127.0f + 0.5f), now, engineCpuMs});
      }
  }
  Property* targets[kFaders] = {};
  std::vector<Change> changes;

private:
  double _cpuAtWait = 0.0;
};

/// The device as the port's callback, timed per message on the input thread: on the wall clock in
/// all, and on the thread's CPU clock for each message in the order they came.
class TimedInput : public Velk::MidiInputCallback {
public:
  TimedInput(MIDIDevice& device, std::size_t capacity) : cpuMs(capacity), _device(device) {}
  void handleIncomingMidiMessage(Velk::MidiInputPort& source, const juce::MidiMessage& message) override {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = Bench::threadCpuSeconds();
    _device.handleIncomingMidiMessage(source, message);
    const double cpuEnd = Bench::threadCpuSeconds();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    nanoseconds.fetch_add(ns.count(), std::memory_order_relaxed);
    const long long index = messages.fetch_add(1, std::memory_order_release);
    if (std::size_t(index) < cpuMs.size())
      cpuMs[std::size_t(index)] = (cpuEnd - cpuStart) * 1e3;
  }
  std::atomic<long long> nanoseconds{0};
  std::atomic<long long> messages{0};
  std::vector<double> cpuMs;  // written by the input thread, read once the messages have come

private:
  MIDIDevice& _device;
};

/// The map, the targets and the device with its faders; made and destroyed on the engine thread.
struct Engine {
  Engine(Velk::JackMidiPorts& ports, bool translator, int messages) {
    map->registerOwnerThread();
    device = std::make_unique<MIDIDevice>(2, "ctl", map.get(), nullptr, nullptr);
    if (translator)
      device->setup(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, VELK_TRANSLATOR_FOLDER, "deckbridge");
    input = std::make_unique<TimedInput>(*device, std::size_t(messages));
    for (int i = 0; i < kFaders; ++i) {
      const std::string target = "/Engine/Deck" + std::to_string(i + 1) + "/Deck/Volume";
      Property* property = map->getProperty(target);
      property->setState(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"), true);
      device->createInputAssignment(i + 1);
      auto record = map->getProperty("/Engine/Device2/Assignment" + std::to_string(i + 1))->translatorAs<Record>();
      record->setMsgType(Record::ControlChange);
      record->setMsgChannel(1);
      record->setMsgIndex(kController + i);
      record->setControllerType(Record::FaderKnob);
      record->setSoftTakeOver(false);
      record->setPath(QString::fromStdString(target));
      times.targets[i] = property;
      property->addObserver(&times);
    }
    times.changes.clear();
    times.changes.reserve(100000);
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context,
        [this] { times.engineWaits(); }, Qt::DirectConnection);
    const int index = int(ports.inputNames().indexOf("ctl:out"));
    port = index >= 0 ? ports.openInput(index, *input) : nullptr;
    if (port)
      port->start();
  }
  ~Engine() {
    port.reset();
    for (Property* target : times.targets)
      target->removeObserver(&times);
    device.reset();
  }

  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  std::unique_ptr<MIDIDevice> device;
  std::unique_ptr<TimedInput> input;
  std::unique_ptr<Velk::MidiInputPort> port;
  TargetTimes times;
  QObject context;  // receives the engine thread's wait notices, which end with the engine
};

void fadersToTargets(benchmark::State& state, bool translator) {
  const int perSecond = int(state.range(0));
  const int messages = perSecond * 2;  // two seconds of moves
  for (auto _ : state) {
    TestSupport::JackServer server(0, 0, kPeriod);
    JackTestClient controller("ctl", 0, 0, 0.0, {{}, {"out"}});
    Velk::JackMidiPorts ports;
    EngineThread engineThread;
    std::unique_ptr<Engine> engine;
    engineThread.run([&] { engine = std::make_unique<Engine>(ports, translator, messages); });
    if (!controller.valid() || !engine->port) {
      engineThread.run([&] { engine.reset(); });
      state.SkipWithError("no JACK server or no controller port");
      return;
    }
    const double rate = controller.sampleRate();
    std::vector<JackTestClient::MidiEvent> events;
    const uint32_t start = controller.frameTime() + 16 * kPeriod;
    for (int i = 0; i < messages; ++i)
      events.push_back({0,
                        start + uint32_t(double(i) * rate / perSecond),
                        {0xB0, uint8_t(kController + i % kFaders), uint8_t(valueOf(i / kFaders))}});
    controller.playMidi(events);
    TestSupport::waitFor([&] { return controller.playedMidiEvents() == messages; }, 120000);
    server.waitForCycles(40);
    const std::vector<uint64_t> written = controller.midiWriteTimes();

    std::vector<double> latencies, ownMs;
    const std::vector<double>& inputCpuMs = engine->input->cpuMs;
    const bool everyMessageCame = engine->input->messages.load(std::memory_order_acquire) == messages;
    engineThread.run([&] {
      // Each change is matched to the first message of its fader and value after the one matched
      // last: merged messages have no change of their own.
      int nextStep[kFaders] = {};
      for (const TargetTimes::Change& change : engine->times.changes) {
        for (int step = nextStep[change.fader]; step * kFaders + change.fader < int(written.size()); ++step) {
          if (valueOf(step) != change.value)
            continue;
          const int message = step * kFaders + change.fader;
          latencies.push_back(double(change.time - written[size_t(message)]) / 1000.0);
          if (everyMessageCame)
            ownMs.push_back(inputCpuMs[size_t(message)] + change.engineCpuMs);
          nextStep[change.fader] = step + 1;
          break;
        }
      }
    });
    const double inputMessages = double(engine->input->messages.load());
    state.counters["changes"] = double(latencies.size());
    state.counters["merged_or_lost"] = double(messages) - double(latencies.size());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["input_us_per_msg"] =
        inputMessages > 0 ? double(engine->input->nanoseconds.load()) / inputMessages / 1000.0 : 0.0;
    const std::string log = server.serverLog();
    state.counters["xruns_late_start"] = TestSupport::JackServer::lateCycleStarts(log);
    if (everyMessageCame)
      Bench::reportTarget(state, "p99_ms", percentile(ownMs, 0.99), percentile(latencies, 0.99), kTargetP99Ms);
    else
      state.SkipWithError("the port did not deliver every message once");
    engineThread.run([&] { engine.reset(); });
  }
}
void BM_FaderToTarget(benchmark::State& state) {
  fadersToTargets(state, false);
}
BENCHMARK(BM_FaderToTarget)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FaderToTargetThroughTranslator(benchmark::State& state) {
  fadersToTargets(state, true);
}
BENCHMARK(BM_FaderToTargetThroughTranslator)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
