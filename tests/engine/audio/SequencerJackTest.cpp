// End to end on a JACK dummy server: a JACK client drives the engine's sequencer once per period as
// the engine's drive does (free-running at 120 BPM, no master deck), with a JACK MIDI port as its
// clock output; a second client reads the port back with the JACK frame time of every byte.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/audio/Sequencer.h"
#include "engine/controllers/MidiBeatClockSender.h"
#include "engine/device/VelkComponentFactory.h"
#include "support/JackServer.h"
#include "support/WaitUntil.h"

namespace {

/// The clock output of the test's MIDI "device": the sender thread queues bytes in a lock-free
/// ring, the process callback writes them to the port at the start of the next period.
class JackClockOutput : public MidiBeatClockSender {
public:
  void sendClock() override {
    if (_queue(0xF8) && startSent.load() > 0.0 && stopSent.load() == 0.0)
      ticksSent.fetch_add(1);
  }
  void sendStart() override {
    startSent = nowMs();
    _queue(0xFA);
  }
  void sendStop() override {
    stopSent = nowMs();
    _queue(0xFC);
  }

  static double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // When the start and the stop were handed over (sender thread writes, the test reads after it saw
  // the byte arrive).
  std::atomic<double> startSent{0.0};
  std::atomic<double> stopSent{0.0};
  /// Ticks queued between the start and the stop (sender thread).
  std::atomic<int> ticksSent{0};

  /// Process thread.
  void drainInto(void* buffer) {
    const size_t tail = _tail.load(std::memory_order_acquire);
    size_t head = _head.load(std::memory_order_relaxed);
    for (; head != tail; ++head) {
      const jack_midi_data_t byte = _bytes[head % _bytes.size()];
      jack_midi_event_write(buffer, 0, &byte, 1);
    }
    _head.store(head, std::memory_order_release);
  }

private:
  bool _queue(uint8_t byte) {
    const size_t tail = _tail.load(std::memory_order_relaxed);
    if (tail - _head.load(std::memory_order_acquire) == _bytes.size())
      return false;
    _bytes[tail % _bytes.size()] = byte;
    _tail.store(tail + 1, std::memory_order_release);
    return true;
  }

  std::array<uint8_t, 4096> _bytes{};
  // _tail: the sender thread's (release); _head: the process thread's (release).
  std::atomic<size_t> _tail{0};
  std::atomic<size_t> _head{0};
};

/// The client that runs the sequencer and owns the clock port.
struct ClockClient {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  Sequencer* sequencer = nullptr;
  JackClockOutput output;
  double rate = 44100.0;

  static int process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<ClockClient*>(self);
    void* buffer = jack_port_get_buffer(c->port, frames);
    jack_midi_clear_buffer(buffer);
    // The engine's drive in standalone mode: advance, the Device's block (no master: tempo -1),
    // the block's report.
    c->sequencer->advanceFreeRunning();
    const double phase = c->sequencer->getBarPhase();
    c->sequencer->processBlock(-1, -1.0, phase, frames / c->rate, -1.0, -1.0, false);
    c->output.drainInto(buffer);
    return 0;
  }
};

/// The reading client: every byte with its JACK frame time, and the server's clock (us) at the
/// cycle that read it.
struct ReaderClient {
  static constexpr int kRoom = 4096;
  struct Byte {
    uint8_t value;
    jack_nframes_t frame;
    jack_time_t read;
  };
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::array<Byte, kRoom> bytes{};
  std::atomic<int> count{0};  // written by the process thread (release), read by the test (acquire)

