// The sequencer's audio-thread steps with every other thread of the clock busy at once: the real
// sender thread sending through an output, incoming clock on a MIDI input thread, control calls on
// the test's thread. After a warm-up the audio thread allocates, locks and blocks not once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/audio/EngineSequencer.h"
#include "fakes/RecordingClockOutput.h"
#include "support/ThreadActivity.h"

namespace {

/// Spins (no system call) until us microseconds have passed, pacing the audio thread.
void spinFor(int us) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace

TEST(SequencerRealTime, TheAudioStepsNeitherAllocateNorLockWhileEveryOtherThreadRuns) {
  ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
  RecordingClockOutput output([] { return 0.0; });
  sequencer->setClockOutput(&output);
  sequencer->sendMidiBeatClock(1);

  constexpr int kWarmUp = 200;
  constexpr int kBlocks = 10000;
  std::atomic<bool> audioDone{false};
  std::atomic<int> midiTicks{0};
  std::thread midiInput([&] {
    sequencer->onMidiClockEvent(MidiBeatClockHandler::kStart);
    double t = 5.0;
    while (!audioDone.load()) {
      t += 60.0 / 120.0 / 24.0;
      sequencer->onMidiClockTick(t, 0.0);
      midiTicks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sequencer->onMidiClockEvent(MidiBeatClockHandler::kStop);
  });

  Velk::ThreadActivity::Total counted;
  std::thread audio([&] {
    double phase = 0.0;
    for (int block = 0; block < kWarmUp + kBlocks; ++block) {
      std::optional<Velk::ThreadActivity::Scope> counting;
      if (block >= kWarmUp)
        counting.emplace(counted);
      sequencer->advanceFreeRunning();
      const double tempo = sequencer->getTempo();
      (void)sequencer->getBarPhase();
      sequencer->setTempo(120.0 + (block / 1000) % 2);
      phase += 0.0058;
      if (phase >= 1.0)
        phase -= 1.0;
      // A master that plays, jumps now and then and has no master for a while.
      const bool jumped = block % 700 == 0;
      const int master = block % 3000 < 2500 ? 0 : -1;
      sequencer->processBlock(master,
                              master == -1 ? -1.0
                              : jumped     ? -2.0
                                           : tempo,
                              phase, 512 / 44100.0, tempo, jumped ? -1.0 : 40.0, block % 50 < 5);
      counting.reset();
      spinFor(100);
    }
    audioDone = true;
  });

  // The engine thread meanwhile: settings, requests, stops, a second output.
  RecordingClockOutput other([] { return 0.0; });
  while (!audioDone.load()) {
    sequencer->setOutputPhaseOffset(0.01);
    sequencer->setMidiClockSource(0, false);
    sequencer->sendMidiBeatClock(1);
    sequencer->setClockOutput(&other);
    sequencer->setClockOutput(&output);
    sequencer->sendMidiStop();
    sequencer->setMidiClockSource(-1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  audio.join();
  midiInput.join();
  sequencer.reset();

  EXPECT_GT(midiTicks.load(), 100);
  EXPECT_GT(output.messages().size(), 100u) << "the sender thread sent";
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  const Velk::ThreadActivity::Counts counts = counted.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
}
