// A track through the program's own parts: the signal path loads a real file with the real track
// loader and scratch deck, and what it renders is the file, sample for sample.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "engine/signalpath/SignalPath.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckSource.h"
#include "support/WaitUntil.h"
#include "tests/engine/signalpath/ProgramParts.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace SignalPathLoadTestLocal {

constexpr int kFrames = 10 * 44100;
constexpr int kBlock = 512;

TEST(SignalPathLoad, ATenSecondWavLoadsWithinFiveSecondsAndPlaysBackAsTheFileHoldsIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(Fixtures::writeLong(Fixtures::fileIn(folder.path(), "ten.wav"), kFrames));
  FakeSourceGraveyard graveyard;
  OnePath rig(kBlock, std::make_shared<ObservedProgramParts>(graveyard));
  rig.path->load(folder.filePath("ten.wav"), 0);
  ASSERT_TRUE(TestSupport::waitFor([&] { return rig.path->isTrackReady(); }, 5000)) << "loaded within 5 s";
  const std::shared_ptr<TimeStretchableAudioSource> source = rig.path->getDeckSource();
  ASSERT_EQ(source->getTotalLength(), kFrames);

  // The test renders faster than real time: the whole track is in memory before it plays.
  auto* deck = dynamic_cast<DeckSource*>(source.get());
  ASSERT_NE(deck, nullptr);
  for (int32_t frame = 0; frame < kFrames; frame += 22050)
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
          double left = 0.0, right = 0.0;
          deck->trackLoader()->readFrame(frame, false, &left, &right);
          return deck->trackLoader()->isResident(frame);
        },
        60000))
        << "frame " << frame << " is resident";

  // Unity everywhere: gain 0 dB, the fader open, speed 1 without key lock.
  rig.path->setEqGain(0.0);
  rig.path->setVolume(1.0);
  rig.path->setKeyLock(false);
  rig.path->play();
  rig.block();  // the start fades in over a millisecond
  int blocks = 0, sameAsFile = 0;
  double worst = 0.0;
  for (int32_t from = source->getPosition(); from + kBlock <= kFrames; from = source->getPosition()) {
    ASSERT_LT(++blocks, kFrames / kBlock) << "the deck runs at speed 1";
    rig.block();
    ASSERT_EQ(source->getPosition() - from, kBlock) << "block " << blocks << " from frame " << from;
    double deviation = 0.0;
    for (int i = 0; i < kBlock; ++i)
      deviation = std::max({deviation, std::fabs(rig.left[i] - Fixtures::sine(from + i)),
                            std::fabs(rig.right[i] - Fixtures::ramp(from + i))});
    worst = std::max(worst, deviation);
    sameAsFile += deviation <= 1e-6 ? 1 : 0;
  }
  EXPECT_GT(blocks, kFrames / kBlock - 3);
  EXPECT_EQ(sameAsFile, blocks) << "the worst sample is " << worst << " away from the file's";
}

}  // namespace SignalPathLoadTestLocal
