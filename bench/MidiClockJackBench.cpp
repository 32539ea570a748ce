// The MIDI beat clock as the gear at the other end of a JACK MIDI port sees it: a "Beat Clock Sender"
// device on the port, the engine's sequencer driven once per period on a dummy server at 44.1 kHz
// and 120 BPM, and a peer that reads the ticks for 60 s. The spacing of the ticks is taken from the
// peer's frame times (mean, jitter |spacing - 20.833 ms| at p50 and p99, the worst), beside the
// spacing of the sender thread's own hand-overs (jack_get_time at sendClock), which shows the port
// layer's share apart from the sender's. Once on a quiet machine, once with two busy threads.
// Target: the hand-overs' jitter under 1 ms at the 99th percentile, over the ticks whose sender
// cycles the machine did not delay (see kMachineDelayMs).

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Percentile.h"
#include "Target.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/SequencerDrive.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"

namespace {

constexpr double kTickMs = 60000.0 / 120.0 / 24.0;
constexpr int kSeconds = 60;
constexpr double kTargetJitterP99Ms = 1.0;
// A cycle of the clock sender that the machine delayed: its wait ended later than this past the
// time it asked for (the system's usual slack is about 0.05 ms), or the thread waited for a core
// longer than this between the wake and a hand-over.
constexpr double kMachineDelayMs = 0.25;

/// What the machine added to the clock sender's current cycle, noted on the sender thread: how late
/// its wait ended, and the wall and CPU clocks at the wake.
struct SenderWake {
  double lateMs = 0.0;
  double wallMs = 0.0;
  double cpuMs = 0.0;
};

/// The system's clock for the sequencer, unchanged but for noting each wake of the sender's wait.
Velk::MillisecondClock notingClock(SenderWake& wake) {
  Velk::MillisecondClock clock = Velk::MillisecondClock::system();
  clock.waitUntil = [wait = clock.waitUntil, now = clock.now, &wake](double ms) {
    wait(ms);
    wake.lateMs = std::max(0.0, now() - ms);
    wake.wallMs = Bench::wallSeconds() * 1e3;
    wake.cpuMs = Bench::threadCpuSeconds() * 1e3;
  };
  return clock;
}

/// The device's clock output, with the time of each tick's hand-over, and whether the machine
/// delayed the sender's cycle that handed it over (see kMachineDelayMs).
class TimedSender : public MidiBeatClockSender {
public:
  TimedSender(MIDIDevice& device, const SenderWake& wake) : _device(device), _wake(wake) {
    handOvers.reserve(kSeconds * 60);
    machineDelayed.reserve(kSeconds * 60);
  }
  void sendClock() override {
    if (started.load(std::memory_order_relaxed)) {
      handOvers.push_back(jack_get_time());
      const double waitedForCoreMs =
          (Bench::wallSeconds() * 1e3 - _wake.wallMs) - (Bench::threadCpuSeconds() * 1e3 - _wake.cpuMs);
      machineDelayed.push_back(_wake.lateMs > kMachineDelayMs || waitedForCoreMs > kMachineDelayMs);
    }
    _device.sendClock();
  }
  void sendStart() override {
    started.store(true, std::memory_order_relaxed);
    _device.sendStart();
  }
  void sendStop() override { _device.sendStop(); }

  std::atomic<bool> started{false};
  std::vector<jack_time_t> handOvers;  // sender thread only, read after the output was taken back
  std::vector<bool> machineDelayed;    // the same

private:
  MIDIDevice& _device;
  const SenderWake& _wake;
};

/// |spacing - one tick| of a series of times in milliseconds; with skip, of the spacings whose
/// two ends it does not mark.
std::vector<double> jitterOf(const std::vector<double>& times, const std::vector<bool>& skip = {}) {
  std::vector<double> jitter;
  for (size_t i = 1; i < times.size(); ++i)
    if (skip.empty() || (!skip[i] && !skip[i - 1]))
      jitter.push_back(std::fabs(times[i] - times[i - 1] - kTickMs));
  return jitter;
}

/// Spacing figures of a series of times in milliseconds.
void report(benchmark::State& state, const char* prefix, const std::vector<double>& times) {
  const std::vector<double> jitter = jitterOf(times);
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
    SenderWake wake;
    TimedSender sender(device, wake);
    ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr, notingClock(wake));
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
    std::vector<bool> delayed;
    for (size_t i = 0; i < sender.handOvers.size() && i < size_t(kSeconds * 48); ++i) {
      handedOver.push_back(double(sender.handOvers[i]) / 1000.0);
      delayed.push_back(sender.machineDelayed[i]);
    }
    report(state, "peer", received);
    report(state, "handover", handedOver);
    // Velk's own jitter: that of the hand-overs whose sender cycles the machine did not delay, so
    // that a busy machine's late wakes neither hide a miss of the sender's own timing nor fake one.
    const std::vector<double> ownJitter = jitterOf(handedOver, delayed);
    state.counters["own_spacings"] = double(ownJitter.size());
    Bench::reportTarget(state, "jitter_p99_ms", percentile(ownJitter, 0.99), percentile(jitterOf(handedOver), 0.99),
                        kTargetJitterP99Ms);
  }
}
BENCHMARK(BM_ClockThroughJack)->Arg(0)->Arg(2)->ArgName("busy")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
