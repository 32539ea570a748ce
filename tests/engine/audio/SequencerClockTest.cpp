// The outgoing MIDI beat clock through the whole path the engine runs: the drive's two sequencer
// steps around the Device's block, the master deck the Device reports, the sender stepped every
// millisecond on the injected clock, the bytes a clock output would put on the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tests/engine/audio/ClockRig.h"

namespace {

constexpr double kTickMsAt120 = 60000.0 / 120.0 / 24.0;  // 20.833 ms

std::vector<double> between(const std::vector<double>& times, double from, double to) {
  std::vector<double> inside;
  for (double t : times)
    if (t > from && t <= to)
      inside.push_back(t);
  return inside;
}

double meanInterval(const std::vector<double>& times) {
  return times.size() < 2 ? 0.0 : (times.back() - times.front()) / double(times.size() - 1);
}

double smallestStep(const std::vector<double>& times) {
  double smallest = 1e12;
  for (size_t i = 1; i < times.size(); ++i)
    smallest = std::min(smallest, times[i] - times[i - 1]);
  return smallest;
}

double largestStep(const std::vector<double>& times) {
  double largest = 0.0;
  for (size_t i = 1; i < times.size(); ++i)
    largest = std::max(largest, times[i] - times[i - 1]);
  return largest;
}

}  // namespace

// Free-running (no master): the request is carried out on the first bar line crossed, not on the
// quarter lines before it; then exactly 24 ticks per beat leave evenly spaced.
TEST(SequencerClock, FreeRunningStartWaitsForTheBarLineThenTicksEvenly) {
  ClockRig rig;
  rig.run(200.0);  // 120 BPM from phase 0: 0.1 bar
  const double requested = rig.time.now;
  const double phaseAtRequest = rig.sequencer->getBarPhase();
  ASSERT_NEAR(phaseAtRequest, 0.1, 0.01);
  rig.sequencer->sendMidiBeatClock(1);

  // The bar line is (1 - phase) bars away: 2000 ms per bar.
  const double barLine = requested + (1.0 - phaseAtRequest) * 2000.0;
  rig.run(barLine - requested - 2.0 * ClockRig::kBlockMs);
  EXPECT_EQ(rig.output.count(RecordingClockOutput::kStart), 0) << "nothing at 0.25, 0.5 or 0.75";
  EXPECT_FALSE(rig.sequencer->isClockRunning());
  rig.run(10000.0 + 4.0 * ClockRig::kBlockMs);

  const std::vector<double> starts = rig.timesOf(RecordingClockOutput::kStart);
  ASSERT_EQ(starts.size(), 1u);
  // Seen by the first block whose advance crosses the bar line, at the sender's next cycle.
  EXPECT_GE(starts[0], barLine);
  EXPECT_LE(starts[0], barLine + ClockRig::kBlockMs + 1.0);
  EXPECT_TRUE(rig.sequencer->isClockRunning());

  const std::vector<double> ticks = between(rig.timesOf(RecordingClockOutput::kClock), starts[0], starts[0] + 10000.0);
  EXPECT_NEAR(double(ticks.size()), 480.0, 2.0);
  EXPECT_NEAR(meanInterval(ticks), kTickMsAt120, 0.1);
  EXPECT_LE(largestStep(ticks), kTickMsAt120 + 1.0) << "no tick held back, none sent twice";
  EXPECT_EQ(rig.output.count(RecordingClockOutput::kStop), 0);

  rig.sequencer->sendMidiStop();
  EXPECT_FALSE(rig.sequencer->isClockRunning());
  rig.run(1.0);
  EXPECT_EQ(rig.output.count(RecordingClockOutput::kStop), 1);
}

