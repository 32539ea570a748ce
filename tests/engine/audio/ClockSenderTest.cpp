// The clock sender's tick emission on its own, against a scripted sequencer phase: what it sends when
// the phase steps back inside a beat or across a beat line.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/audio/MClockSender.h"
#include "fakes/RecordingClockOutput.h"
#include "fakes/WarningCapture.h"
#include "tests/engine/audio/ClockRig.h"

namespace {

/// The sequencer as the sender sees it: a phase stamped with a time, a tempo, no master deck.
class ScriptedPhase : public MClockSender::Source {
public:
  void applyPendingReports() override {}
  Velk::PhaseStamp::Value phaseStamp() const override { return stamp; }
  double tempo() const override { return 120.0; }
  int lastMasterDeck() const override { return -1; }
  void setPhase(double phase, double time) override { stamp = {phase, time}; }

  Velk::PhaseStamp::Value stamp{0.0, 0.0};
};

struct SenderRig {
  SenderRig() : output([this] { return time.now; }), sender(source, time.clock()) {
    time.now = 0.0;
    std::lock_guard<std::mutex> guard(sender.lock());
    sender.setOutput(&output);
  }
  /// Cycles at every whole millisecond up to and including until.
  void runUntil(double until) {
    while (time.now + 1.0 <= until) {
      time.now += 1.0;
      sender.runOnce();
    }
  }
  /// Cycles at the times the sender asks for, up to and including until; the times of the cycles.
  std::vector<double> runAsAsked(double until) {
    std::vector<double> cycles;
    for (;;) {
      double next = 0.0;
      {
        std::lock_guard<std::mutex> guard(sender.lock());
        next = sender.nextCycle();
      }
      if (next > until || next <= time.now)
        return cycles;
      time.now = next;
      sender.runOnce();
      cycles.push_back(next);
    }
  }
  void resetPhase(double phase) {
    std::lock_guard<std::mutex> guard(sender.lock());
    sender.resetPhase(phase);
  }

  SteppedClock time;
  ScriptedPhase source;
  RecordingClockOutput output;
  MClockSender sender;
};

std::vector<double> tickTimes(const RecordingClockOutput& output) {
  std::vector<double> times;
  for (const auto& message : output.messages())
    times.push_back(message.time);
  return times;
}

}  // namespace

// A tick every 1/96 bar: at 120 BPM every 20.833 ms, sent at the first cycle at or after it.
TEST(ClockSender, SendsEachTickOnceAtTheFirstCycleItIsDue) {
  SenderRig rig;
  rig.resetPhase(0.0);
  rig.runUntil(100.0);
  EXPECT_EQ(tickTimes(rig.output), (std::vector<double>{21.0, 42.0, 63.0, 84.0}));
  {
    std::lock_guard<std::mutex> guard(rig.sender.lock());
    EXPECT_EQ(rig.sender.tickIndex(), 4);
  }
}

// The thread sleeps until the time the sender asks for: when the next tick is due, and no more than
// a millisecond after the last cycle (the audio thread's reports wait for a cycle). Every tick
// leaves at its own time, not at the next whole millisecond.
TEST(ClockSender, AsksToBeWokenWhenTheNextTickIsDueAndAtLeastEveryMillisecond) {
  SenderRig rig;
  rig.resetPhase(0.0);
  rig.sender.runOnce();  // at 0
  const std::vector<double> cycles = rig.runAsAsked(100.0);
  ASSERT_GE(cycles.size(), 100u);
  double longest = 0.0;
  for (size_t i = 1; i < cycles.size(); ++i)
    longest = std::max(longest, cycles[i] - cycles[i - 1]);
  EXPECT_LE(longest, 1.0);
  const std::vector<double> ticks = tickTimes(rig.output);
  ASSERT_EQ(ticks.size(), 4u);
  for (size_t i = 0; i < ticks.size(); ++i)
    EXPECT_NEAR(ticks[i], (i + 1) * 60000.0 / 120.0 / 24.0, 1e-5) << i;
}

// The phase moves back by two ticks inside the beat (a negative drift correction): nothing is sent
// again; the clock waits until the position passes the last tick sent, then goes on.
TEST(ClockSender, APhaseStepBackInsideABeatSendsNothingUntilItPassesTheLastTick) {
  SenderRig rig;
  rig.resetPhase(0.0);
  rig.runUntil(100.0);
  rig.source.stamp = {0.0302, 100.0};  // was 0.05
  rig.runUntil(200.0);
  // Tick 5 (phase 5/96) is due at 100 + (5/96 - 0.0302) * 2000 = 143.8 ms, tick 6 at 164.6, tick 7
  // at 185.4.
  EXPECT_EQ(tickTimes(rig.output), (std::vector<double>{21.0, 42.0, 63.0, 84.0, 144.0, 165.0, 186.0}));
}

// The phase jumps over a beat line with three ticks of the old beat still unsent: they go first,
// then the new beat's tick up to the position, all in the one cycle.
TEST(ClockSender, CrossingABeatSendsTheMissingTicksFirst) {
  WarningCapture log;
  testing::internal::CaptureStderr();
  SenderRig rig;
  rig.source.stamp = {0.22, 0.0};
  rig.resetPhase(0.22);  // tick 21 of the beat
  rig.runUntil(1.0);
  ASSERT_TRUE(rig.output.messages().empty());
  rig.source.stamp = {0.27, 1.0};  // tick 1 of the next beat
  rig.runUntil(2.0);
  EXPECT_EQ(tickTimes(rig.output), (std::vector<double>{2.0, 2.0, 2.0, 2.0}));
  // A beat line comes twice a second for as long as the engine runs: it leaves no note, neither on
  // the engine's standard error nor in its debug log.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(log.debugLines().isEmpty()) << log.debugLines().join('\n').toStdString();
  std::lock_guard<std::mutex> guard(rig.sender.lock());
  EXPECT_EQ(rig.sender.tickIndex(), 1);
}

// A negative output offset with no master deck: the ticks still count inside the beat.
TEST(ClockSender, ANegativeOutputOffsetStillGivesTicksOfTheBeat) {
  SenderRig rig;
  {
    std::lock_guard<std::mutex> guard(rig.sender.lock());
    rig.sender.setOutputPhaseOffset(-0.125);
    rig.sender.resetPhase(-0.125);
    EXPECT_EQ(rig.sender.tickIndex(), 12) << "phase 0.875: half a beat";
  }
  rig.runUntil(100.0);
  EXPECT_EQ(tickTimes(rig.output).size(), 4u);
}
