// The sequencer's own rules: tempo, incoming MIDI beat clock, its constant, and what it hands to the
// engine listener.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/core/EngineListener.h"
#include "engine/core/EngineObserver.h"
#include "fakes/CallLog.h"
#include "fakes/WarningCapture.h"
#include "support/NamedThreads.h"
#include "support/WaitUntil.h"
#include "tests/engine/audio/ClockRig.h"

namespace {

class ClockNotifications : public EngineObserver {
public:
  void externalMasterStopped() override { log.record("listener", "externalMasterStopped"); }
  void midiClockStartPendingChanged(int pending) override {
    log.record("listener", "midiClockStartPendingChanged", pending);
  }
  CallLog log;
};

class TempoLog : public EngineSequencer::TempoListener {
public:
  void sequencerTempoChanged(double bpm) override { told.push_back(bpm); }
  std::vector<double> told;
};

/// A sequencer on a stepped clock with a listener of its own and, optionally, the constants.
struct SequencerOnly {
  explicit SequencerOnly(const char* priority = "5") : map(new StateMap(factory.get(), nullptr)) {
    if (priority)
      map->getProperty("/Constants/MidiOutputThreadPriority")
          ->setState(StringTranslator::createInitialState(QByteArray(priority)), false);
    listener = new EngineListener(map.get());
    listener->addObserver(&notifications);
    sequencer = new EngineSequencer(listener.get(), nullptr, time.clock(), EngineSequencer::SenderMode::Stepped);
  }

  /// Incoming clock: count ticks spaced 60 / bpm / 24 s apart, from time t (s); returns the time
  /// after the last.
  double ticks(int count, double bpm, double t) {
    const double spacing = 60.0 / bpm / 24.0;
    for (int i = 0; i < count; ++i) {
      t += spacing;
      sequencer->onMidiClockTick(t, 0.0);
    }
    return t;
  }

  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map;
  ClockNotifications notifications;
  ilx::RefPtr<EngineListener> listener;
  SteppedClock time;
  ilx::RefPtr<EngineSequencer> sequencer;
};

}  // namespace

TEST(Sequencer, SetTempoTakesZeroIgnoresNegativesAndTellsEachChangeOnce) {
  SequencerOnly s;
  TempoLog tempoLog;
  ASSERT_TRUE(s.sequencer->addTempoListener(&tempoLog));
  for (double bpm : {0.0, -5.0, 128.0, 128.0, std::nan(""), 90.5})
    s.sequencer->setTempo(bpm);
  EXPECT_EQ(tempoLog.told, (std::vector<double>{0.0, 128.0, 90.5}));
  EXPECT_EQ(s.sequencer->getTempo(), 90.5);
  s.sequencer->removeTempoListener(&tempoLog);
  s.sequencer->setTempo(100.0);
  EXPECT_EQ(tempoLog.told.size(), 3u);
}

