/*
 * Feeds a MixBus short fixed blocks and compares what render and blend hand back with gains worked
 * out by hand. The bus is sized with setBlockSize, a block is opened with beginBlock, sources are
 * added to a running sum, and render or blend then reads that sum. Render overwrites its output
 * with the cue alone, while blend outside split mode mixes the cue into the master already in the
 * buffers. Failed checks gather in a process-wide table that the tests drain and compare as text,
 * so tests that count them empty it first.
 */
#include "engine/audio/MixBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "common/assert/RealTimeAssert.h"
#include "fakes/WarningCapture.h"
#include "support/ThreadActivity.h"

namespace {

constexpr int kFrames = 4;
using Block = std::array<double, kFrames>;

const Block kCueLeft = {0.5, -0.25, 0.125, 1.0};
const Block kCueRight = {-0.5, 0.75, 0.0, -1.0};
const Block kMasterLeft = {0.1, 0.2, 0.3, 0.4};
const Block kMasterRight = {-0.4, -0.3, -0.2, -0.1};

constexpr double kTolerance = 1e-12;

// A cue bus sized for kFrames with a set of enabled decks, each feeding the same block.
class MixBusTest : public ::testing::Test {
protected:
  // The size has to come before beginBlock: a bus without one reports the call and skips it, as
  // MixBusUnsized shows.
  void SetUp() override {
    bus.setBlockSize(kFrames);
    bus.beginBlock(kFrames);
  }

  // Source -1 stands for the track preview. Bar position and tempo are passed as 0 because the
  // tests using this helper look at samples only.
  void feed(int source, const Block& left = kCueLeft, const Block& right = kCueRight) {
    bus.addSource(source, left.data(), right.data(), kFrames, 0, 0.0);
  }

  MixBus bus;
};

// --- Sampler pair: render -----------------------------------------------------------------

struct RenderCase {
  // Becomes part of the test's name, so it must be unique in its suite and made of letters, digits
  // or underscores.
  const char* name;
  std::vector<int> enabled;  // deck sources with PFL on
  int fedSources;            // how many blocks of the cue pair were added
  double volume;
  double expectedGain;  // of one fed block
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; otherwise a failure prints the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* out) {
  *out << c.name;
}

class MixBusRender : public MixBusTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(MixBusRender, ScalesTheSumByVolumeAndSourceCount) {
  const RenderCase& c = GetParam();
  for (int source : c.enabled)
    bus.enableSource(source);
  // Blocks beyond the enabled decks go in as source -1, so an empty deck list with one fed block
  // gives the preview-only case.
  for (int i = 0; i < c.fedSources; ++i)
    feed(i < static_cast<int>(c.enabled.size()) ? c.enabled[i] : -1);
  Block left{}, right{};
  left.fill(99.0);  // render writes, never adds
  right.fill(99.0);
  bus.render(left.data(), right.data(), kFrames, c.volume);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_NEAR(left[i], c.expectedGain * c.fedSources * kCueLeft[i], kTolerance) << i;
    EXPECT_NEAR(right[i], c.expectedGain * c.fedSources * kCueRight[i], kTolerance) << i;
  }
}