// Free-running, the audio thread stalls just over a beat line, eight times at eight places in the
// block: the sender has gone on by the clock through the stall, and the block after it stamps the
// phase the audio has reached, which lies behind the beat line already crossed. The clock waits
// until the phase has passed its ticks again: no tick twice, and never a beat's ticks at once.
// Stalls that the audio catches up keep the 24 ticks a beat; one that loses audio holds the clock
// back by the audio lost.
TEST(SequencerClock, AnAudioStallOverABeatLineNeverGainsTicks) {
  struct Case {
    const char* what;
    double ms;
    bool catchUp;
  };
  const Case cases[] = {
      {"a block 4 ms late", 4.0, true},
      {"a stall the audio catches up", 100.0, true},
      {"a lost block", 11.0, false},
      {"a lost stall of most of a beat", 400.0, false},
  };
  constexpr int kStalls = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockRig rig;
    rig.sequencer->sendMidiBeatClock(1);
    // Phase 0 at the rig's start: the clock starts on the bar line 2 s later, and the stalls begin
    // on the beat lines after it, each 1.5 ms further before the line.
    const double barLine = rig.time.now + 2000.0;
    double lost = 0.0;
    for (int k = 1; k <= kStalls; ++k) {
      rig.stall(barLine + 500.0 * k + lost - 1.5 * k, c.ms, c.catchUp);
      lost += c.catchUp ? 0.0 : c.ms;
    }
    rig.run(2000.0 + 10000.0 + lost + 2.0 * ClockRig::kBlockMs);

    const std::vector<double> starts = rig.timesOf(RecordingClockOutput::kStart);
    ASSERT_EQ(starts.size(), 1u);
    const std::vector<double> ticks =
        between(rig.timesOf(RecordingClockOutput::kClock), starts[0], starts[0] + 10000.0 + lost);
    EXPECT_NEAR(double(ticks.size()), 480.0, 2.0) << "24 a beat of the audio played";
    // A block a few milliseconds late moves no tick (its phase is stamped with the time its audio
    // was due); a lost stall holds the ticks back by what was lost.
    EXPECT_GE(smallestStep(ticks), kTickMsAt120 - 1.0) << "a burst of ticks";
    EXPECT_LE(largestStep(ticks), kTickMsAt120 + (c.catchUp ? 0.0 : c.ms) + 1.0);
  }
}

// A master deck that plays while the clock starts: the first bar line starts the clock, the master
// seen while no deck is followed asks for a restart on the following bar line (after a quarter line
// was seen), and from then on the clock follows the master's phase with 24 ticks per beat.
TEST(SequencerClock, FollowsThePlayingMasterAfterTheStart) {
  ClockRig rig;
  rig.playMaster(120.0, 0.1);
  rig.run(50.0);
  rig.sequencer->sendMidiBeatClock(1);
  rig.run(4500.0);
  const std::vector<double> starts = rig.timesOf(RecordingClockOutput::kStart);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(starts[1] - starts[0], 2000.0, ClockRig::kBlockMs + 1.0) << "one bar later";
  EXPECT_EQ(rig.sequencer->followedDeck(), 0);
  EXPECT_NEAR(Velk::wrapBarPhase(rig.master().barPhase - rig.sequencer->getBarPhase() + 0.5), 0.5, 0.01)
      << "the sequencer's phase is the master's";

  rig.run(10000.0);
  EXPECT_EQ(rig.output.count(RecordingClockOutput::kStart), 2);
  const std::vector<double> ticks = between(rig.timesOf(RecordingClockOutput::kClock), starts[1], starts[1] + 10000.0);
  EXPECT_NEAR(double(ticks.size()), 480.0, 2.0);
  EXPECT_NEAR(meanInterval(ticks), kTickMsAt120, 0.1);
  EXPECT_LE(largestStep(ticks), kTickMsAt120 + ClockRig::kBlockMs);
}