TEST(Sequencer, IncomingClockMeasuresTheTempoPerQuarterNote) {
  SequencerOnly s;
  s.sequencer->onMidiClockEvent(MidiBeatClockHandler::kStart);
  // The first tick after a start only stores its time (5 s after time 0: far below 20 BPM).
  double t = s.ticks(1, 120.0, 5.0 - 60.0 / 120.0 / 24.0);
  EXPECT_EQ(s.sequencer->incomingClockTempo(), 0.0);
  t = s.ticks(23, 120.0, t);
  EXPECT_EQ(s.sequencer->incomingClockTempo(), 0.0) << "tick 23: no quarter yet";
  t = s.ticks(1, 120.0, t);
  EXPECT_NEAR(s.sequencer->incomingClockTempo(), 120.0, 1e-6) << "tick 24";
  EXPECT_NEAR(s.sequencer->getTempo(), 120.0, 1e-6);
  EXPECT_EQ(s.sequencer->getBarPhase(), 0.25);

  struct Step {
    const char* what;
    double bpm;
    double expected;
  };
  const Step steps[] = {
      {"a small change glides in by a quarter", 121.0, 120.25},
      {"a large one jumps", 124.0, 124.0},
      {"too slow: ignored", 10.0, 124.0},
      {"the quarter time moved on regardless", 125.0, 124.25},
      {"too fast: ignored", 400.0, 124.25},
      {"just above the limit", 351.0, 124.25},
      {"the slowest tempo taken", 20.0, 20.0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    t = s.ticks(24, step.bpm, t);
    EXPECT_NEAR(s.sequencer->incomingClockTempo(), step.expected, 1e-6);
  }
}

// A JACK server's frame time starts at 0: a clock that starts a second after the server would
// measure its first tick from time 0, 60 BPM.
TEST(Sequencer, TheFirstTickAfterAStartOrAContinueMeasuresNoTempoHoweverEarly) {
  for (int kind : {MidiBeatClockHandler::kStart, MidiBeatClockHandler::kContinue}) {
    SCOPED_TRACE(kind);
    SequencerOnly s;
    const double before = s.sequencer->getTempo();
    s.sequencer->onMidiClockEvent(kind);
    double t = s.ticks(1, 120.0, 1.0);
    EXPECT_EQ(s.sequencer->incomingClockTempo(), 0.0);
    EXPECT_EQ(s.sequencer->getTempo(), before) << "the tempo it had";
    s.ticks(24, 120.0, t);
    EXPECT_NEAR(s.sequencer->incomingClockTempo(), 120.0, 1e-6);
  }
}

TEST(Sequencer, IncomingStopIsPassedOnUnlessFreewheelingAndContinueResumesTheCount) {
  for (bool freewheel : {false, true}) {
    SCOPED_TRACE(freewheel);
    SequencerOnly s;
    s.sequencer->setFreewheelOnStop(freewheel);
    s.sequencer->onMidiClockEvent(MidiBeatClockHandler::kStart);
    double t = s.ticks(40, 120.0, 5.0);  // tick count 39
    s.sequencer->onMidiClockEvent(MidiBeatClockHandler::kStop);
    EXPECT_EQ(s.notifications.log.count("listener.externalMasterStopped"), freewheel ? 0 : 1);

    s.sequencer->onMidiClockEvent(MidiBeatClockHandler::kContinue);
    // Counting on from 39: tick 48 is a quarter (its time only stored after a continue), tick 72 the
    // next, which sets the phase 72 / 96.
    t = s.ticks(9, 120.0, t + 10.0);
    t = s.ticks(24, 120.0, t);
    EXPECT_EQ(s.sequencer->getBarPhase(), 0.75);
  }
}

TEST(Sequencer, IncomingResetForgetsTheTempo) {
  SequencerOnly s;
  s.sequencer->onMidiClockEvent(MidiBeatClockHandler::kStart);
  s.ticks(49, 120.0, 5.0);
  ASSERT_NEAR(s.sequencer->incomingClockTempo(), 120.0, 1e-6);
  s.sequencer->onMidiClockEvent(MidiBeatClockHandler::kReset);
  EXPECT_EQ(s.sequencer->incomingClockTempo(), 0.0);
  s.sequencer->onMidiClockEvent(17);  // not a kind: ignored
}

TEST(Sequencer, TheSenderThreadPriorityComesFromTheConstantsOrTheDefault) {
  struct Case {
    const char* value;
    int expected;
    const char* warning;
  };
  const Case cases[] = {
      {"3", 3, nullptr},
      {"10", 10, nullptr},
      {nullptr, EngineSequencer::kDefaultOutputThreadPriority,
       "Sequencer: /Constants/MidiOutputThreadPriority is missing; 8 is used"},
      {"15", 10, "Sequencer: /Constants/MidiOutputThreadPriority is 15; 10 is used"},
      {"-2", 0, "Sequencer: /Constants/MidiOutputThreadPriority is -2; 0 is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "missing");
    WarningCapture capture;
    SequencerOnly s(c.value);
    EXPECT_EQ(s.sequencer->outputThreadPriority(), c.expected);
    EXPECT_EQ(capture.warnings(), c.warning ? QStringList{c.warning} : QStringList{});
  }
}

// The real thread starts with the sequencer, sends through the output it is given and stops with it.
TEST(Sequencer, TheSenderThreadRunsFromConstructionToDestruction) {
  ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
  EXPECT_TRUE(sequencer->sender().isThreadRunning());
  sequencer->setClockOutput(nullptr);
  EXPECT_TRUE(sequencer->sender().isThreadRunning()) << "it still applies the block reports";
  sequencer.reset();
}

// Without an output, a followed deck or a start asked for, the audio thread's reports change
// nothing: the real sender thread rests between them, 50 ms at a time (about 20 wake-ups a second,
// where its 10 ms wait makes 100). A start asked for ends the rest, since the free-running advances
// it then applies decide when the start is told.
TEST(Sequencer, WithNothingToSendTheSenderThreadRestsUntilAStartIsAskedFor) {
  constexpr double kSpan = 1.0;
  constexpr int kSwitchesPerSpan = 40;
  ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
  // The thread names itself as it starts.
  ASSERT_TRUE(TestSupport::waitFor([] { return TestSupport::threadUse("MClockSender").threads == 1; }, 5000));
  const TestSupport::ThreadUse resting = TestSupport::threadUseOver("MClockSender", kSpan);
  ASSERT_EQ(resting.threads, 1);
  EXPECT_LE(resting.switches, kSwitchesPerSpan);
  sequencer->sendMidiBeatClock(1);
  // Its quicker pace is waited for rather than counted over one fixed second: a busy machine may
  // wake the thread late for a while, and a thread that still rests never gets there.
  EXPECT_TRUE(TestSupport::waitFor(
      [] { return TestSupport::threadUseOver("MClockSender", kSpan).switches > kSwitchesPerSpan; }, 20000))
      << "still resting with a start asked for";
  sequencer.reset();
}

// Free-running, the bar phase moves on by the audio each block played: a callback that runs a few
// milliseconds late or early moves the phase the samplers and synced decks are re-aligned to by
// nothing (by the wall clock, up to 3 ms of jitter here would be 130 frames of phase error). The
// first advance, before any block, and one after the phase was set otherwise go by the clock.
TEST(Sequencer, FreeRunningThePhaseMovesByTheAudioPlayedNotByWhenTheCallbackRan) {
  constexpr double kBlockSeconds = 512 / 44100.0;
  constexpr double kBarsPerBlock = 120.0 * kBlockSeconds / 240.0;
  SequencerOnly s;
  s.time.now += 500.0;
  s.sequencer->advanceFreeRunning();
  EXPECT_NEAR(s.sequencer->getBarPhase(), 0.25, 1e-6) << "half a second at 120 BPM, by the clock";
  const double late[] = {0.0, 3.1, -2.7, 1.5, -3.0, 0.4, 2.9, -1.1};
  const double start = s.time.now;
  double expected = 0.25;
  for (int block = 1; block <= 200; ++block) {
    s.sequencer->processBlock(-1, -1.0, s.sequencer->getBarPhase(), kBlockSeconds, -1.0, -1.0, false);
    s.time.now = start + block * kBlockSeconds * 1000.0 + late[block % 8];
    s.sequencer->advanceFreeRunning();
    expected += kBarsPerBlock;
    ASSERT_NEAR(s.sequencer->getBarPhase(), expected - std::floor(expected), 1e-7) << block;
  }
  // A phase set otherwise (here a master deck's, taken after its block) moves on by the time since.
  s.sequencer->processBlock(0, 120.0, 0.5, kBlockSeconds, -1.0, -1.0, false);
  s.time.now += 100.0;
  s.sequencer->advanceFreeRunning();
  EXPECT_NEAR(s.sequencer->getBarPhase(), 0.55, 1e-5) << "within the stamp's time resolution";
}

// The clock start is told to the listener, by the sender thread, outside its lock.
TEST(Sequencer, AClockStartIsToldToTheListener) {
  SequencerOnly s;
  RecordingClockOutput output([&] { return s.time.now; });
  s.sequencer->setClockOutput(&output);
  s.sequencer->sendMidiBeatClock(1);
  // Free-running from phase 0 at 120 BPM: the bar line after 2000 ms.
  for (int ms = 0; ms < 2100; ++ms) {
    s.time.now += 1.0;
    if (ms % 10 == 0) {
      s.sequencer->advanceFreeRunning();
      s.sequencer->processBlock(-1, -1.0, 0.0, 0.01, -1.0, -1.0, false);
    }
    s.sequencer->sender().runOnce();
  }
  EXPECT_EQ(output.count(RecordingClockOutput::kStart), 1);
  EXPECT_EQ(s.notifications.log.lines(), (std::vector<std::string>{"listener.midiClockStartPendingChanged 0"}));
}
