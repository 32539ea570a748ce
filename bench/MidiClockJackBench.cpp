// The MIDI beat clock as the gear at the other end of a JACK MIDI port sees it: a "Beat Clock Sender"
// device on the port, the engine's sequencer driven once per period on a dummy server at 44.1 kHz
// and 120 BPM, and a peer that reads the ticks for 60 s. The spacing of the ticks is taken from the
// peer's frame times (mean, jitter |spacing - 20.833 ms| at p50 and p99, the worst), beside the
// spacing of the sender thread's own hand-overs (jack_get_time at sendClock), which shows the port
// layer's share apart from the sender's. Once on a quiet machine, once with two busy threads.

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Percentile.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/SequencerDrive.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"

namespace {

constexpr double kTickMs = 60000.0 / 120.0 / 24.0;
constexpr int kSeconds = 60;

/// The device's clock output, with the time of each tick's hand-over.
class TimedSender : public MidiBeatClockSender {
public:
  explicit TimedSender(MIDIDevice& device) : _device(device) { handOvers.reserve(kSeconds * 60); }
  void sendClock() override {
    if (started.load(std::memory_order_relaxed))
      handOvers.push_back(jack_get_time());
    _device.sendClock();
  }
  void sendStart() override {
    started.store(true, std::memory_order_relaxed);
    _device.sendStart();
  }
  void sendStop() override { _device.sendStop(); }

  std::atomic<bool> started{false};
  std::vector<jack_time_t> handOvers;  // sender thread only, read after the output was taken back

private:
  MIDIDevice& _device;
};

/// Spacing figures of a series of times in milliseconds.
void report(benchmark::State& state, const char* prefix, const std::vector<double>& times) {
  std::vector<double> jitter;
  for (size_t i = 1; i < times.size(); ++i)
    jitter.push_back(std::fabs(times[i] - times[i - 1] - kTickMs));
  const double mean = times.size() > 1 ? (times.back() - times.front()) / double(times.size() - 1) : 0.0;
  state.counters[std::string(prefix) + "_ticks"] = double(times.size());
  state.counters[std::string(prefix) + "_mean_ms"] = mean;
  state.counters[std::string(prefix) + "_jitter_p50_ms"] = percentile(jitter, 0.5);
  state.counters[std::string(prefix) + "_jitter_p99_ms"] = percentile(jitter, 0.99);
  state.counters[std::string(prefix) + "_jitter_worst_ms"] = percentile(jitter, 1.0);
}

void BM_ClockThroughJack(benchmark::State& state) {
  const int busyThreads = int(state.range(0));
  for (auto _ : state) {
    TestSupport::JackServer server(0, 0, 256);
    TestSupport::JackTestClient peer("gear", 0, 0, 0.0, TestSupport::JackTestClient::MidiPorts{{"clock in"}, {}});
    Velk::JackMidiPorts ports;
    std::unique_ptr<Velk::MidiOutputPort> output = ports.openOutput(int(ports.outputNames().indexOf("gear:clock in")));
    if (!peer.valid() || !output) {
      state.SkipWithError("no JACK server or port");
      return;
    }
    MIDIDevice device(1, "Beat Clock Sender", nullptr, nullptr, nullptr);
    device.setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    TimedSender sender(device);
    ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
    SequencerDrive drive(server, sequencer.get());

    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < busyThreads; ++i)
      busy.emplace_back([&] {
        volatile double sink = 0.0;
        while (!done.load())
          sink = sink + std::sqrt(sink + 1.0);
      });
    sequencer->setClockOutput(&sender);
    sequencer->sendMidiBeatClock(1);
    // Up to one bar to the start, then the measured span.
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds + 3));
    sequencer->sendMidiStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sequencer->setClockOutput(nullptr);
    done = true;
    for (std::thread& thread : busy)
      thread.join();

    const double rate = peer.sampleRate();
    std::vector<double> received;
    bool started = false;
    for (const TestSupport::JackTestClient::MidiEvent& event : peer.receivedMidi()) {
      if (event.bytes.size() != 1)
        continue;
      started = started || event.bytes[0] == 0xFA;
      if (started && event.bytes[0] == 0xF8 && received.size() < size_t(kSeconds * 48))
        received.push_back(event.frame * 1000.0 / rate);
    }
    std::vector<double> handedOver;
    for (size_t i = 0; i < sender.handOvers.size() && i < size_t(kSeconds * 48); ++i)
      handedOver.push_back(double(sender.handOvers[i]) / 1000.0);
    report(state, "peer", received);
    report(state, "handover", handedOver);
  }
}
BENCHMARK(BM_ClockThroughJack)->Arg(0)->Arg(2)->ArgName("busy")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