  // The port's buffer comes from the clock client's process thread through the JACK server's own
  // hand-over, which ThreadSanitizer does not see (libjack is not instrumented).
  __attribute__((no_sanitize("thread"))) static int process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<ReaderClient*>(self);
    void* buffer = jack_port_get_buffer(r->port, frames);
    const jack_nframes_t start = jack_last_frame_time(r->client);
    const jack_time_t now = jack_get_time();
    const uint32_t events = jack_midi_get_event_count(buffer);
    int n = r->count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < events && n < kRoom; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) == 0 && event.size == 1)
        r->bytes[static_cast<size_t>(n++)] = {event.buffer[0], start + event.time, now};
    }
    r->count.store(n, std::memory_order_release);
    return 0;
  }

  int countOf(uint8_t value, jack_nframes_t from, jack_nframes_t to) const {
    int n = 0;
    for (int i = 0; i < count.load(std::memory_order_acquire); ++i)
      n += bytes[static_cast<size_t>(i)].value == value && bytes[static_cast<size_t>(i)].frame > from &&
           bytes[static_cast<size_t>(i)].frame <= to;
    return n;
  }
  /// The bytes of that value between the first bytes of two others, in the order they came.
  int countBetween(uint8_t value, uint8_t first, uint8_t last) const {
    int n = 0;
    bool inside = false;
    for (int i = 0; i < count.load(std::memory_order_acquire); ++i) {
      const uint8_t byte = bytes[static_cast<size_t>(i)].value;
      if (byte == last && inside)
        return n;
      inside = inside || byte == first;
      n += inside && byte == value;
    }
    return -1;
  }
  /// The frame time of the first byte of that value, or -1.
  long long firstFrame(uint8_t value) const {
    for (int i = 0; i < count.load(std::memory_order_acquire); ++i)
      if (bytes[static_cast<size_t>(i)].value == value)
        return bytes[static_cast<size_t>(i)].frame;
    return -1;
  }
  jack_nframes_t lastFrame() const {
    const int n = count.load(std::memory_order_acquire);
    return n > 0 ? bytes[static_cast<size_t>(n - 1)].frame : 0;
  }
};

jack_client_t* openClient(const TestSupport::JackServer& server, const char* name) {
  jack_status_t status{};
  return jack_client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status, server.name().c_str());
}

/// The two clients and the sequencer whose clock they carry. However the test ends, a failed
/// assertion included, the clients' process threads stop and the sequencer lets go of the clock
/// output before any of these objects goes: those threads would otherwise call into them after.
struct ClockSession {
  ClockSession(const TestSupport::JackServer& server, Sequencer* sequencer) {
    clock.sequencer = sequencer;
    clock.client = openClient(server, "velk-clock");
    reader.client = openClient(server, "velk-clock-reader");
  }
  ~ClockSession() {
    for (jack_client_t* client : {reader.client, clock.client})
      if (client)
        jack_deactivate(client);
    clock.sequencer->setClockOutput(nullptr);
    for (jack_client_t* client : {reader.client, clock.client})
      if (client)
        jack_client_close(client);
  }
  ClockSession(const ClockSession&) = delete;
  ClockSession& operator=(const ClockSession&) = delete;

  ClockClient clock;
  ReaderClient reader;
};

}  // namespace

