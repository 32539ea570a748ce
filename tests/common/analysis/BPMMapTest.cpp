// The tempo histogram: splitting between bins, the refined peak, the doubled tempo, the limits.
#include <gtest/gtest.h>

#include "common/analysis/BPMMap.h"

namespace {

TEST(BPMMap, AddSplitsBetweenNeighbouringBins) {
  BPMMap map(60, 250);
  // The weight is shared by distance: 120.25 lies a quarter of the way from bin 120 to bin 121, so
  // 4.0 splits into 0.75 * 4 = 3 and 0.25 * 4 = 1.
  map.add(120.25, 4.0);
  EXPECT_DOUBLE_EQ(map.bin(120), 3.0);
  EXPECT_DOUBLE_EQ(map.bin(121), 1.0);
  map.add(59.9, 1.0);  // outside [low, high): nothing
  map.add(250.0, 1.0);
  EXPECT_DOUBLE_EQ(map.bin(60), 0.0);
  EXPECT_DOUBLE_EQ(map.bin(250), 0.0);
}

TEST(BPMMap, Peak) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> adds;
    double peak;
  };
  // The parabola through 1, 3 and 2 has its vertex 0.5 * (1 - 2) / (1 - 6 + 2) = 1/6 above bin
  // 128. The last two cases bracket the doubling: 2.5 / 4 = 0.625 of the weight at twice the tempo
  // is enough, 1.5 / 4 = 0.375 is not.
  for (const Case& c : {
           Case{"empty gives the low limit", {}, 60.0},
           Case{"at the low limit, no interpolation", {{60.0, 5.0}, {61.0, 4.0}}, 60.0},
           Case{"symmetric neighbours: the bin itself", {{127.0, 1.0}, {128.0, 3.0}, {129.0, 1.0}}, 128.0},
           Case{"parabola vertex", {{127.0, 1.0}, {128.0, 3.0}, {129.0, 2.0}}, 128.5 - 1.0 / 3.0},
           Case{"a strong double tempo doubles", {{87.0, 4.0}, {174.0, 2.5}}, 174.0},
           Case{"a weak double tempo does not", {{87.0, 4.0}, {174.0, 1.5}}, 87.0},
       }) {
    BPMMap map(60, 250);
    for (const auto& [bpm, weight] : c.adds)
      map.add(bpm, weight);
    EXPECT_NEAR(map.peak(), c.peak, 1e-9) << c.name;
  }
}

TEST(BPMMap, LimitsTheWrongWayRoundFallBackToTheDefaults) {
  BPMMap map(250, 60);
  EXPECT_EQ(map.low(), 60);
  EXPECT_EQ(map.high(), 250);
  map.add(128.0, 1.0);
  EXPECT_DOUBLE_EQ(map.peak(), 128.0);
}

}  // namespace
