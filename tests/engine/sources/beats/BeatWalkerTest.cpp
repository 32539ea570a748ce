// The beat walker on onset maps made for each case: no bass onsets, two competing chains, the
// tempo re-estimate after 16 beats, and tempos that cannot make a grid.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

#include "engine/sources/beats/BeatWalker.h"
#include "fakes/WarningCapture.h"

namespace {

constexpr double kRate = 44100.0;

std::vector<BeatMap::Entry> gridOf(const BeatWalker& walker) {
  std::vector<BeatMap::Entry> out;
  // Starting at -1 lets a beat at frame 0 be found, and a position of -1 ends the walk. Each call
  // has to move past the position it is given, or the loop would not end.
  for (BeatMap::Entry e = walker.findAfter(-1); e.position != -1; e = walker.findAfter(e.position))
    out.push_back(e);
  return out;
}

std::shared_ptr<BeatMap> onsetsAt(const std::vector<int32_t>& positions, int32_t length, int32_t tag = 1) {
  // The map takes its length in seconds, so the frame count is divided by the rate.
  auto map = std::make_shared<BeatMap>(length / kRate, static_cast<int32_t>(kRate), false);
  for (int32_t p : positions)
    map->insert(p, 5.0, tag);
  return map;
}

std::vector<int32_t> chain(int32_t first, int32_t spacing, int count) {
  std::vector<int32_t> out;
  for (int k = 0; k < count; ++k)
    out.push_back(first + k * spacing);
  return out;
}

TEST(BeatWalker, WithoutBassOnsetsBeatsRunEveryBeatFromFrameZero) {
  const int32_t length = 30 * 44100;
  // The second map has onsets with tag 2 starting at frame 5000. The same grid is expected as from
  // the empty map, so these onsets must not pull the beats away from frame 0.
  for (const auto& onsets : {onsetsAt({}, length), onsetsAt(chain(5000, 22050, 40), length, 2)}) {
    BeatWalker walker(onsets, kRate, length, 120.0, 0, BeatDetectionContext{});
    walker.build(120.0, 0, true);
    const std::vector<BeatMap::Entry> grid = gridOf(walker);
    // 30 s at 120 BPM hold 60 beats of 22050 frames, from frame 0 to frame 1300950.
    ASSERT_EQ(grid.size(), 60u);
    for (size_t k = 0; k < grid.size(); ++k) {
      EXPECT_NEAR(grid[k].position, 22050.0 * k, 1.0) << k;
      EXPECT_EQ(grid[k].tag, static_cast<int32_t>(k));
    }
    EXPECT_EQ(walker.getBarOffset(), 0);
    EXPECT_DOUBLE_EQ(walker.getBpm(), 120.0);
  }
}

TEST(BeatWalker, TheBetterAlignedChainWins) {
  // Chain A: 40 beats; chain B at the same spacing, 0.4 beat later, 20 beats.
  const int32_t length = 30 * 44100;
  std::vector<int32_t> onsets = chain(11025, 22050, 40);
  const std::vector<int32_t> b = chain(11025 + 8820, 22050, 20);
  onsets.insert(onsets.end(), b.begin(), b.end());
  BeatWalker walker(onsetsAt(onsets, length), kRate, length, 120.0, 0, BeatDetectionContext{});
  walker.build(120.0, 0, true);
  const std::vector<BeatMap::Entry> grid = gridOf(walker);
  // Chain A has just 40 onsets and ends at frame 870975, so a grid of 55 beats has to run on
  // beyond the last onset.
  ASSERT_GE(grid.size(), 55u);
  for (const BeatMap::Entry& beat : grid) {
    // The distance from chain A's first onset in beats: whole numbers lie on chain A, while an
    // onset of chain B gives a remainder of 0.4. The tolerance of 0.02 beat is 441 frames.
    const double beats = (beat.position - 11025) / 22050.0;
    EXPECT_NEAR(beats, std::round(beats), 0.02) << beat.position << " lies off chain A";
  }
}

TEST(BeatWalker, MoreThanSixteenBeatsReestimateTheTempo) {
  // Onsets 22200 frames apart (119.19 BPM) under a walker at 120: a chain of n onsets counts n - 1
  // beats.
  struct Case {
    int onsets;
    bool reestimated;
  };
  // The two sides of the threshold: 17 onsets count 16 beats and leave the tempo at exactly 120,
  // while 18 onsets count 17 and bring it near 60 × 44100 / 22200.
  for (const Case& c : {Case{17, false}, Case{18, true}}) {
    const int32_t length = 1000 + 22200 * c.onsets;
    BeatWalker walker(onsetsAt(chain(1000, 22200, c.onsets), length), kRate, length, 120.0, 0, BeatDetectionContext{});
    walker.build(120.0, 0, true);
    if (c.reestimated)
      EXPECT_NEAR(walker.getBpm(), 119.2, 0.1) << c.onsets;
    else
      EXPECT_DOUBLE_EQ(walker.getBpm(), 120.0) << c.onsets;
  }
}

TEST(BeatWalker, TempoWithoutAGridIsLoggedAndLeavesItEmpty) {
  const int32_t length = 10 * 44100;
  // NaN needs a case of its own because it compares false with everything, so a plain test for
  // tempo <= 0 would let it through.
  for (double tempo : {0.0, -120.0, std::nan("")}) {
    WarningCapture capture;
    BeatWalker walker(onsetsAt(chain(1000, 22050, 15), length), kRate, length, tempo, 0, BeatDetectionContext{});
    walker.build(tempo, 0, true);
    EXPECT_TRUE(gridOf(walker).empty()) << tempo;
    // One warning for the constructor and build together, though both are given the bad tempo.
    EXPECT_EQ(capture.warnings().size(), 1) << tempo;
    int32_t beat = 0, number = 0;
    double fraction = 0.0;
    walker.beatAt(5000, &beat, &number, &fraction);
    EXPECT_EQ(beat, 0);
  }
}

TEST(BeatWalker, StoredFormRoundTrips) {
  const int32_t length = 10 * 44100;
  const auto onsets = onsetsAt(chain(3000, 22050, 18), length);
  BeatWalker walker(onsets, kRate, length, 120.0, 0, BeatDetectionContext{});
  walker.build(120.0, 0, true);
  juce::MemoryOutputStream out;
  walker.write(out);
  // Built with another tempo and a different fifth argument, so that equal bytes below have to
  // come from what read restored, not from the constructor.
  BeatWalker copy(onsets, kRate, length, 100.0, 7, BeatDetectionContext{});
  juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
  ASSERT_TRUE(copy.read(in));
  juce::MemoryOutputStream again;
  copy.write(again);
  EXPECT_EQ(again.getMemoryBlock(), out.getMemoryBlock());
  // Five bytes short of the stored form: read has to report the early end instead of accepting a
  // partial grid.
  juce::MemoryInputStream cut(out.getData(), out.getDataSize() - 5, false);
  EXPECT_FALSE(BeatWalker(onsets, kRate, length, 120.0, 0, BeatDetectionContext{}).read(cut));
}

}  // namespace
