// The grid queries and edits of the beat detector on grids read from made records: before any
// analysis, on the walker's grid, on the regular grid of a corrected tempo, the first bar, the
// anchors, and queries that neither allocate nor lock while edits replace the grid.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "GridRecord.h"
#include "support/ThreadActivity.h"

namespace {

using GridRecord::detectorFor;
using GridRecord::detectorWith;
using GridRecord::Record;

struct Beat {
  int32_t beat, number;
  double fraction;
};

Beat infoAt(const BeatDetector& detector, int32_t p) {
  Beat out{};
  detector.getBeatInfo(p, &out.beat, &out.number, &out.fraction);
  return out;
}

Beat previousOf(const BeatDetector& detector, int32_t p) {
  Beat out{};
  detector.getPreviousBeat(p, &out.beat, &out.number, &out.fraction);
  return out;
}

TEST(BeatGrid, BeforeTheFirstAnalysis) {
  auto detector = detectorFor();
  // Without a grid the beat length is still a usable 22050 frames, half a second at 44100 Hz; only
  // the valid flag tells a caller that it is a default.
  for (int32_t p : {0, 1000, 500000}) {
    const Beat info = infoAt(*detector, p);
    EXPECT_EQ(info.beat + info.number, 0);
    EXPECT_EQ(info.fraction, 0.0);
    const Beat previous = previousOf(*detector, p);
    EXPECT_EQ(previous.beat + previous.number, 0);
    bool valid = true;
    EXPECT_EQ(detector->getBeatLengthAt(p, &valid), 22050.0);
    EXPECT_FALSE(valid);
  }
}

TEST(BeatGrid, QueriesOnTheWalkersGrid) {
  auto detector = detectorWith(Record{});  // a beat every 22050 frames, numbered from 0
  struct Case {
    int32_t p;
    Beat info, previous;
  };
  // getBeatInfo gives the nearest beat, which may lie ahead, while the fraction is the phase since
  // the beat behind: 66050 is 100 frames before beat 3, so it reports 66150 with 1 - 100 / 22050.
  // getPreviousBeat looks strictly back, so at 44100 it gives 22050. Numbers wrap after four
  // beats: 88200 is number 0 again.
  for (const Case& c : {Case{66250, {66150, 3, 100 / 22050.0}, {66150, 3, 0}},
                        Case{66050, {66150, 3, 1.0 - 100 / 22050.0}, {44100, 2, 0}},
                        Case{44100, {44100, 2, 0.0}, {22050, 1, 0}}, Case{88200, {88200, 0, 0.0}, {66150, 3, 0}}}) {
    const Beat info = infoAt(*detector, c.p);
    EXPECT_EQ(info.beat, c.info.beat) << c.p;
    EXPECT_EQ(info.number, c.info.number) << c.p;
    EXPECT_NEAR(info.fraction, c.info.fraction, 1e-9) << c.p;
    const Beat previous = previousOf(*detector, c.p);
    EXPECT_EQ(previous.beat, c.previous.beat) << c.p;
    EXPECT_EQ(previous.number, c.previous.number) << c.p;
  }
  EXPECT_NEAR(detector->getBpmAt(50000), 120.0, 1e-9);
  EXPECT_EQ(detector->getBeatIndexAt(66200), 3);
  EXPECT_EQ(detector->getFirstBarPosition(), 0);
  EXPECT_EQ(detector->secondsToPosition(0.5), 22050);
  EXPECT_EQ(detector->secondsToPosition(1.25), 55125);
}

TEST(BeatGrid, CorrectedTempoSwitchesToTheRegularGrid) {
  Record jittered;
  jittered.jitter = true;
  auto detector = detectorWith(jittered);
  // The jitter puts this beat at 22350, 300 frames off the even 22050, which tells the walker's
  // grid from a regular one.
  EXPECT_EQ(infoAt(*detector, 22400).beat, 22350);
  detector->setCorrectedBpm(100.0);  // a beat every 26460 frames from the first bar
  EXPECT_EQ(detector->getBpm(), 100.0);
  const Beat info = infoAt(*detector, 3 * 26460 + 50);
  EXPECT_EQ(info.beat, 3 * 26460);
  EXPECT_EQ(info.number, 3);
  EXPECT_EQ(previousOf(*detector, 2 * 26460).beat, 26460) << "at a beat, the one before";
  EXPECT_EQ(previousOf(*detector, 2 * 26460 + 1).beat, 2 * 26460);
  EXPECT_EQ(detector->getBpmAt(22350), 100.0);
  EXPECT_DOUBLE_EQ(detector->getBeatLengthAt(22350), 26460.0);
  // Zero removes the correction. The jittered beat is found again, so the walker's positions must
  // have been kept while the regular grid was in use.
  detector->setCorrectedBpm(0.0);
  EXPECT_EQ(infoAt(*detector, 22400).beat, 22350);
}

// The sampler folds its speed into the corrected tempo: a speed near zero asks for any tempo at all.
TEST(BeatGrid, ACorrectedTempoIsHeldBetweenABeatAnHourAndABeatAFrame) {
  struct Case {
    double asked, held;
  };
  // At most a beat a frame, at least a beat an hour.
  for (const Case& c : {Case{1e12, 60.0 * 44100.0}, Case{std::numeric_limits<double>::infinity(), 60.0 * 44100.0},
                        Case{1e-9, 1.0 / 60.0}}) {
    // A new detector for each case, so that no tempo held earlier can influence the next one.
    auto detector = detectorWith(Record{});
    detector->setCorrectedBpm(c.asked);
    EXPECT_DOUBLE_EQ(detector->getBpm(), c.held) << c.asked;
    // The track's start, middle and very end: a beat a frame gives huge beat counts there, and a
    // beat an hour puts the next beat far past the end. The position must still fit and the
    // fraction stay in [0, 1).
    for (int32_t p : {0, 1000, GridRecord::kLength / 2, GridRecord::kLength}) {
      const Beat info = infoAt(*detector, p);
      EXPECT_GE(info.beat, 0) << c.asked << " at " << p;
      EXPECT_LE(info.beat, GridRecord::kLength + 2 * 44100) << c.asked << " at " << p;
      EXPECT_GE(info.fraction, 0.0) << c.asked << " at " << p;
      EXPECT_LT(info.fraction, 1.0) << c.asked << " at " << p;
    }
  }
  auto detector = detectorWith(Record{});
  // NaN fails every ordered comparison, so limits alone need not catch it. It has to act like 0,
  // which removes the correction.
  detector->setCorrectedBpm(std::nan(""));
  EXPECT_EQ(detector->getBpm(), 120.0) << "no tempo at all: back to the walker's grid";
}

TEST(BeatGrid, FirstBarInTheThirdBarWrapsIntoTheFirst) {
  auto detector = detectorWith(Record{});
  // Two whole bars of 4 * 22050 = 88200 frames are taken off 198450, leaving 22050. Beat 0 then
  // comes one before the bar and is number 3, and beat 21 at 463050 is (21 - 1) % 4 = 0.
  detector->setFirstBarPosition(2 * 88200 + 22050);
  EXPECT_EQ(detector->getFirstBarPosition(), 22050);
  EXPECT_EQ(infoAt(*detector, 22050).number, 0);
  EXPECT_EQ(infoAt(*detector, 0).number, 3);
  EXPECT_EQ(infoAt(*detector, 44100 * 10 + 22050).number, 0);
  // A negative position resets the first bar to 0, so the beat at 22050 is number 1 again.
  detector->setFirstBarPosition(-1);
  EXPECT_EQ(detector->getFirstBarPosition(), 0);
  EXPECT_EQ(infoAt(*detector, 22050).number, 1);
}

TEST(BeatGrid, ClearingTheOnlyAnchorRespacesTheBeatsEvenly) {
  Record record;
  record.anchor = true;  // beat 10 at 220500
  record.jitter = true;
  auto detector = detectorWith(record);
  EXPECT_EQ(detector->getAnchorCount(), 1);
  detector->setBeatAnchor(220500, false);
  EXPECT_EQ(detector->getAnchorCount(), 0);
  // Each beat fills three integers, the position first. The size passed is in integers, 300 for
  // 100 beats, while the count that comes back is in beats.
  std::vector<int32_t> records(3 * 100);
  int32_t count = 0;
  detector->getBeats(records.data(), 300, &count);
  ASSERT_EQ(count, 40);
  // The last of the 40 beats is 39 steps from the first. Positions are whole frames, so each may
  // be off the even spacing by up to one.
  const double step = records[3 * 39] / 39.0;
  for (int32_t k = 0; k < count; ++k)
    EXPECT_NEAR(records[3 * k], k * step, 1.0) << k;
}

TEST(BeatGrid, QueriesNeitherAllocateNorLockWhileEditsReplaceTheGrid) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  auto detector = detectorWith(Record{});
  std::atomic<bool> editing{true};
  std::thread editor([&] {
    // Alternating between two first bars makes each edit a real change, so the queries run against
    // a grid that keeps being replaced.
    for (int k = 0; editing.load(); ++k)
      detector->setFirstBarPosition(k % 2 ? 22050 : -1);
  });
  Velk::ThreadActivity::Total total;
  int64_t sum = 0;
  std::thread audio([&] {
    // Opened inside the querying thread, around nothing but the queries and their arithmetic.
    Velk::ThreadActivity::Scope counting(total);
    for (int pass = 0; pass < 20000; ++pass) {
      // The stride of 997 frames spreads the queries over the first 19 s, back and forth across
      // beats and bars, within the 20 s that the 40 beats span.
      const int32_t p = (pass * 997) % (19 * 44100);
      int32_t beat = 0, number = 0;
      double fraction = 0.0;
      detector->getBeatInfo(p, &beat, &number, &fraction);
      detector->getPreviousBeat(p, &beat, &number, &fraction);
      sum += beat + number + static_cast<int64_t>(detector->getBeatLengthAt(p));
    }
  });
  // The querying thread is joined first so that edits go on until its last pass; only then is the
  // editor told to stop. The join also makes the plain sum and the counts ready to read here.
  audio.join();
  editing.store(false);
  editor.join();
  // Using the sum keeps the query results from being discarded and shows that they came from a
  // real grid, not the zeros given before an analysis.
  EXPECT_GT(sum, 0);
  EXPECT_EQ(total.counts().allocations(), 0) << total.counts();
  EXPECT_EQ(total.counts().mutexLocks, 0) << total.counts();
  EXPECT_EQ(total.counts().blockingCalls(), 0) << total.counts();
}

}  // namespace
