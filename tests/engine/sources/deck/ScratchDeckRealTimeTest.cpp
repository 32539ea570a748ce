// The scratch deck on the audio thread: its block neither allocates, locks nor blocks with either
// reader, whatever requests arrive; requests from another thread reach the block in order while it
// renders, and a track's set-up on the loader's thread waits for the block to end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/sources/LoadedTrack.h"
#include "engine/sources/deck/ScratchDeck.h"
#include "engine/sources/stretch/ResidentFixture.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"

namespace ScratchDeckRealTimeTestLocal {

// Calls such as seekTo and setTempo leave requests in a queue of fixed capacity; render applies
// them in the order sent, and one that finds the queue full is counted by droppedRequests. The
// tests send requests either between blocks on one thread or against a second thread that renders
// without pause. All decks share the fixture's track and device double, so TearDown restores the
// two device settings that tests change.
constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 10 * 44100;
constexpr int32_t kBlock = 512;

class ScratchDeckRealTime : public ResidentFixture<kFrames> {
protected:
  std::unique_ptr<ScratchDeck> deck(bool elastique) {
    track->device->stretchMode = elastique ? 1 : 0;
    auto made =
        std::make_unique<ScratchDeck>(track->source, kRate, elastique, 0, track->listener.get(), track->device.get());
    // A deck without a track rate renders only silence, so the set-up is done before a test gets
    // the deck.
    made->trackLoaded(kRate);
    return made;
  }
  void TearDown() override {
    track->device->stretchMode = 0;
    track->device->recordsDeckCalls = true;
  }
  double left[kBlock], right[kBlock];
};

/// One block's worth of requests of every kind the audio thread applies.
void sendRequests(ScratchDeck& d, int block) {
  // Opposite calls sit in different blocks, such as touchWheel in 1 and releaseWheel in 2, so a
  // block renders in between. The block % 16 choices alternate from round to round: block 0 sets
  // speed 0.92, block 8 sets 1.08.
  switch (block % 8) {
    case 0:
      d.setResampleSpeed(block % 16 ? 1.08 : 0.92, false);
      d.setTempo(block % 16 ? 1.05 : 1.0, false);
      break;
    case 1:
      d.touchWheel(false);
      d.scratchMove(0.002);
      break;
    case 2:
      d.scratchMove(-0.003);
      d.releaseWheel();
      break;
    case 3:
      d.nudgeStretch(1.04);
      d.applyExternalControl(44100.0 + block * kBlock, 1.01, 1.0, 1.0, kBlock, false, false, false);
      break;
    case 4:
      d.endNudge();
      d.startSeekForward();
      break;
    case 5:
      d.stopSeekForward();
      d.alignPosition(20000 + block * kBlock);
      break;
    case 6:
      d.setMasterTiming(0.25, 120.0, true);
      d.setKeylock(block % 16 == 6);
      break;
    case 7:
      d.seekTo(30000 + block * 100, true);
      d.setPitch(block % 16 == 7 ? 1.02 : 1.0);
      break;
  }
}

TEST_F(ScratchDeckRealTime, TheBlockAllocatesAndLocksNothingWithEitherReader) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  // Keeps the double's own recording out of the allocation counts.
  track->device->recordsDeckCalls = false;
  for (bool elastique : {false, true}) {
    SCOPED_TRACE(elastique ? "elastique" : "jump-based");
    auto d = deck(elastique);
    d->setMotionMode(2);
    d->setLoopPoints(40000, 80000);
    d->setLoopActive(true);
    d->play();
    // Warm-up: 200 blocks send each of the eight kinds 25 times before counting starts.
    for (int block = 0; block < 200; ++block) {
      sendRequests(*d, block);
      d->render(left, right, kBlock);
    }
    d->beginExternalControl();
    Velk::ThreadActivity::Scope counting;
    for (int block = 0; block < 400; ++block) {
      // The first 200 counted blocks run under external control, the rest without; the switch
      // itself is counted too.
      if (block == 200)
        d->endExternalControl();
      sendRequests(*d, block);
      d->render(left, right, kBlock);
    }
    const auto counts = counting.counts();
    EXPECT_EQ(counts.allocations(), 0) << counts;
    EXPECT_EQ(counts.mutexLocks, 0) << counts;
    EXPECT_EQ(counts.blockingCalls(), 0) << counts;
    EXPECT_EQ(d->droppedRequests(), 0);
  }
}

TEST_F(ScratchDeckRealTime, RequestsFromAnotherThreadArriveInOrderWhileBlocksRender) {
  auto d = deck(false);
  std::atomic<bool> running{true};
  std::thread audio([&] {
    double l[kBlock], r[kBlock];
    while (running.load())
      d->render(l, r, kBlock);
  });
  for (int i = 0; i < 500; ++i) {
    d->seekTo(1000 + i, false);
    d->setTempo(i % 2 ? 1.1 : 1.0, false);
  }
  d->setTempo(1.0, false);  // so that the frame reads back unrounded
  d->seekTo(12345, false);
  // The loader's set-up waits for the block that renders to end.
  d->trackLoaded(kRate);
  // The deck is stopped, so it stays at 12345 only if the last seek sent was also the last
  // applied. EXPECT lets a failure still reach the join, as destroying a joinable thread ends the
  // program.
  EXPECT_TRUE(TestSupport::waitFor([&] { return d->getPosition() == 12345; }, 60000));
  running.store(false);
  audio.join();
  EXPECT_EQ(d->droppedRequests(), 0);
  EXPECT_FALSE(d->isPlaying());
}

TEST_F(ScratchDeckRealTime, AFullQueueDropsAndCountsInsteadOfWaiting) {
  auto d = deck(false);
  // Nothing renders during the loop, so the queue keeps the first kRequestCapacity seeks and drops
  // the ten newest. The last one kept is for frame kRequestCapacity - 1, where the deck ends up.
  for (size_t i = 0; i < ScratchDeck::kRequestCapacity + 10; ++i)
    d->seekTo(int32_t(i), false);
  EXPECT_EQ(d->droppedRequests(), 10);
  d->render(left, right, kBlock);
  EXPECT_EQ(d->getPosition(), int32_t(ScratchDeck::kRequestCapacity - 1));
}

}  // namespace ScratchDeckRealTimeTestLocal
