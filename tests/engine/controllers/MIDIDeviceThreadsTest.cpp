// The MIDI device's threads meeting: messages arriving while the engine thread changes the lists,
// feedback of sources set on the audio thread (which only marks it) or on a plain thread, output
// assignments attached and detached while their source changes, and a worker that does not stop
// when its device goes. Run under the thread and address sanitizers too; the audio thread's
// activity is counted where the allocator is ours.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <optional>

#include "MIDIDeviceTestSupport.h"
#include "common/state/realtime/RealTimeTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "fakes/WarningCapture.h"
#include "support/ThreadActivity.h"

namespace {

namespace Activity = Velk::ThreadActivity;
using ControllerSource = OutputAssignment::ControllerSource;

State level(float value) {
  return NormalizedFloatTranslator::createInitialState(value, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f");
}

/// An engine-like map (the test thread owns it) with one source, a device sending to an
/// in-process port (or the one given), and a thread of the test as the audio thread.
struct RealTimeDevice {
  explicit RealTimeDevice(Velk::MidiOutputPort* port = nullptr)
      : engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory) {
    source = engine.property(kSourcePath, level(0.5f));
    ports.rescan();
    output = ports.openOutput(0);
    device = std::make_unique<MIDIDevice>(2, "Panel", engine.map.get(), nullptr, nullptr);
    device->setup(port ? port : output.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    audio.run([&] { engine->setRealTimeThread(); });
  }
  ~RealTimeDevice() { device.reset(); }

  MIDIOutputAssignment* addOutput(int number) {
    MIDIOutputAssignment* assignment = device->createOutputAssignment(number);
    engine->getProperty(DeviceFixture::nodePath(number))
        ->translatorAs<OutputRecord>()
        ->setPath(QString::fromStdString(kSourcePath));
    assignment->setMessage(MIDIOutputAssignment::ControlChange, 7, 1);
    return assignment;
  }
  ControllerSource face() { return ControllerSource::of(source); }
  std::optional<Bytes> lastSent() const {
    const auto sent = ports.sent("Out");
    return sent.empty() ? std::nullopt : std::optional<Bytes>(bytesOf(sent.back()));
  }

  static constexpr const char* kSourcePath = "/Engine/Deck1/Deck/Level";
  RealTimeMap engine;
  Property* source = nullptr;
  FakeMidiPorts ports{{"Out"}};
  std::unique_ptr<Velk::MidiOutputPort> output;
  std::unique_ptr<MIDIDevice> device;
  TestThread audio;
};

/// An output whose send waits, once armed, until it is released: a port that hangs.
class LatchPort : public Velk::MidiOutputPort {
public:
  QString name() const override { return "Latch"; }
  void sendMessageNow(const juce::MidiMessage&) override {
    std::unique_lock<std::mutex> lock(_lock);
    if (!_armed)
      return;
    _entered = true;
    _changed.notify_all();
    _changed.wait(lock, [&] { return !_armed; });
  }
  void arm() {
    std::lock_guard<std::mutex> guard(_lock);
    _armed = true;
  }
  void release() {
    std::lock_guard<std::mutex> guard(_lock);
    _armed = false;
    _changed.notify_all();
  }
  bool waitEntered(int timeoutMs) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return _entered; });
  }

private:
  std::mutex _lock;
  std::condition_variable _changed;
  bool _armed = false;
  bool _entered = false;
};

/// An output that notes when each message left and how late the system had woken its device's
/// worker for that send, and wakes a waiting test at once.
class StampingPort : public Velk::MidiOutputPort {
public:
  struct Send {
    Bytes bytes;
    std::chrono::steady_clock::time_point at;
    MIDIWorkerThread::ServiceWake wake;  // the worker's last wake before this send
    int64_t cpuNs = 0;                   // the sending thread's CPU time at the send
  };
  QString name() const override { return "Stamping"; }
  void sendMessageNow(const juce::MidiMessage& message) override {
    const auto at = std::chrono::steady_clock::now();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const MIDIDevice* device = _device.load();
    Send send{bytesOf(message), at, device ? device->feedbackWake() : MIDIWorkerThread::ServiceWake{},
              int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec};
    std::lock_guard<std::mutex> guard(_lock);
    _sends.push_back(std::move(send));
    _sent.notify_all();
  }
  void setDevice(const MIDIDevice* device) { _device = device; }
  /// The first send of these bytes, waited for at most timeoutMs (a hang bound).
  std::optional<Send> waitFor(const Bytes& bytes, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(_lock);
    const auto found = [&] {
      return std::find_if(_sends.begin(), _sends.end(), [&](const Send& send) { return send.bytes == bytes; });
    };
    if (!_sent.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return found() != _sends.end(); }))
      return std::nullopt;
    return *found();
  }

