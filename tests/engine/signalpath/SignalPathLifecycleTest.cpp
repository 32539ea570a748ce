// The signal path's object: a load makes a new source and the next idle step frees the replaced
// one (writing its analysis only for a new track, and only once nobody else holds it); a sampler's
// file and the restore of the deck's own track; the crossover settings; the format.
#include <gtest/gtest.h>

#include "engine/signalpath/SignalPath.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace {

// Each case runs on a fresh rig, so the graveyard counters start at zero. The load only retires
// the old source; its destruction, and with it the choice to save, is seen after idle().
TEST(SignalPathLifecycle, ALoadMakesOneNewSourceAndTheNextIdleFreesTheOldOneSavingOnlyForANewTrack) {
  struct Case {
    int saveAnalysis;
    int saved;
  };
  // saveAnalysis 1 must end in one saving destruction and 0 in none, while both cases destroy
  // exactly one source.
  for (const Case& c : {Case{1, 1}, Case{0, 0}}) {
    OnePath rig;
    // Building the path has already made a source, so the load is measured as an increase over
    // this count.
    const int made = rig.log.count("parts.createDeckSource");
    rig.path->load(QStringLiteral("/music/a.wav"), c.saveAnalysis);
    EXPECT_EQ(rig.log.count("parts.createDeckSource"), made + 1);
    EXPECT_EQ(rig.log.last("source.load").text, QStringLiteral("/music/a.wav"));
    EXPECT_EQ(rig.path->retiredSourceCount(), 1);
    EXPECT_EQ(rig.graveyard.destroyed.load(), 0) << "the old source waits for the idle step";

    rig.path->idle();
    EXPECT_EQ(rig.path->retiredSourceCount(), 0);
    EXPECT_EQ(rig.graveyard.destroyed.load(), 1);
    EXPECT_EQ(rig.graveyard.destroyedSaving.load(), c.saved) << "saveAnalysis " << c.saveAnalysis;
    EXPECT_EQ(rig.path->getTrackFile(), QStringLiteral("/music/a.wav"));
  }
}

TEST(SignalPathLifecycle, ARetiredSourceSomeoneStillHoldsIsFreedOnlyAfterItsLastCopyGoes) {
  OnePath rig;
  // A second owner beside the path: while it lives, idle() has to keep the source on the retired
  // list and try again at a later step.
  std::shared_ptr<TimeStretchableAudioSource> held = rig.path->getDeckSource();
  rig.path->load(QStringLiteral("/music/b.wav"), 1);
  rig.path->idle();
  EXPECT_EQ(rig.path->retiredSourceCount(), 1);
  EXPECT_EQ(rig.graveyard.destroyed.load(), 0);
  held.reset();
  rig.path->idle();
  EXPECT_EQ(rig.path->retiredSourceCount(), 0);
  EXPECT_EQ(rig.graveyard.destroyed.load(), 1);
}

TEST(SignalPathLifecycle, TheReplacedSourceLeavesTheDeckAndTheNewOneGetsTheRackAndMotionMode) {
  OnePath rig;
  rig.path->setMotionMode(2);
  // Taken before the load, because source() returns the newest source made for the deck and would
  // give the replacement afterwards.
  std::shared_ptr<FakeTimeStretchableAudioSource> first = rig.source();
  rig.path->load(QStringLiteral("/music/c.wav"), 1);
  EXPECT_EQ(first->deck, -1);
  EXPECT_EQ(rig.rack().heldSource, rig.path->getDeckSource());
  EXPECT_EQ(rig.log.last("source.setMotionMode").args, std::vector<double>{2});
}

