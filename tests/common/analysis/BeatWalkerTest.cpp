// The beat walker on onset maps made for each case: no bass onsets, two competing chains, the
// tempo re-estimate after 16 beats, and tempos that cannot make a grid.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "common/analysis/BeatWalker.h"
#include "fakes/WarningCapture.h"

namespace BeatWalkerTestLocal {

constexpr double kRate = 44100.0;

// Asks for the beat after -1 so that one on frame 0 is included, then after each position it got,
// until position -1 says there is no further beat.
std::vector<BeatMap::Entry> gridOf(const BeatWalker& walker) {
  std::vector<BeatMap::Entry> out;
  for (BeatMap::Entry e = walker.findAfter(-1); e.position != -1; e = walker.findAfter(e.position))
    out.push_back(e);
  return out;
}

// The length in frames becomes the map's seconds, with one bucket per second. A bucket keeps ten
// entries, so the chains here stay at two to four onsets a second. Tag 1 marks a bass onset; the
// first test passes 2 for onsets that must not shape the grid.
std::shared_ptr<BeatMap> onsetsAt(const std::vector<int32_t>& positions, int32_t length, int32_t tag = 1) {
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

/// A walker built on bass onsets a beat apart over a 10 s track, and the record it writes.
struct BuiltWalker {
  static constexpr int32_t kLength = 10 * 44100;
  BuiltWalker() { walker.build(120.0, 0, true); }
  QByteArray record() const {
    juce::MemoryOutputStream out;
    walker.write(out);
    return QByteArray(static_cast<const char*>(out.getData()), static_cast<int>(out.getDataSize()));
  }
  /// A walker to read a record into, at another tempo and first beat than any record holds.
  BeatWalker reader() const { return BeatWalker(onsets, kRate, kLength, 100.0, 7, BeatDetectionContext{}); }

  // Must stay declared before walker: members are initialised in this order, and walker's
  // initialiser takes onsets.
  std::shared_ptr<BeatMap> onsets = onsetsAt(chain(3000, 22050, 18), kLength);
  BeatWalker walker{onsets, kRate, kLength, 120.0, 0, BeatDetectionContext{}};
};

TEST(BeatWalker, WithoutBassOnsetsBeatsRunEveryBeatFromFrameZero) {
  const int32_t length = 30 * 44100;
  // Tag 2 onsets starting at 5000 would pull the beats off frame 0 if build used them; both maps
  // have to give the same grid.
  for (const auto& onsets : {onsetsAt({}, length), onsetsAt(chain(5000, 22050, 40), length, 2)}) {
    BeatWalker walker(onsets, kRate, length, 120.0, 0, BeatDetectionContext{});
    walker.build(120.0, 0, true);
    const std::vector<BeatMap::Entry> grid = gridOf(walker);
    // A beat at 120 BPM is 44100 * 60 / 120 = 22050 frames, and 30 * 44100 / 22050 = 60. The last
    // one, k = 59, lies at 1300950, before the end at 1323000.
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
  // From 11025 on, 60 beats fit before frame 1323000, so a few may be missing. The bound also
  // keeps the loop below from passing on an empty grid.
  ASSERT_GE(grid.size(), 55u);
  for (const BeatMap::Entry& beat : grid) {
    // Distance from chain A's first onset in beats: a beat of A gives a whole number, while one of
    // B, such as 19845, gives 0.4 and fails. The tolerance of 0.02 beats is 441 frames.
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
  // 17 onsets make 16 beats, which is not more than sixteen, so the tempo stays exactly 120; 18
  // make 17 and bring the new estimate.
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
  for (double tempo : {0.0, -120.0, std::nan("")}) {
    // Made anew for each tempo and before the walker, so the count of one covers this walker's
    // construction and build and nothing from an earlier tempo.
    WarningCapture capture;
    BeatWalker walker(onsetsAt(chain(1000, 22050, 15), length), kRate, length, tempo, 0, BeatDetectionContext{});
    walker.build(tempo, 0, true);
    EXPECT_TRUE(gridOf(walker).empty()) << tempo;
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
  // Another tempo and first beat, and no build, so what matches afterwards came from the record.
  BeatWalker copy(onsets, kRate, length, 100.0, 7, BeatDetectionContext{});
  juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
  ASSERT_TRUE(copy.read(in));
  juce::MemoryOutputStream again;
  copy.write(again);
  EXPECT_EQ(again.getMemoryBlock(), out.getMemoryBlock());
  // A grid entry takes 12 bytes, so the cut leaves the last one with its position and three of the
  // four bytes of its value.
  juce::MemoryInputStream cut(out.getData(), out.getDataSize() - 5, false);
  EXPECT_FALSE(BeatWalker(onsets, kRate, length, 120.0, 0, BeatDetectionContext{}).read(cut));
}

TEST(BeatWalker, DamagedRecordsAreRefusedAndLogged) {
  // The record a built walker writes, damaged in one field: float32 tempo at 0, int32 first beat
  // at 4, downbeat at 8, bar offset at 12, then the grid's count at 16 and its entries.
  const BuiltWalker built;
  const QByteArray valid = built.record();
  // Overwrites sizeof value bytes in the machine's byte order, which matches the record on a
  // little-endian machine. The two wrappers below fix the type to four bytes; a plain double would
  // replace eight and run into the next field.
  const auto set = [](QByteArray& bytes, int at, auto value) {
    const int size = static_cast<int>(sizeof value);
    bytes.replace(at, size, QByteArray(reinterpret_cast<const char*>(&value), size));
  };
  const auto setFloat = [&](QByteArray& bytes, int at, float value) { set(bytes, at, value); };
  const auto setInt = [&](QByteArray& bytes, int at, int32_t value) { set(bytes, at, value); };
  struct Case {
    const char* name;
    std::function<void(QByteArray&)> damage;
    const char* logged;  // null: read
  };
  // Grid entries start at 20 with position, value and tag of four bytes each, so 28 is the first
  // entry's tag and size - 12 the last entry's position. A first beat at 11 * 44100 = 485100 lies
  // past the end at 441000.
  const Case cases[] = {
      {"as written", [](QByteArray&) {}, nullptr},
      {"tempo 4.45e13, empty grid",
       [&](QByteArray& b) {
         // The grid is emptied as well, yet the log has to name the tempo, so the tempo must be
         // checked ahead of the grid.
         setFloat(b, 0, 4.45e13f);
         setInt(b, 16, 0);
         b.truncate(20);
       },
       "tempo 4.45e+13"},
      {"tempo NaN", [&](QByteArray& b) { setFloat(b, 0, std::nanf("")); }, "tempo nan"},
      {"tempo infinite", [&](QByteArray& b) { setFloat(b, 0, std::numeric_limits<float>::infinity()); }, "tempo inf"},
      {"tempo 0", [&](QByteArray& b) { setFloat(b, 0, 0.0f); }, "tempo 0"},
      {"tempo 1e-30", [&](QByteArray& b) { setFloat(b, 0, 1e-30f); }, "tempo 1e-30"},
      {"first beat negative", [&](QByteArray& b) { setInt(b, 4, std::numeric_limits<int32_t>::min()); },
       "first beat at frame -2147483648"},
      {"first beat past the end", [&](QByteArray& b) { setInt(b, 4, 11 * 44100); }, "first beat at frame 485100"},
      {"downbeat 4", [&](QByteArray& b) { setInt(b, 8, 4); }, "downbeat 4"},
      {"downbeat -1", [&](QByteArray& b) { setInt(b, 8, -1); }, "downbeat -1"},
      {"grid beat past the end", [&](QByteArray& b) { setInt(b, b.size() - 12, std::numeric_limits<int32_t>::max()); },
       "grid entries"},
      {"grid tag int32 min", [&](QByteArray& b) { setInt(b, 28, std::numeric_limits<int32_t>::min()); },
       "grid entries"},
      {"empty grid",
       [&](QByteArray& b) {
         setInt(b, 16, 0);
         b.truncate(20);
       },
       "no grid beat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = valid;
    c.damage(bytes);
    WarningCapture capture;
    BeatWalker walker = built.reader();
    juce::MemoryInputStream in(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    EXPECT_EQ(walker.read(in), c.logged == nullptr);
    if (c.logged) {
      EXPECT_EQ(capture.warnings(),
                QStringList{QStringLiteral("BeatWalker: the stored grid is damaged (%1)").arg(c.logged)});
      // Refusal takes over nothing, not even good fields ahead of the damaged one: with a bad
      // downbeat the stored 120 BPM is valid, but the reader keeps its 100.
      EXPECT_DOUBLE_EQ(walker.getBpm(), 100.0);
      EXPECT_EQ(walker.firstBeat(), 7);
      EXPECT_TRUE(gridOf(walker).empty());
    } else {
      EXPECT_TRUE(capture.warnings().isEmpty());
      EXPECT_EQ(gridOf(walker).size(), gridOf(built.walker).size());
    }
  }
}

TEST(BeatWalker, OnlyTheBeatOfTheBarCountsInTheBarOffset) {
  // An offset shifted by whole bars (as a grid shift by the user can leave it) reads as its beat.
  for (const auto& [stored, read] : {std::pair<int32_t, int32_t>{3, 3}, {7, 3}, {-1, 3}, {-2147483647 - 1, 0}}) {
    // C++ gives -1 % 4 = -1, so a plain remainder would not do: -1 has to read as 3. The smallest
    // int32 is a multiple of four and reads as 0.
    BuiltWalker built;
    built.walker.setBarOffset(stored);
    EXPECT_EQ(built.walker.getBarOffset(), read) << stored;
    QByteArray bytes = built.record();
    // Puts the unreduced offset into the record by hand, so read is tested with it whatever write
    // stored.
    bytes.replace(12, 4, QByteArray(reinterpret_cast<const char*>(&stored), 4));
    BeatWalker copy = built.reader();
    juce::MemoryInputStream in(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    ASSERT_TRUE(copy.read(in)) << stored;
    EXPECT_EQ(copy.getBarOffset(), read) << stored;
  }
}

}  // namespace BeatWalkerTestLocal