private:
  std::atomic<const MIDIDevice*> _device{nullptr};
  std::mutex _lock;
  std::condition_variable _sent;
  std::vector<Send> _sends;
};

/// A device whose destruction waits only briefly for its worker.
class ShortStopDevice : public MIDIDevice {
public:
  ShortStopDevice(StateMap* map) : MIDIDevice(2, "Hanging Panel", map, nullptr, nullptr) { setWorkerStopLimit(200); }
};

}  // namespace

TEST(MIDIDeviceThreads, MessagesArriveWhileTheEngineThreadChangesTheLists) {
  DeviceFixture f;
  const std::string target = "/Engine/Deck1/Deck/Volume";
  f.continuous(target, 0.5f);
  TargetLog log;
  log.watch(f.property(target));

  std::atomic<bool> done{false};
  std::thread inputThread([&] {
    for (int i = 0; i < 20000; ++i)
      f.ports.inject("Panel In", midi({uint8_t(0xB0 + i % 2), uint8_t(7 + i % 3), uint8_t(i % 128)}), 0.0);
    done = true;
  });
  int number = 1;
  while (!done) {
    for (int i = 0; i < 3; ++i, ++number)
      f.addInput(number, InputRecord::ControlChange, 7 + i, 1 + i % 2, InputRecord::FaderKnob, target);
    QCoreApplication::processEvents();
    f.device->rebuildIndex();
    QCoreApplication::processEvents();
    f.device->clearAssignments(number % 2 == 0);
  }
  inputThread.join();
  // The device still works. The flood outran the passes, so the queue of refused messages may be
  // full and drop what comes until the next pass: the message is played until it gets through.
  f.addInput(number, InputRecord::ControlChange, 20, 1, InputRecord::FaderKnob, target);
  ASSERT_TRUE(f.serveUntil([&] {
    f.play({midi({0xB0, 20, 0x7F})});
    QCoreApplication::processEvents();
    return ControllerMap::valueOf(f.property(target)) == 1.0f;
  }));
  for (const auto& entry : log.entries())
    ASSERT_EQ(entry.thread, std::this_thread::get_id());
}

TEST(MIDIDeviceThreads, FeedbackOfAnAudioThreadSourceTakesNothingThereAndLeavesSoonAfter) {
  RealTimeDevice f;
  f.addOutput(1);
  ControllerSource face = f.face();
  ASSERT_TRUE(face);
  f.audio.run([&] {
    for (int i = 0; i < 100; ++i)
      face->setValue(float(i % 100) / 100.0f, 0, 0);
  });
  f.engine->processQueues();

  Activity::Total total;
  for (int block = 0; block < 20; ++block) {
    f.audio.run([&] {
      Activity::Scope counting(total);
      for (int i = 0; i < 500; ++i)
        face->setValue(float((block * 500 + i) % 100) / 100.0f, 0, 0);
    });
    f.engine->processQueues();
  }
  f.audio.run([&] { face->setValue(0.25f, 0, 0); });
  const Bytes expected{0xB0, 0x07, 32};
  ASSERT_TRUE(TestSupport::waitFor([&] { return f.lastSent() == expected; }));
  if (Activity::isAvailable()) {
    const Activity::Counts counts = total.counts();
    EXPECT_EQ(counts.allocations(), 0) << counts;
    EXPECT_EQ(counts.releases(), 0) << counts;
    EXPECT_EQ(counts.mutexLocks, 0) << counts;
    EXPECT_EQ(counts.blockingCalls(), 0) << counts;
  }
}

// Each set comes right after the worker's last send, so its feedback waits nearly a whole period of
// the worker: the worst case, every time. The time judged is Velk's own: from the set to the
// deadline the worker asked to be woken at, and then the worker's CPU time from its wake to the
// send. How late the system woke it and how long it waited for a processor after that are the
// busy machine's share (printed apart).
TEST(MIDIDeviceThreads, FeedbackOfAnAudioThreadSourceLeavesWithinFiveMsOfTheLastSet) {
  StampingPort port;
  RealTimeDevice f(&port);
  port.setDevice(f.device.get());
  f.addOutput(1);
  ControllerSource face = f.face();
  ASSERT_TRUE(face);
  f.audio.run([&] { face->setValue(0.0f, 0, 0); });
  ASSERT_TRUE(port.waitFor({0xB0, 0x07, 0x00}));

  double ownWorstMs = 0.0, wallWorstMs = 0.0, machineMs = 0.0;
  for (int trial = 1; trial <= 40; ++trial) {
    const uint8_t data = uint8_t(trial * 3);
    std::chrono::steady_clock::time_point setAt;
    f.audio.run([&] {
      face->setValue(float(data) / 127.0f, 0, 0);
      setAt = std::chrono::steady_clock::now();
    });
    const std::optional<StampingPort::Send> sent = port.waitFor({0xB0, 0x07, data});
    ASSERT_TRUE(sent) << "trial " << trial;
    const double wallMs = std::chrono::duration<double, std::milli>(sent->at - setAt).count();
    const double lateMs = double(sent->wake.lateNs) / 1e6;
    const double setAtNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(setAt.time_since_epoch()).count());
    const double toDeadlineMs = (double(sent->wake.atNs) - double(sent->wake.lateNs) - setAtNs) / 1e6;
    const double ownMs = toDeadlineMs + double(sent->cpuNs - sent->wake.cpuNs) / 1e6;
    EXPECT_LE(ownMs, double(MIDIDevice::kMarkedFeedbackMs))
        << "trial " << trial << ": " << wallMs << " ms after the set, the worker woken " << lateMs << " ms late";
    ownWorstMs = std::max(ownWorstMs, ownMs);
    wallWorstMs = std::max(wallWorstMs, wallMs);
    machineMs += lateMs;
  }
  std::printf(
      "feedback left at worst %.2f ms of Velk's own time after the set (%.2f ms wall); the system woke the "
      "worker %.2f ms late in all 40 trials\n",
      ownWorstMs, wallWorstMs, machineMs);
}