// The gain follows the number of enabled decks. With two decks the first left sample is 0.7079 * 2
// * 0.5 = 0.7079. With nothing fed the expected gain drops out, since it is multiplied by zero
// blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixBusRender,
    ::testing::Values(RenderCase{"OneSourceUnchanged", {2}, 1, 1.0, 1.0},
                      RenderCase{"TwoSourcesEachMinus3dB", {0, 3}, 2, 1.0, 0.7079457843841379},
                      RenderCase{"ThreeSourcesEachMinus6dB", {0, 1, 2}, 3, 1.0, 0.5011872336272722},
                      RenderCase{"NoDeckPreviewOnlyPlus3dB", {}, 1, 1.0, 1.4125375446227544},
                      RenderCase{"VolumeScales", {1}, 1, 0.5, 0.5}, RenderCase{"NothingFedIsSilent", {1}, 0, 1.0, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Headphone pair: blend in normal mode -------------------------------------------------

struct BlendCase {
  const char* name;
  // 0 gives the cue alone and 1 the master alone; outside split mode the master is already at full
  // gain at 0.5.
  double cueMix;
  bool previewOn;
  int decks;  // enabled and fed, starting at deck 0
  double cueGain;
  double masterGain;
};

void PrintTo(const BlendCase& c, std::ostream* out) {
  *out << c.name;
}

class MixBusBlend : public MixBusTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(MixBusBlend, MixesCueAndMasterInPlace) {
  const BlendCase& c = GetParam();
  bus.setPreviewOn(c.previewOn);
  for (int deck = 0; deck < c.decks; ++deck) {
    bus.enableSource(deck);
    feed(deck);
  }
  // blend takes the master from these buffers and writes the result over it, so the constants are
  // copied first.
  Block left = kMasterLeft, right = kMasterRight;
  bus.blend(left.data(), right.data(), c.cueMix, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_NEAR(left[i], c.cueGain * c.decks * kCueLeft[i] + c.masterGain * kMasterLeft[i], kTolerance) << i;
    EXPECT_NEAR(right[i], c.cueGain * c.decks * kCueRight[i] + c.masterGain * kMasterRight[i], kTolerance) << i;
  }
}

const double kSqrtHalf = std::sqrt(0.5);
const double kMinus3dB = 0.7079457843841379;

// The expected cue gain is sqrt(1 - cueMix) times the drop for several sources. In the last case
// only one block is fed, but the switched-on preview counts as a second source, so the cue is
// still lowered by 3 dB.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixBusBlend,
    ::testing::Values(BlendCase{"CueOnlyAtZero", 0.0, false, 1, 1.0, 0.0},
                      BlendCase{"MasterFullAtCentre", 0.5, false, 1, kSqrtHalf, 1.0},
                      BlendCase{"MasterOnlyAtOne", 1.0, false, 1, 0.0, 1.0},
                      // d = 0.5: master 1 - sqrt(0.5); cue sqrt(0.75).
                      BlendCase{"QuarterRisesMasterAlongSquareRoot", 0.25, false, 1, std::sqrt(0.75), 1.0 - kSqrtHalf},
                      BlendCase{"TwoDecksCueMinus3dB", 0.0, false, 2, kMinus3dB, 0.0},
                      BlendCase{"DeckAndPreviewCueMinus3dB", 0.5, true, 1, kSqrtHalf* kMinus3dB, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The preview alone has no deck: feed it as source -1 and check the cue reaches the ears at 0 dB.
TEST_F(MixBusTest, PreviewAloneReachesTheHeadphonesUnchanged) {
  // The switched-on preview counts as one source, so the gain is 1. The render case without any
  // deck leaves this switch off and expects 3 dB more.
  bus.setPreviewOn(true);
  feed(-1);
  Block left = kMasterLeft, right = kMasterRight;
  bus.blend(left.data(), right.data(), 0.0, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_NEAR(left[i], kCueLeft[i], kTolerance);
    EXPECT_NEAR(right[i], kCueRight[i], kTolerance);
  }
}

// --- Split mode -----------------------------------------------------------------------------

struct SplitCase {
  const char* name;
  double cueMix;
  // Mono is half the sum of both channels: frame 1 of the cue gives (-0.25 + 0.75) / 2 = 0.25
  // before this gain.
  double cueGain;     // of the mono cue on the left ear
  double masterGain;  // of the mono master on the right ear
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.name;
}

class MixBusSplit : public MixBusTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(MixBusSplit, LeftEarMonoCueRightEarMonoMaster) {
  const SplitCase& c = GetParam();
  bus.setSplitMode(true);
  // SetUp opened its block with split mode off, so a fresh one is opened in the new mode.
  bus.beginBlock(kFrames);
  bus.enableSource(0);
  // Goes into the normal cue sum, which must stay out of the split result: the expected left ear
  // holds the block from addSplitSource once, not twice.
  feed(0);
  bus.addSplitSource(kCueLeft.data(), kCueRight.data(), kFrames);
  const std::array<float, kFrames> masterLeft = {0.5f, 0.25f, -0.5f, 1.0f};
  const std::array<float, kFrames> masterRight = {0.25f, -0.25f, 0.0f, 0.5f};
  bus.setMasterSplit(masterLeft.data(), masterRight.data(), kFrames);
  Block left, right;
  left.fill(7.0);  // overwritten without being read
  right.fill(7.0);
  bus.blend(left.data(), right.data(), c.cueMix, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_NEAR(left[i], c.cueGain * (kCueLeft[i] + kCueRight[i]) / 2.0, kTolerance) << i;
    EXPECT_NEAR(right[i], c.masterGain * (masterLeft[i] + masterRight[i]) / 2.0, kTolerance) << i;
  }
}

// Unlike the normal mode, the master is not yet full at the centre: it follows 1 - sqrt(1 -
// cueMix), about 0.293 at 0.5.
INSTANTIATE_TEST_SUITE_P(Cases, MixBusSplit,
                         ::testing::Values(SplitCase{"CueOnlyAtZero", 0.0, 1.0, 0.0},
                                           SplitCase{"MasterOnlyAtOne", 1.0, 0.0, 1.0},
                                           SplitCase{"CentreSquareRootLaw", 0.5, kSqrtHalf, 1.0 - kSqrtHalf}),
                         [](const auto& info) { return std::string(info.param.name); });

// The audio thread's failed checks, as the next engine tick logs them.
QStringList loggedChecks() {
  WarningCapture capture;
  // The tests count on this to empty the table: a first call discards old entries and the next
  // returns only what failed since. The capture must already exist here to see the warnings.
  Velk::RealTimeAssertTable::process().logFailures();
  return capture.warnings();
}

TEST_F(MixBusTest, SplitSourcesAreIgnoredAndReportedOutsideSplitMode) {
  loggedChecks();  // whatever earlier tests left
  bus.addSplitSource(kCueLeft.data(), kCueRight.data(), kFrames);
  const std::array<float, kFrames> master = {1.0f, 1.0f, 1.0f, 1.0f};
  bus.setMasterSplit(master.data(), master.data(), kFrames);
  const QStringList checks = loggedChecks();
  // The two calls fail at separate checks and so give two entries. ASSERT stops the test here on a
  // wrong count, before checks[0] is indexed.
  ASSERT_EQ(checks.size(), 2) << checks.join('\n').toStdString();
  EXPECT_TRUE(checks[0].startsWith("Assertion failed(splitMode) ")) << checks[0].toStdString();
  // Split mode is switched on only now, to look at the split sum. At mix 0 the cue has full gain,
  // so a block that had slipped in would show on the left ear, as 0.25 in frame 1.
  bus.setSplitMode(true);
  Block left = kMasterLeft, right = kMasterRight;
  bus.blend(left.data(), right.data(), 0.0, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(left[i], 0.0) << i;
    EXPECT_EQ(right[i], 0.0) << i;
  }
}

// A new block starts from silence, also on the split pair.
TEST_F(MixBusTest, BeginBlockClearsEverySum) {
  bus.enableSource(0);
  bus.setSplitMode(true);
  feed(0);
  bus.addSplitSource(kCueLeft.data(), kCueRight.data(), kFrames);
  bus.beginBlock(kFrames);
  Block left{}, right{};
  // render reads the normal sum and the blend below, in split mode, the split one, so both are
  // seen to be cleared.
  bus.render(left.data(), right.data(), kFrames, 1.0);
  EXPECT_EQ(left, Block{});
  EXPECT_EQ(right, Block{});
  left = kMasterLeft;
  right = kMasterRight;
  bus.blend(left.data(), right.data(), 0.0, kFrames);
  EXPECT_EQ(left, Block{});
  EXPECT_EQ(right, Block{});
}

// --- PFL switches and the reported bar position ---------------------------------------------

TEST_F(MixBusTest, FirstActiveSourceFollowsTheSwitchesAndReportsItsPosition) {
  EXPECT_EQ(bus.firstActiveSource(), -1);
  EXPECT_TRUE(bus.enableSource(1));
  EXPECT_TRUE(bus.enableSource(3));
  EXPECT_EQ(bus.activeSources(), 2);
  EXPECT_EQ(bus.firstActiveSource(), 1);

  // Source 3 arrives first, yet source 1 must report: position and tempo belong to the lowest
  // enabled deck, not to the first block added.
  bus.addSource(3, kCueLeft.data(), kCueRight.data(), kFrames, 300, 130.0);
  bus.addSource(1, kCueLeft.data(), kCueRight.data(), kFrames, 100, 120.0);
  EXPECT_EQ(bus.samplesToBar(), 100);
  EXPECT_EQ(bus.tempo(), 120.0);

  EXPECT_TRUE(bus.disableSource(1));
  EXPECT_EQ(bus.firstActiveSource(), 3);
  // New numbers tell a fresh report from the 300 and 130.0 passed for this source earlier.
  bus.addSource(3, kCueLeft.data(), kCueRight.data(), kFrames, 310, 131.0);
  EXPECT_EQ(bus.samplesToBar(), 310);
  EXPECT_EQ(bus.tempo(), 131.0);

  EXPECT_TRUE(bus.disableSource(3));
  EXPECT_EQ(bus.activeSources(), 0);
  EXPECT_EQ(bus.firstActiveSource(), -1);
  // With no deck on, the track preview (source -1) reports.
  bus.addSource(-1, kCueLeft.data(), kCueRight.data(), kFrames, 42, 98.5);
  EXPECT_EQ(bus.samplesToBar(), 42);
  EXPECT_EQ(bus.tempo(), 98.5);
}

TEST_F(MixBusTest, SwitchingTwiceOrOutOfRangeKeepsTheCount) {
  bus.enableSource(2);
  bus.enableSource(2);
  EXPECT_EQ(bus.activeSources(), 1);
  // True does not mean that a switch changed: an index outside the decks also returns it, while
  // the count and the first active source stay as they were.
  EXPECT_TRUE(bus.enableSource(4));
  EXPECT_TRUE(bus.disableSource(-1));
  EXPECT_EQ(bus.activeSources(), 1);
  EXPECT_EQ(bus.firstActiveSource(), 2);
}

// A block larger than the set-up size is reported and cut to it instead of writing past the blocks.
TEST_F(MixBusTest, OversizedBlockIsReportedAndLimitedToTheBlockSize) {
  loggedChecks();  // whatever earlier tests left
  bus.enableSource(0);
  std::vector<double> big(2 * kFrames, 1.0);
  bus.beginBlock(2 * kFrames);
  bus.addSource(0, big.data(), big.data(), 2 * kFrames, 0, 0.0);
  // 5.0 marks frames that render must not touch: frames 0 to 3 become 1.0 and frames 4 to 7 keep
  // the mark.
  std::vector<double> left(2 * kFrames, 5.0), right(2 * kFrames, 5.0);
  bus.render(left.data(), right.data(), 2 * kFrames, 1.0);
  for (int i = 0; i < kFrames; ++i)
    EXPECT_EQ(left[i], 1.0) << i;
  for (int i = kFrames; i < 2 * kFrames; ++i)
    EXPECT_EQ(left[i], 5.0) << i;
  const QStringList checks = loggedChecks();
  ASSERT_EQ(checks.size(), 1) << checks.join('\n').toStdString();
  EXPECT_TRUE(checks[0].startsWith("Assertion failed(count <= size) ")) << checks[0].toStdString();
  // beginBlock, addSource and render each trip the same check, which is logged as one entry with a
  // count.
  EXPECT_TRUE(checks[0].endsWith("on the audio thread, 3 times")) << checks[0].toStdString();
}

// --- Real-time behaviour --------------------------------------------------------------------

TEST_F(MixBusTest, WarmBlockNeitherAllocatesNorLocks) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  loggedChecks();  // whatever earlier tests left
  constexpr int kLarge = 512;
  // Sizing and the vectors below come before the counting scope, so their allocations are not
  // measured.
  bus.setBlockSize(kLarge);
  bus.enableSource(0);
  bus.enableSource(1);
  bus.setPreviewOn(true);
  std::vector<double> cue(kLarge, 0.25), outLeft(kLarge), outRight(kLarge);
  std::vector<float> master(kLarge, 0.5f);

  auto block = [&](bool split) {
    bus.setSplitMode(split);
    bus.beginBlock(kLarge);
    bus.addSource(0, cue.data(), cue.data(), kLarge, 10, 120.0);
    bus.addSource(1, cue.data(), cue.data(), kLarge, 20, 121.0);
    // Guarded because a split source outside split mode fails a check, and the test ends by
    // expecting none.
    if (split)
      bus.addSplitSource(cue.data(), cue.data(), kLarge);
    bus.render(outLeft.data(), outRight.data(), kLarge, 0.8);
    if (split)
      bus.setMasterSplit(master.data(), master.data(), kLarge);
    bus.blend(outLeft.data(), outRight.data(), 0.3, kLarge);
  };

  Velk::ThreadActivity::Counts counts;
  {
    Velk::ThreadActivity::Scope counting;
    // No warm-up block runs first, so the first block after sizing and the change into split mode
    // are measured too.
    block(false);
    block(true);
    // Copied out before the scope ends, so that the comparisons and their messages run uncounted.
    counts = counting.counts();
  }
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
  EXPECT_TRUE(loggedChecks().isEmpty());
}

// Without setBlockSize there is nothing to write into: every call is reported and does nothing.
TEST(MixBusUnsized, BlocksBeforeSetUpAreReportedAndSkipped) {
  loggedChecks();
  // A plain TEST with its own bus, since the fixture's SetUp would already have sized it.
  MixBus bus;
  Block left = kMasterLeft, right = kMasterRight;
  bus.beginBlock(kFrames);
  bus.addSource(-1, kCueLeft.data(), kCueRight.data(), kFrames, 0, 0.0);
  bus.render(left.data(), right.data(), kFrames, 1.0);
  bus.blend(left.data(), right.data(), 0.0, kFrames);
  // render does not even write silence here: the caller's buffers keep what they held.
  EXPECT_EQ(left, kMasterLeft);
  EXPECT_EQ(right, kMasterRight);
  const QStringList checks = loggedChecks();
  ASSERT_EQ(checks.size(), 1) << checks.join('\n').toStdString();
  // One count for each of beginBlock, addSource, render and blend, which share a single entry.
  EXPECT_TRUE(checks[0].endsWith("on the audio thread, 4 times")) << checks[0].toStdString();
}

}  // namespace