TEST(SequencerJack, TheClockLeavesThroughAJackMidiPortTwentyFourTicksPerBeat) {
  TestSupport::JackServer server(2, 2, 512);
  VelkComponentFactory factory;
  ilx::RefPtr<Sequencer> sequencer = factory.createSequencer(nullptr, nullptr);
  ASSERT_TRUE(sequencer);
  EXPECT_EQ(factory.sequencer(), sequencer.get()) << "the factory keeps it for the controller devices";

  ClockSession session(server, sequencer.get());
  ClockClient& clock = session.clock;
  ReaderClient& reader = session.reader;
  ASSERT_TRUE(clock.client && reader.client);
  clock.rate = jack_get_sample_rate(clock.client);
  clock.port = jack_port_register(clock.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  reader.port = jack_port_register(reader.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  ASSERT_TRUE(clock.port && reader.port);
  jack_set_process_callback(clock.client, &ClockClient::process, &clock);
  jack_set_process_callback(reader.client, &ReaderClient::process, &reader);
  sequencer->setClockOutput(&clock.output);
  ASSERT_EQ(jack_activate(clock.client), 0);
  ASSERT_EQ(jack_activate(reader.client), 0);
  ASSERT_EQ(jack_connect(reader.client, jack_port_name(clock.port), jack_port_name(reader.port)), 0);

  const size_t logAtStart = server.serverLog().size();
  sequencer->sendMidiBeatClock(1);
  // The start comes on the next bar line (within 2 s at 120 BPM); then ten seconds of ticks.
  ASSERT_TRUE(TestSupport::waitFor([&] { return reader.firstFrame(0xFA) >= 0; }, 30000)) << "no MIDI start";
  const jack_nframes_t start = static_cast<jack_nframes_t>(reader.firstFrame(0xFA));
  const jack_nframes_t tenSeconds = static_cast<jack_nframes_t>(10.0 * clock.rate);
  ASSERT_TRUE(TestSupport::waitFor([&] { return reader.lastFrame() - start > tenSeconds + 2048; }, 60000));
  EXPECT_EQ(reader.countOf(0xFA, 0, 0xFFFFFFFFu), 1);
  sequencer->sendMidiStop();
  ASSERT_TRUE(TestSupport::waitFor([&] { return reader.countOf(0xFC, start, 0xFFFFFFFFu) == 1; }, 10000));
  EXPECT_EQ(reader.countOf(0xFA, 0, 0xFFFFFFFFu), 1);
  // A cycle the server could not keep (the machine stalled it; its log says so) may lose the MIDI
  // of that cycle and stalls the clock's source with it: each such report allows two ticks more.
  const std::string serverLog = server.serverLog().substr(logAtStart);
  int faults = 0;
  for (size_t at = serverLog.find("XRun"); at != std::string::npos; at = serverLog.find("XRun", at + 1))
    ++faults;
  // Every tick sent between the start and the stop came through, in order.
  const int ticks = reader.countBetween(0xF8, 0xFA, 0xFC);
  const int sent = clock.output.ticksSent.load();
  EXPECT_LE(ticks, sent);
  EXPECT_GE(ticks, sent - 2 * faults) << serverLog;
  // The clock runs on the wall clock: 24 a beat at 120 BPM for the time between them, give or take
  // what a late wake-up of the sender moves across the stop. (The dummy driver's frames keep to the
  // wall clock only while the machine keeps up with the server: the count over ten seconds of frames
  // is shown beside it.)
  const double ms = clock.output.stopSent.load() - clock.output.startSent.load();
  ASSERT_GT(ms, 10000.0);
  const int inFrames = reader.countOf(0xF8, start, start + tenSeconds);
  const double expected = ms / (60000.0 / 120.0 / 24.0);
  std::printf(
      "%d ticks of %d sent in %.0f ms (%.1f expected); over ten seconds of frames %d of 480; %d xrun "
      "report(s)\n",
      ticks, sent, ms, expected, inFrames, faults);
  EXPECT_LE(ticks, expected + 5.0 + 2 * faults) << serverLog;
  // The free-running clock moves by the audio played, so audio that a stall of the server lost
  // (what the server's frames between the start and the stop fall short of the wall clock, counted
  // only when it reported a fault) holds the ticks back by as much.
  const long long stopFrame = reader.firstFrame(0xFC);
  const double framesMs = double(stopFrame - static_cast<long long>(start)) * 1000.0 / clock.rate;
  const double lostTicks = faults > 0 ? std::max(0.0, ms - framesMs) / (60000.0 / 120.0 / 24.0) : 0.0;
  EXPECT_GE(ticks, expected - 5.0 - 2 * faults - lostTicks) << serverLog;
  // The free-running clock moves by the audio played: ten seconds of frames carry 20 beats of
  // ticks, give or take the one a period's edge moves across either end. A stall never adds any
  // (the sender went on by the clock through it, and the audio after it lies behind the ticks
  // sent); a lost cycle may take its own ticks with it.
  EXPECT_LE(inFrames, 480 + 2) << serverLog;
  EXPECT_GE(inFrames, 480 - 2 - 2 * faults) << serverLog;
}