TEST(MIDIDeviceThreads, OutputsComeAndGoWhileAnotherThreadSetsTheirSource) {
  for (const bool asAudioThread : {true, false}) {
    SCOPED_TRACE(asAudioThread ? "audio thread" : "plain thread");
    RealTimeDevice f;
    ControllerSource face = f.face();
    ASSERT_TRUE(face);
    TestThread plain;
    TestThread& setter = asAudioThread ? f.audio : plain;
    std::atomic<bool> stop{false};
    Activity::Total total;
    setter.start([&] {
      std::optional<Activity::Scope> counting;
      if (asAudioThread)
        counting.emplace(total);
      for (int i = 0; i < 100000 && !stop; ++i)
        face->setValue(float(i % 100) / 100.0f, 0, 0);
    });
    for (int n = 1; n <= 1000; ++n) {
      MIDIOutputAssignment* output = f.addOutput(n);
      f.device->removeOutputAssignment(output);  // detaches; the output is freed at once
      if (n % 50 == 0)
        f.engine->processQueues();
    }
    stop = true;
    setter.wait();
    f.engine->processQueues();
    if (asAudioThread && Activity::isAvailable()) {
      const Activity::Counts counts = total.counts();
      EXPECT_EQ(counts.mutexLocks, 0) << counts;
      EXPECT_EQ(counts.blockingCalls(), 0) << counts;
    }
  }
}

TEST(MIDIDeviceThreads, AWorkerHeldInAFeedbackSendIsLeftBehindAndEndsSafely) {
  LatchPort latch;  // outlives the worker it holds
  RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory);
  Property* source = engine.property(RealTimeDevice::kSourcePath, level(0.5f));
  TestThread audio;
  audio.run([&] { engine->setRealTimeThread(); });
  FakeMidiPorts ports{{"In"}};
  ports.rescan();
  auto device = std::make_unique<ShortStopDevice>(engine.map.get());
  device->setup(&latch, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::unique_ptr<Velk::MidiInputPort> input = ports.openInput(0, *device);
  input->start();
  device->createOutputAssignment(1);
  engine->getProperty(DeviceFixture::nodePath(1))
      ->translatorAs<OutputRecord>()
      ->setPath(QString::fromStdString(RealTimeDevice::kSourcePath));

  // A pass is queued for this thread, which does not serve it yet; meanwhile the worker sends the
  // audio thread's feedback into the hanging port.
  std::thread([&] { ports.inject("In", midi({0xB0, 7, 0x40}), 0.0); }).join();
  latch.arm();
  ControllerSource face = ControllerSource::of(source);
  audio.run([&] { face->setValue(0.75f, 0, 0); });
  ASSERT_TRUE(latch.waitEntered(10000));

  input.reset();
  WarningCapture warnings;
  device.reset();
  EXPECT_TRUE(warnings.warnings().contains("__thiscall MIDIDevice::~MIDIDevice(void) Failed to stop MIDIWorkerThread"))
      << warnings.warnings().join("\n").toStdString();
  EXPECT_TRUE(warnings.warnings().contains(" MIDI worker thread did not terminate"));
  EXPECT_EQ(MIDIDevice::abandonedWorkersRunning(), 1);

  // The queued pass finds its device gone; the released worker ends without touching it.
  QCoreApplication::processEvents();
  audio.run([&] { face->setValue(0.25f, 0, 0); });
  latch.release();
  EXPECT_TRUE(TestSupport::waitFor([] { return MIDIDevice::abandonedWorkersRunning() == 0; }));
  engine->processQueues();
}