TEST(SignalPathLifecycle, TheDeckTrackComesBackAtItsSavedPositionOnceDecodedAfterTwoSamplerFiles) {
  OnePath rig;
  rig.path->load(QStringLiteral("/music/own.wav"), 1);
  // Position and loop state are set on the deck's own source, since the first sampler file has to
  // save them before replacing it.
  rig.source()->position = 12345;
  rig.source()->loopActive = true;
  rig.path->loadSamplerFile(0, QStringLiteral("/samples/s1.wav"), true);
  EXPECT_EQ(rig.log.last("source.load").args, (std::vector<double>{0, -1, 1, 1}));
  // The second sampler file replaces a sampler, not the deck's track, so it must leave the saved
  // own.wav and 12345 alone.
  rig.path->loadSamplerFile(1, QStringLiteral("/samples/s2.wav"), false);

  rig.path->restoreDeckTrack();
  EXPECT_EQ(rig.log.last("source.load").text, QStringLiteral("/music/own.wav"));
  EXPECT_EQ(rig.log.last("source.setLoopActive").args, (std::vector<double>{1, 0}));
  rig.path->idle();
  EXPECT_EQ(rig.log.count("source.seekTo"), 0) << "not before the track is decoded";
  // source() now means the one made by the restore; marking it decoded lets the next idle step do
  // the pending seek.
  rig.source()->fullyDecoded = true;
  rig.path->idle();
  EXPECT_EQ(rig.log.last("source.seekTo").args, std::vector<double>{12345});
  // The saved position is used up by the first seek: another idle step must not pull the deck back
  // to 12345.
  rig.path->idle();
  EXPECT_EQ(rig.log.count("source.seekTo"), 1);
}

TEST(SignalPathLifecycle, RestoringWithoutASavedTrackLeavesTheDeckEmpty) {
  OnePath rig;
  rig.path->restoreDeckTrack();
  EXPECT_EQ(rig.log.last("source.load").text, QString(""));
  // Even a decoded source gets no seek here, as no sampler file ever saved a position.
  rig.source()->fullyDecoded = true;
  rig.path->idle();
  EXPECT_EQ(rig.log.count("source.seekTo"), 0);
}

TEST(SignalPathLifecycle, CrossoversAreTakenAtConstructionAndOnceMoreAtTheirFirstChange) {
  PathTree tree;
  // The setting must exist before the path is constructed, which is why the path is built by hand
  // here: OnePath would construct it too early. 200 of 1000 is stored as 0.2.
  tree.masterSetting("LowEqFrequency", 200.0f, 1000.0f);
  ilx::RefPtr<FakeDevice> device(new FakeDevice);
  SignalPath path(0, tree.listener.get(), device.get(), nullptr, nullptr, tree.parts);
  EXPECT_EQ(tree.log.count("eq.setLowFrequency"), 1);
  Property* low = tree.map->getProperty("/Engine/Master/LowEqFrequency");
  // 0.3 of the 1000 maximum gives 300 and reaches the equaliser as its second call; 0.4 would give
  // 400 but is not passed on, so the count stays 2 and the last value 300.
  for (float value : {0.3f, 0.4f})
    low->translatorAs<NormalizedFloatTranslator>()->setValue(value, 0, 0);
  EXPECT_EQ(tree.log.count("eq.setLowFrequency"), 2);
  EXPECT_NEAR(tree.log.last("eq.setLowFrequency").args[0], 300.0, 0.01);
}

TEST(SignalPathLifecycle, AnUnchangedRateOrBlockSizeChangesNothing) {
  OnePath rig;
  // OnePath has already set 44100 and a block size of 64, so repeating both must add no call of
  // any kind to the log.
  const size_t before = rig.log.calls().size();
  rig.path->setSampleRate(44100.0);
  rig.path->setBlockSize(64);
  EXPECT_EQ(rig.log.calls().size(), before);
  // A rate that differs has to reach the source, the equaliser and the rack alike.
  rig.path->setSampleRate(48000.0);
  EXPECT_EQ(rig.log.last("source.setSampleRate").args, std::vector<double>{48000.0});
  EXPECT_EQ(rig.log.last("eq.setSampleRate").args, std::vector<double>{48000.0});
  EXPECT_EQ(rig.log.last("rack0.setSampleRate").args, std::vector<double>{48000.0});
}

}  // namespace
