// The beat map: queries, the bounded buckets, the grid edits and the stored form.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/analysis/BeatMap.h"
#include "support/Watchdog.h"

namespace BeatMapTestLocal {

constexpr int32_t kRate = 1000;  // frames per bucket: small numbers keep the cases readable

std::vector<int32_t> positions(const BeatMap& map) {
  std::vector<int32_t> out;
  for (BeatMap::Entry e = map.findAfter(-1); e.position != -1; e = map.findAfter(e.position))
    out.push_back(e.position);
  return out;
}

std::vector<int32_t> tags(const BeatMap& map) {
  std::vector<int32_t> out;
  for (BeatMap::Entry e = map.findAfter(-1); e.position != -1; e = map.findAfter(e.position))
    out.push_back(e.tag);
  return out;
}

BeatMap mapOf(std::initializer_list<int32_t> entries, double seconds = 10.0) {
  BeatMap map(seconds, kRate, true);
  int32_t tag = 0;
  for (int32_t p : entries)
    map.insert(p, 1.0, tag++);
  return map;
}

TEST(BeatMap, Queries) {
  const BeatMap map = mapOf({100, 300, 2500, 7000});
  struct Case {
    int32_t p, before, after, nearest;
  };
  for (const Case& c : {Case{0, -1, 100, 100}, Case{100, -1, 300, 100}, Case{200, 100, 300, 300},
                        Case{199, 100, 300, 100}, Case{2500, 300, 7000, 2500}, Case{9000, 7000, -1, 7000},
                        Case{20000, 7000, -1, 7000}, Case{-50, -1, 100, 100}}) {
    EXPECT_EQ(map.findBefore(c.p).position, c.before) << c.p;
    EXPECT_EQ(map.findAfter(c.p).position, c.after) << c.p;
    EXPECT_EQ(map.nearest(c.p).position, c.nearest) << c.p;
  }
  for (int32_t n : {0, 1, 2, 3})
    EXPECT_EQ(map.beatPosition(n), (std::vector<int32_t>{100, 300, 2500, 7000}[n]));
  EXPECT_EQ(map.beatPosition(4), -1);
  EXPECT_EQ(BeatMap(10.0, kRate, true).nearest(5).position, -1);
}

TEST(BeatMap, BucketsHoldTenEntries) {
  BeatMap map(10.0, kRate, true);
  for (int32_t k = 0; k < 10; ++k)
    map.insert(1000 + 50 * k, 1.0, k);
  map.insert(1900, 1.0, 10);  // the eleventh into the second: behind all ten, ignored
  EXPECT_EQ(map.size(), 10);
  EXPECT_EQ(map.findBefore(2000).position, 1450);
  map.insert(1010, 1.0, 11);  // before the tenth: the tenth is lost
  EXPECT_EQ(map.size(), 10);
  EXPECT_EQ(map.findBefore(2000).position, 1400);
  EXPECT_EQ(map.findAfter(1000).position, 1010);
  map.insert(-1, 1.0, 0);
  map.insert(11000, 1.0, 0);  // past the last bucket
  EXPECT_EQ(map.size(), 10);
  map.insert(1010, 2.0, 12);  // the same position goes after the one there
  EXPECT_EQ(map.findAfter(1009).value, 1.0);
}

TEST(BeatMap, ShiftAllDropsEntriesBelowZero) {
  BeatMap map = mapOf({100, 300, 2500});
  map.shiftAll(-200.7);
  EXPECT_EQ(positions(map), (std::vector<int32_t>{100, 2300}));
  EXPECT_EQ(tags(map), (std::vector<int32_t>{1, 2}));
  map.shiftAll(5000);
  EXPECT_EQ(positions(map), (std::vector<int32_t>{5100, 7300}));
}

TEST(BeatMap, MakeRegular) {
  for (int32_t firstBar : {0, 1700, 2300, 4999}) {
    BeatMap map(10.0, kRate, true);
    map.makeRegular(120.0, firstBar);  // a beat every 500 frames
    const BeatMap::Entry atBar = map.nearest(firstBar);
    EXPECT_NEAR(atBar.position, firstBar, 1) << firstBar;
    EXPECT_EQ(atBar.tag % 4, 0) << firstBar;
    EXPECT_EQ(map.size(), 20);
    EXPECT_EQ(map.anchorCount(), 0);
  }
  // No tempo: nothing changes.
  BeatMap map = mapOf({100, 300});
  for (double bpm : {0.0, -120.0}) {
    map.makeRegular(bpm, 0);
    EXPECT_EQ(positions(map), (std::vector<int32_t>{100, 300}));
  }
}

TEST(BeatMap, MoveBeat) {
  // Past a neighbour, or past the map's end: nothing.
  for (int32_t to : {1000, 2000, 20000}) {
    BeatMap map = mapOf({500, 1000, 1500, 2000});
    EXPECT_EQ(map.moveBeat(1500, to, 500.0), 0) << to;
    EXPECT_EQ(positions(map), (std::vector<int32_t>{500, 1000, 1500, 2000})) << to;
  }
  // An anchor between two anchors: the beats between are spaced evenly on both sides.
  BeatMap map(10.0, kRate, true);
  map.makeRegular(120.0, 0);  // 0, 500, ... 9500
  map.setAnchor(1000, true);
  map.setAnchor(3000, true);
  map.setAnchor(5000, true);
  EXPECT_EQ(map.anchorCount(true), 3);
  EXPECT_EQ(map.moveBeat(3000, 3200, 500.0), 0);
  EXPECT_EQ(positions(map)[2], 1000);
  EXPECT_EQ(positions(map)[3], 1550);
  EXPECT_EQ(positions(map)[5], 2650);
  EXPECT_EQ(positions(map)[6], 3200);
  EXPECT_EQ(positions(map)[7], 3650);
  EXPECT_EQ(positions(map)[9], 4550);
  EXPECT_EQ(positions(map)[10], 5000);
  EXPECT_EQ(map.anchorCount(true), 3);
}

TEST(BeatMap, MovingABeatOnBeatsShorterThanAFrameReturnsAtOnce) {
  // A damaged file's tempo of 4.45e13 BPM: a beat of 1.3e-6 frames would fill the map from the
  // moved beat back to frame 0 and on to the end one such step at a time.
  const double tiny = kRate / 4.45e13 * 60.0;
  for (const std::vector<int32_t>& entries : {std::vector<int32_t>{}, std::vector<int32_t>{500, 1000, 1500}}) {
    BeatMap map(10.0, kRate, true);
    for (int32_t p : entries)
      map.insert(p, 1.0, 0);
    for (double beatLength : {tiny, 0.5, std::nan("")}) {
      TestSupport::withinWatchdog(1000, "moveBeat", [&] { EXPECT_EQ(map.moveBeat(1000, 1200, beatLength), 0); });
      EXPECT_EQ(positions(map), entries) << beatLength;
    }
  }
  BeatMap map(10.0, kRate, true);
  for (double bpm : {4.45e13, 1e12}) {
    TestSupport::withinWatchdog(1000, "makeRegular", [&] { map.makeRegular(bpm, 0); });
    EXPECT_EQ(map.size(), 0) << bpm;
  }
}

TEST(BeatMap, ShiftsOfAnySizeStayInsideTheBuckets) {
  struct Case {
    double shift;
    std::vector<int32_t> kept;
  };
  for (const Case& c : {Case{1e12, {}}, Case{-1e12, {}}, Case{2147483000.0, {}}, Case{std::nan(""), {100, 300, 2500}},
                        Case{10999 - 2500, {8599, 8799, 10999}}}) {
    BeatMap map = mapOf({100, 300, 2500});
    map.shiftAll(c.shift);
    EXPECT_EQ(positions(map), c.kept) << c.shift;
  }
}

TEST(BeatMap, ReleasingTheOnlyAnchorRespacesEvenly) {
  BeatMap map = mapOf({0, 400, 1100, 1500, 1900, 2500, 3000});
  map.setAnchor(1500, true);
  EXPECT_EQ(map.anchorCount(true), 1);
  map.setAnchor(1500, false);
  EXPECT_EQ(map.anchorCount(true), 0);
  EXPECT_EQ(positions(map), (std::vector<int32_t>{0, 500, 1000, 1500, 2000, 2500, 3000}));
  EXPECT_EQ(tags(map), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(BeatMap, StoredForm) {
  // An empty map writes a count of 0 and nothing else.
  juce::MemoryOutputStream empty;
  EXPECT_EQ(BeatMap(10.0, kRate, true).write(empty), -1);
  EXPECT_EQ(empty.getDataSize(), 4u);
  EXPECT_EQ(static_cast<const char*>(empty.getData())[0], 0);

  BeatMap map = mapOf({100, 300, 2500});
  map.setAnchor(300, true);
  juce::MemoryOutputStream out;
  EXPECT_EQ(map.write(out), 3);
  ASSERT_EQ(out.getDataSize(), 4u + 3 * 12);
  const auto* bytes = static_cast<const uint8_t*>(out.getData());
  EXPECT_EQ(bytes[0], 3);      // little-endian count
  EXPECT_EQ(bytes[4], 100);    // first position
  EXPECT_EQ(bytes[16], 0x2C);  // 300 = 0x012C
  BeatMap copy(10.0, kRate, true);
  juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
  ASSERT_TRUE(copy.read(in));
  EXPECT_EQ(positions(copy), positions(map));
  EXPECT_EQ(copy.anchorCount(true), 1);
  juce::MemoryOutputStream again;
  copy.write(again);
  EXPECT_EQ(again.getMemoryBlock(), out.getMemoryBlock());
}

TEST(BeatMap, DamagedCountsAreRefused) {
  struct Case {
    int32_t count;
    int entries;
  };
  // A count beyond the bytes left (cut short), beyond the map's room, or negative.
  for (const Case& c : {Case{0x7FFFFFFF, 2}, Case{5, 4}, Case{200, 200}, Case{-1, 0}}) {
    juce::MemoryOutputStream out;
    out.writeInt(c.count);
    for (int k = 0; k < c.entries; ++k) {
      out.writeInt(10 * k);
      out.writeFloat(1.0f);
      out.writeInt(1);
    }
    BeatMap map(10.0, kRate, true);  // room for 110 entries
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    EXPECT_FALSE(map.read(in)) << c.count;
    EXPECT_EQ(map.size(), 0) << c.count;
  }
}

TEST(BeatMap, EntriesItCannotHaveWrittenAreRefused) {
  // Numbers that would reach the grid's arithmetic: positions outside the buckets (10 s of 1000
  // frames) or out of order, values that are not numbers, tags that would overflow their sums.
  struct Case {
    const char* name;
    int32_t position;
    float value;
    int32_t tag;
    bool read;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c :
       {Case{"last frame, highest tag", 10999, -1.0f, BeatMap::kHighestTag, true},
        Case{"negative position", -1, 1.0f, 1, false}, Case{"past the buckets", 11000, 1.0f, 1, false},
        Case{"int32 max", std::numeric_limits<int32_t>::max(), 1.0f, 1, false},
        Case{"below the entry before", 50, 1.0f, 1, false}, Case{"NaN value", 2000, std::nanf(""), 1, false},
        Case{"infinite value", 2000, inf, 1, false}, Case{"negative tag", 2000, 1.0f, -1, false},
        Case{"int32 min tag", 2000, 1.0f, std::numeric_limits<int32_t>::min(), false},
        Case{"tag beyond the highest", 2000, 1.0f, BeatMap::kHighestTag + 1, false}}) {
    juce::MemoryOutputStream out;
    out.writeInt(3);
    for (const BeatMap::Entry& e :
         {BeatMap::Entry{100, 1.0, 0}, BeatMap::Entry{c.position, c.value, c.tag}, BeatMap::Entry{10999, 0.0, 2}}) {
      out.writeInt(e.position);
      out.writeFloat(static_cast<float>(e.value));
      out.writeInt(e.tag);
    }
    BeatMap map(10.0, kRate, true);
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    EXPECT_EQ(map.read(in), c.read) << c.name;
    EXPECT_EQ(map.size(), c.read ? 3 : 0) << c.name;
    EXPECT_EQ(map.beatPosition(0), c.read ? 100 : -1) << c.name;
  }
}

}  // namespace BeatMapTestLocal
