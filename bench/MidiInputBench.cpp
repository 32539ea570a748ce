// MIDI input: what storing a message in a device's input buffer and taking it back costs (with the
// input thread's heap, lock and sleep counts), and how long a controller's message takes on a JACK
// dummy server (44.1 kHz, 256 frames) from the controller's write in its process callback to Velk's
// input callback, both timed with jack_get_time: the 50th and 99th percentile.

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Percentile.h"
#include "ThreadActivityCounters.h"
#include "engine/controllers/MIDIInputBuffer.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/WaitUntil.h"

namespace {

void BM_AddAndNext(benchmark::State& state) {
  MIDIInputBuffer buffer;
  buffer.clear();
  const juce::MidiMessage fader = juce::MidiMessage::controllerEvent(1, 7, 64);
  const juce::MidiMessage jog = juce::MidiMessage::controllerEvent(1, 20, 1);
  LoopActivity activity(state);
  long long messages = 0;
  for (auto _ : state) {
    activity.iterationStarts();
    // A pass's worth: half merged fader moves, half queued jog steps, then the worker drains it.
    for (int i = 0; i < 64; ++i)
      buffer.addMessage(i % 2 ? fader : jog, i % 2 == 0);
    while (const juce::MidiMessage* message = buffer.nextMessage())
      benchmark::DoNotOptimize(message);
    buffer.clear();
    messages += 64;
    activity.iterationEnds();
  }
  state.SetItemsProcessed(messages);
  activity.report("message", messages);
}
BENCHMARK(BM_AddAndNext);

/// Notes when each message reached the input callback, and which message it was (its number in its
/// two data bytes).
class TimingCallback : public Velk::MidiInputCallback {
public:
  void handleIncomingMidiMessage(Velk::MidiInputPort&, const juce::MidiMessage& message) override {
    const uint64_t now = jack_get_time();
    std::lock_guard<std::mutex> guard(lock);
    arrivals.push_back({now, message.getRawData()[1] * 128 + message.getRawData()[2]});
  }
  struct Arrival {
    uint64_t time;
    int number;
  };
  std::mutex lock;  // guards arrivals: the input thread writes, the benchmark reads
  std::vector<Arrival> arrivals;
};

void BM_JackInputLatency(benchmark::State& state) {
  constexpr int kEvents = 1000;
  constexpr uint32_t kPeriod = 256;
  for (auto _ : state) {
    TestSupport::JackServer server(0, 0, int(kPeriod));
    TestSupport::JackTestClient controller("ctl", 0, 0, 0.0, {{}, {"out"}});
    Velk::JackMidiPorts ports;
    TimingCallback callback;
    const int index = int(ports.inputNames().indexOf("ctl:out"));
    std::unique_ptr<Velk::MidiInputPort> input = index >= 0 ? ports.openInput(index, callback) : nullptr;
    if (!input) {
      state.SkipWithError("no JACK server or no controller port");
      return;
    }
    input->start();
    // One message every other cycle, at varying places in the cycle.
    std::vector<TestSupport::JackTestClient::MidiEvent> events;
    const uint32_t start = controller.frameTime() + 8 * kPeriod;
    for (int i = 0; i < kEvents; ++i)
      events.push_back({0,
                        start + uint32_t(i) * 2 * kPeriod + uint32_t(i * 37) % kPeriod,
                        {0xB0, uint8_t(i / 128), uint8_t(i % 128)}});
    controller.playMidi(events);
    // A cycle the loaded machine makes the server skip loses its messages: wait until every
    // message was played, and some cycles more, then match arrivals to writes by their numbers.
    TestSupport::waitFor([&] { return controller.playedMidiEvents() == kEvents; }, 120000);
    server.waitForCycles(20);
    const std::vector<uint64_t> written = controller.midiWriteTimes();
    std::vector<double> latencies;
    {
      std::lock_guard<std::mutex> guard(callback.lock);
      for (const TimingCallback::Arrival& arrival : callback.arrivals)
        if (arrival.number >= 0 && std::size_t(arrival.number) < written.size())
          latencies.push_back(double(arrival.time - written[std::size_t(arrival.number)]) / 1000.0);
    }
    state.counters["lost"] = double(kEvents) - double(latencies.size());
    const std::string log = server.serverLog();
    state.counters["xruns_late_start"] = TestSupport::JackServer::lateCycleStarts(log);
    state.counters["xruns_velk_overrun"] = TestSupport::JackServer::overrunCycles(log, "Velk MIDI");
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
  }
}
BENCHMARK(BM_JackInputLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
