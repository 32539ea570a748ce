// The "Reverse" effect on a real deck source playing a track whose right channel is the ramp
// frame / 2^24: the button runs the deck backwards at once and, released, forward from where it
// would have been; bypass and removal end the override; switching the effect changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/engine/effects/EffectRender.h"
#include "tests/engine/sources/deck/DeckSourceRig.h"

namespace {

constexpr double kRampStep = 1.0 / 16777216.0;

class ReverseEffect : public DeckSourceRig {
protected:
  ReverseEffect() : rack(1, rig.listener.get()) {
    rack.setSampleRate(kRate);
    rack.setEffect(0, "Reverse");
  }
  /// A deck source of its own with the ramp track, handed to the rack.
  DeckSource& deck() {
    source = std::make_shared<DeckSource>(kRate, 1, -1, false, listener.get(), device.get());
    source->trackLoader()->setPaced(false);
    loadNow(*source, rampTrack(30 * 44100));
    rack.setDeckSource(source);
    return *source;
  }
  /// Renders frames and returns the track frame the right channel shows at its end, and the
  /// direction of its last block: +1 forward, -1 backwards, 0 neither.
  std::pair<double, int> play(int frames) {
    std::vector<double> right;
    render(*source, frames, nullptr, &right);
    const size_t n = right.size();
    const size_t span = std::min<size_t>(n - 1, kBlock);
    const double slope = (right[n - 1] - right[n - 1 - span]) / static_cast<double>(span) / kRampStep;
    const int direction = std::fabs(slope - 1.0) < 0.02 ? 1 : std::fabs(slope + 1.0) < 0.02 ? -1 : 0;
    return {right[n - 1] / kRampStep, direction};
  }
  void press(bool down) { rack.setEffectButton(0, 0, down ? 1 : 0); }

  EffectRig rig;
  DeckEffectsRack rack;
  std::shared_ptr<DeckSource> source;
};

TEST_F(ReverseEffect, TheButtonRunsTheDeckBackwardsAndReleasedForwardFromWhereItWouldHaveBeen) {
  DeckSource& playing = deck();
  moveTo(playing, 5 * 44100);
  playing.play();
  play(20 * kBlock);
  const double pressed = play(kBlock).first;
  press(true);
  const auto back = play(40 * kBlock);
  EXPECT_EQ(back.second, -1);
  EXPECT_NEAR(back.first, pressed - 40 * kBlock, 2 * kBlock);
  press(false);
  const auto forward = play(20 * kBlock);
  EXPECT_EQ(forward.second, 1);
  EXPECT_NEAR(forward.first, pressed + 60 * kBlock, 2 * kBlock);
  EXPECT_TRUE(std::find(rig.notes.lines.begin(), rig.notes.lines.end(), "buttonLabel 1 0 Reverse!") !=
              rig.notes.lines.end());
}

TEST_F(ReverseEffect, BypassAndRemovalEndTheOverrideAndSwitchingChangesNothing) {
  DeckSource& playing = deck();
  moveTo(playing, 5 * 44100);
  playing.play();
  rack.setEffectEnabled(0, true);
  EXPECT_EQ(play(20 * kBlock).second, 1) << "switched on, the deck plays on";
  EXPECT_FALSE(rack.effectAt(0)->isActive());
  press(true);
  EXPECT_EQ(play(20 * kBlock).second, -1);
  rack.setBypassed(true);
  EXPECT_EQ(play(20 * kBlock).second, 1);
  rack.setBypassed(false);
  EXPECT_EQ(play(20 * kBlock).second, -1);
  rack.setEffect(0, " ");
  rack.idle();
  EXPECT_EQ(play(20 * kBlock).second, 1);
}

TEST_F(ReverseEffect, ADeckCuedAndNotYetRenderedReversesFromItsCue) {
  DeckSource& cued = deck();
  cued.setPosition(10 * 44100, 0);
  cued.play();
  press(true);
  const auto back = play(20 * kBlock);
  EXPECT_EQ(back.second, -1);
  EXPECT_NEAR(back.first, 10 * 44100 - 20 * kBlock, 2 * kBlock);
}

}  // namespace