// While the clock follows the master: a cue jump onto a bar line restarts it at once, one elsewhere
// at the next bar line, and a scratch, however far, is never a jump.
TEST(SequencerClock, MasterJumpsRestartTheClockOnABarLine) {
  struct Case {
    const char* what;
    double landing;       // the master's phase after the move
    bool scratch;         // moved by scratching, not by a cue jump
    double restartAfter;  // ms from the move to the new start, -1 none within 3 s
  };
  const Case cases[] = {
      {"jump onto the bar line", 0.02, false, 0.0},
      {"jump just before the bar line", 0.97, false, 0.0},
      {"jump to the middle of the bar", 0.5, false, 1000.0},
      {"scratch to the middle of the bar", 0.5, true, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockRig rig;
    rig.playMaster(120.0, 0.1);
    rig.run(50.0);
    rig.sequencer->sendMidiBeatClock(1);
    rig.run(4500.0);
    ASSERT_EQ(rig.output.count(RecordingClockOutput::kStart), 2);
    ASSERT_EQ(rig.sequencer->followedDeck(), 0);

    // Move the master once, at a phase away from every bar line.
    bool moved = false;
    double movedAt = 0.0;
    rig.beforeBlock = [&](FakeSignalPath& deck) {
      if (moved || std::fabs(deck.barPhase - 0.3) > 0.01)
        return;
      moved = true;
      movedAt = rig.time.now;
      deck.barPhase = c.landing;
      deck.jumped = !c.scratch;
      deck.scratching = c.scratch;
    };
    rig.run(2100.0);
    ASSERT_TRUE(moved);
    rig.master().scratching = false;
    rig.beforeBlock = nullptr;
    rig.run(1000.0);

    const std::vector<double> starts = between(rig.timesOf(RecordingClockOutput::kStart), movedAt - 1.0, 1e12);
    if (c.restartAfter < 0.0) {
      EXPECT_TRUE(starts.empty()) << "restarted " << starts.front() - movedAt << " ms after";
      continue;
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_GE(starts[0] - movedAt, c.restartAfter - ClockRig::kBlockMs - 1.0);
    EXPECT_LE(starts[0] - movedAt, c.restartAfter + ClockRig::kBlockMs + 1.0);
  }
}

// The master's audio stalls for one block (it moves by a hundredth of a block): the clock, already
// sent ahead, holds until the audio has caught up, then goes on; no tick is sent twice and the beats
// keep their 24 ticks.
TEST(SequencerClock, AnAudioStallHoldsTheClockAndKeepsTheTickCount) {
  ClockRig rig;
  rig.playMaster(120.0, 0.1);
  rig.run(50.0);
  rig.sequencer->sendMidiBeatClock(1);
  rig.run(4500.0);
  const double from = rig.timesOf(RecordingClockOutput::kStart).back();
  rig.sawHold = false;
  int blocks = 0;
  rig.beforeBlock = [&](FakeSignalPath& deck) {
    if (++blocks % 300 == 100)  // every 3.5 s
      deck.barPhase = Velk::wrapBarPhase(deck.barPhase - 0.99 * deck.bpm * ClockRig::kBlockMs / 240000.0);
  };
  rig.run(10000.0);
  EXPECT_TRUE(rig.sawHold);

  const std::vector<double> ticks = between(rig.timesOf(RecordingClockOutput::kClock), from, from + 10000.0);
  // Three stalls of a block each: the master is 35 ms, under two ticks, behind.
  EXPECT_NEAR(double(ticks.size()), 480.0 - 35.0 / kTickMsAt120, 2.0);
  EXPECT_NEAR(meanInterval(ticks), 10000.0 / (480.0 - 35.0 / kTickMsAt120), 0.2);
  EXPECT_LE(largestStep(ticks), kTickMsAt120 + ClockRig::kBlockMs + 1.0);
}

// Scratching the master at half its speed: the clock's tempo is capped at the scratch's tempo, so
// the ticks come evenly at half the rate instead of in bursts at the track's tempo.
TEST(SequencerClock, ScratchingSlowerThanTheTrackCapsTheClockTempo) {
  ClockRig rig;
  rig.playMaster(120.0, 0.1);
  rig.run(50.0);
  rig.sequencer->sendMidiBeatClock(1);
  rig.run(4500.0);

  rig.master().scratching = true;
  rig.masterAdvance = 0.5;
  const double from = rig.time.now + 200.0;
  rig.run(2200.0);
  const std::vector<double> ticks = between(rig.timesOf(RecordingClockOutput::kClock), from, rig.time.now);
  ASSERT_GT(ticks.size(), 20u);
  EXPECT_NEAR(meanInterval(ticks), 2.0 * kTickMsAt120, 1.0);
  double squares = 0.0;
  for (size_t i = 1; i < ticks.size(); ++i)
    squares += std::pow(ticks[i] - ticks[i - 1] - 2.0 * kTickMsAt120, 2.0);
  EXPECT_LT(std::sqrt(squares / double(ticks.size() - 1)), 2.0) << "evenly spaced";
}

// Without an output nothing is sent, but the clock still starts and follows.
TEST(SequencerClock, WithoutAnOutputTheStateStillAdvances) {
  ClockRig rig;
  rig.sequencer->setClockOutput(nullptr);
  rig.playMaster(120.0, 0.1);
  rig.run(50.0);
  rig.sequencer->sendMidiBeatClock(1);
  rig.run(3000.0);
  EXPECT_TRUE(rig.sequencer->isClockRunning());
  EXPECT_TRUE(rig.output.messages().empty());
}
