// The "Strobe" effect in a real rack at 120 BPM on a constant input: its stretches for a note, in
// triplet mode and inverted, the softness of its edges, and a deck loop shorter than its cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/engine/effects/OneEffectRack.h"

namespace {

constexpr double kInput = 0.5;
constexpr double kBarFrames = 88200.0;  // 120 BPM at 44.1 kHz

/// The frames at which the output crosses half the input's level, and whether it rose there.
struct Edges {
  std::vector<int> at;
  std::vector<bool> rising;
  /// The longest frame count an edge takes from 10 % to 90 % of the input's level.
  int longestEdge = 0;
};

Edges edgesOf(const std::vector<double>& out, int from) {
  Edges edges;
  for (int i = from + 1; i < static_cast<int>(out.size()); ++i) {
    const bool before = out[i - 1] >= 0.5 * kInput, now = out[i] >= 0.5 * kInput;
    if (before == now)
      continue;
    edges.at.push_back(i);
    edges.rising.push_back(now);
    // From the last frame on the far side of 10 % (or 90 %) to the first beyond 90 % (or 10 %).
    const double from = now ? 0.1 * kInput : 0.9 * kInput, to = now ? 0.9 * kInput : 0.1 * kInput;
    auto before10 = [&](int j) { return now ? out[j] > from : out[j] < from; };
    auto before90 = [&](int j) { return now ? out[j] < to : out[j] > to; };
    int low = i, high = i;
    while (low > 0 && before10(low))
      --low;
    while (high + 1 < static_cast<int>(out.size()) && before90(high))
      ++high;
    edges.longestEdge = std::max(edges.longestEdge, high - low);
  }
  return edges;
}

struct StretchCase {
  const char* name;
  double knob;
  int triplet;
  bool invert;
  double stretchFrames;
};

TEST(StrobeEffect, StretchesFollowTheNoteTheTripletModeAndTheInversion) {
  const StretchCase cases[] = {
      {"knob 0: a quarter bar", 0.0, 0, false, kBarFrames / 4},
      {"knob 0.3 in triplet mode: a twelfth of a bar", 0.3, 1, false, kBarFrames / 12},
      {"knob 0, inverted", 0.0, 0, true, kBarFrames / 4},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    OneEffectRack strobe("Strobe");
    strobe.rack.setTripletMode(c.triplet);
    strobe.rack.setEffectKnob(0, 0, c.knob);
    strobe.rack.setEffectButton(0, 0, c.invert);
    const std::vector<double> out = strobe.render.runConstant(kInput, 4 * static_cast<int>(kBarFrames));
    const Edges edges = edgesOf(out, static_cast<int>(kBarFrames));
    ASSERT_GE(edges.at.size(), 6u);
    for (size_t k = 1; k < edges.at.size(); ++k) {
      EXPECT_NEAR(edges.at[k] - edges.at[k - 1], c.stretchFrames, 2.0) << edges.at[k];
      EXPECT_NE(edges.rising[k], edges.rising[k - 1]);
    }
    EXPECT_LE(edges.longestEdge, 300);
    // The first half of each cycle, from 0.95 of the cycle before, is open unless inverted.
    const int firstHalfMiddle = static_cast<int>(kBarFrames + 0.4 * c.stretchFrames);
    EXPECT_NEAR(out[firstHalfMiddle], c.invert ? 0.0 : kInput, 1e-3);
    EXPECT_NEAR(out[firstHalfMiddle + static_cast<int>(c.stretchFrames)], c.invert ? kInput : 0.0, 1e-3);
  }
}

TEST(StrobeEffect, InsideALoopShorterThanItsCycleTheGateLocksOnOnceAfterSwitchingOn) {
  OneEffectRack strobe("Strobe");
  strobe.rack.setEffectKnob(0, 0, 0.0);  // quarter-bar notes: a cycle of half a bar
  // The deck plays a quarter-bar loop: its bar phase runs from 0 to 0.25 and starts again.
  constexpr double kLoopBars = 0.25;
  std::vector<double> left(8 * static_cast<int>(kBarFrames), kInput), right = left;
  for (size_t done = 0; done < left.size(); done += RackRender::kBlock) {
    const int count = static_cast<int>(std::min<size_t>(RackRender::kBlock, left.size() - done));
    const EffectsRackBlock marked(&strobe.rack);
    strobe.rack.setTempo(120.0);
    strobe.rack.setLoopInfo(true, kLoopBars);
    strobe.rack.setBeatPhase(std::fmod(done / kBarFrames, kLoopBars));
    strobe.rack.process(left.data() + done, right.data() + done, count);
  }
  strobe.rack.idle();
  // Handed on every block, the loop would restart the gate each quarter bar; running on its own
  // it keeps quarter-bar stretches.
  const Edges edges = edgesOf(left, static_cast<int>(kBarFrames));
  ASSERT_GE(edges.at.size(), 10u);
  for (size_t k = 1; k < edges.at.size(); ++k)
    EXPECT_NEAR(edges.at[k] - edges.at[k - 1], kBarFrames / 4, 2.0) << edges.at[k];
}

}  // namespace
