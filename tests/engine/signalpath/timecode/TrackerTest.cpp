// Speed and signal quality from the carrier alone: a quadrature sine at each generation's speed-1
// carrier, swapped, at half frequency, at another sample rate, at levels around the threshold, and
// silence. The carriers are worked out here from the record's nominal frame (512 samples at 44.1 kHz,
// 256 in generation 5), not read from the decoder's table.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/signalpath/timecode/TimecodeDecoder.h"
#include "engine/signalpath/timecode/TimecodeTracker.h"

namespace TrackerTestLocal {

// Synthesises a quadrature carrier, pushes it through a fresh decoder in 64-sample chunks and
// judges only the last chunk's speed and quality, so start-up does not count. The parameterised
// suite repeats the same four checks for each row of the carrier table. Two more decoder tests
// cover silence and the threshold. The remaining tests drive a tracker directly, checking how
// samples become results, how a refused configuration behaves, and whether copied state is enough
// to continue a run.
constexpr int kChunk = 64;

struct Reading {
  double speed;
  double quality;
};

// Feeds seconds of left = a·cos, right = a·sin (or swapped) and reads the last chunk's results.
Reading readCarrier(TimecodeDecoder& decoder, double hz, double amplitude, double sampleRate, bool swapped = false,
                    double seconds = 0.5) {
  std::array<float, kChunk> cosine{}, sine{};
  Reading last{0.0, 0.0};
  // The cast drops a partial chunk: 0.5 s at 44100 Hz is 344.5 chunks, so 344 are fed.
  const int chunks = static_cast<int>(seconds * sampleRate / kChunk);
  for (int c = 0; c < chunks; ++c) {
    for (int i = 0; i < kChunk; ++i) {
      // The phase comes from the sample index over the whole run, not the chunk, so the sine has
      // no jump at chunk borders that would disturb the measured speed.
      const double phase = 2.0 * M_PI * hz * (c * kChunk + i) / sampleRate;
      cosine[i] = static_cast<float>(amplitude * std::cos(phase));
      sine[i] = static_cast<float>(amplitude * std::sin(phase));
    }
    double position = 0.0;
    int count = 1;
    // Exchanging the two pointers reverses the rotation of left + j·right without touching the
    // frequency, which is what a record turning backwards produces.
    decoder.process(swapped ? sine.data() : cosine.data(), swapped ? cosine.data() : sine.data(), kChunk, &last.speed,
                    &last.quality, &position, &count);
  }
  return last;
}

struct CarrierCase {
  int generation;  // −1: as created
  double carrierHz;
  double roundedHz;  // as the carrier is usually quoted
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CarrierCase; failures then name the generation instead of dumping bytes.
void PrintTo(const CarrierCase& c, std::ostream* out) {
  *out << "generation " << c.generation;
}

// Speed 1 turns the record's carrier through a whole number of cycles per timecode frame.
const CarrierCase kCarriers[] = {
    {-1, 44100.0 * 8 / 512, 689.06},  {0, 44100.0 * 8 / 512, 689.06},   {1, 44100.0 * 9 / 512, 775.20},
    {2, 44100.0 * 12 / 512, 1033.59}, {3, 44100.0 * 14 / 512, 1205.86}, {4, 44100.0 * 14 / 512, 1205.86},
    {5, 44100.0 * 14 / 256, 2411.72}, {6, 44100.0 * 14 / 512, 1205.86}, {7, 44100.0 * 15 / 512, 1291.99},
    {8, 44100.0 * 15 / 512, 1291.99},
};

class TrackerCarrier : public ::testing::TestWithParam<CarrierCase> {
protected:
  // Generation −1 skips setGeneration, so that row checks the decoder's state straight after
  // create, which must read the same carrier as generation 0. Each call builds a new decoder, so
  // no state leaks between readings.
  std::unique_ptr<TimecodeDecoder> makeDecoder(double sampleRate) {
    auto decoder = TimecodeDecoder::create(kChunk, sampleRate);
    if (GetParam().generation >= 0)
      decoder->setGeneration(GetParam().generation);
    return decoder;
  }
};

TEST_P(TrackerCarrier, TheSpeedOneCarrierReadsAsSpeedOne) {
  const CarrierCase c = GetParam();
  // Checks the table row itself before the decoder: 44100 · 8 / 512 is 689.0625, within 0.01 of
  // the quoted 689.06.
  ASSERT_NEAR(c.carrierHz, c.roundedHz, 0.01);
  const Reading forward = readCarrier(*makeDecoder(44100.0), c.carrierHz, 0.5, 44100.0);
  EXPECT_NEAR(forward.speed, 1.0, 0.002);
  EXPECT_GT(forward.quality, 0.99);
}

TEST_P(TrackerCarrier, SwappedChannelsReadBackwards) {
  const CarrierCase c = GetParam();
  EXPECT_NEAR(readCarrier(*makeDecoder(44100.0), c.carrierHz, 0.5, 44100.0, true).speed, -1.0, 0.002);
}

TEST_P(TrackerCarrier, HalfTheFrequencyIsHalfTheSpeed) {
  const CarrierCase c = GetParam();
  EXPECT_NEAR(readCarrier(*makeDecoder(44100.0), c.carrierHz / 2, 0.5, 44100.0).speed, 0.5, 0.002);
}

// Signal and decoder both run at 48000 Hz while the carrier keeps its frequency in Hz. A decoder
// that assumed 44100 Hz would read about 0.919, far outside the tolerance.
TEST_P(TrackerCarrier, AnotherSampleRateReadsTheSameRecordSpeed) {
  const CarrierCase c = GetParam();
  EXPECT_NEAR(readCarrier(*makeDecoder(48000.0), c.carrierHz, 0.5, 48000.0).speed, 1.0, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Generations, TrackerCarrier, ::testing::ValuesIn(kCarriers));

TEST(Tracker, SilenceHasAlmostNoQualityAndNoSpeed) {
  auto decoder = TimecodeDecoder::create(kChunk, 44100.0);
  decoder->setThreshold(-30.0);
  // With amplitude 0 the samples are zero whatever the frequency. The quality is expected to
  // settle at a small non-zero floor, while the speed must be exactly 0.
  const Reading silence = readCarrier(*decoder, 689.0625, 0.0, 44100.0);
  EXPECT_NEAR(silence.quality, 0.0012, 0.0002);
  EXPECT_EQ(silence.speed, 0.0);
}

// The quality crosses 0.5 where the carrier's level (left + j·right, amplitude a: a² in power)
// meets the threshold.
TEST(Tracker, QualityCrossesOneHalfAtTheThreshold) {
  for (double aboveDb : {3.0, -3.0}) {
    auto decoder = TimecodeDecoder::create(kChunk, 44100.0);
    decoder->setThreshold(-30.0);
    // Inverts level = 20·log10(a): 3 dB above −30 dB gives a ≈ 0.0447, 3 dB below gives a ≈
    // 0.0224.
    const double amplitude = std::pow(10.0, (-30.0 + aboveDb) / 20.0);
    const Reading r = readCarrier(*decoder, 689.0625, amplitude, 44100.0);
    if (aboveDb > 0)
      EXPECT_GT(r.quality, 0.5);
    else
      EXPECT_LT(r.quality, 0.5);
  }
}

// ---- the tracker on its own ---------------------------------------------------------------------------------

std::vector<float> noise(int count, unsigned seed) {
  // The fixed seed repeats the same samples on each run; callers pass different seeds where the
  // two channels should differ.
  std::mt19937 random(seed);
  std::normal_distribution<float> value(0.0f, 0.3f);
  std::vector<float> out(count);
  for (float& v : out)
    v = value(random);
  return out;
}

// With one stage and a hop of 32, 63 samples are expected to leave the ring at 31, one short of a
// hop. Two more bring the total to 65 and must complete one result, which is possible only if the
// first 63 were kept.
TEST(Tracker, ABlockShorterThanAHopCompletesNoFrameAndKeepsItsSamples) {
  TimecodeTracker tracker(44100.0, 32, 1, false, 0.125);
  std::vector<float> left = noise(63, 1), right = noise(63, 2);
  double speeds[4], levels[4];
  // Starting count at −1 shows that process writes it even when there is no result.
  int spreads[4], count = -1;
  tracker.process(left.data(), right.data(), 63, speeds, levels, spreads, &count, 44100.0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(tracker.getRingPosition(), 31);
  std::vector<float> more = noise(2, 3);
  tracker.process(more.data(), more.data(), 2, speeds, levels, spreads, &count, 44100.0);
  EXPECT_EQ(count, 1);
}

TEST(Tracker, ConfigureOutsideItsStagesChangesNothing) {
  TimecodeTracker tracker(44100.0, 32, 1, true, 0.125);
  // The tracker was built with one stage, so asking for two must be refused as a whole: the hop of
  // 16 in the same call must not be applied either.
  tracker.configure(2, 16, 3, false);
  EXPECT_EQ(tracker.getStages(), 1);
  EXPECT_EQ(tracker.getHop(), 32);
  EXPECT_EQ(tracker.decimatorStateSize(), 6);
}

// Every piece of a tracker's state copied into a second one: both then give the same results.
TEST(Tracker, AStateCopiedIntoASecondTrackerContinuesIdentically) {
  // b skips the warm-up, which a has been through.
  TimecodeTracker a(44100.0, 16, 1, true, 0.125), b(44100.0, 16, 1, false, 0.125);
  for (TimecodeTracker* t : {&a, &b}) {
    // These settings are given to both trackers up front because the copying below carries over
    // running state, not the corner frequency, threshold, slope or low-band gain.
    t->configure(1, 16, 3, true);
    t->setCornerFrequency(80.0);
    t->setThreshold(-30.0);
    t->setQualitySlope(2.0);
    t->setLowBandGain(0.0001);
  }
  std::vector<float> left(4096), right(4096);
  for (int n = 0; n < 4096; ++n) {
    left[n] = static_cast<float>(0.4 * std::cos(2.0 * M_PI * 700.0 * n / 44100.0));
    right[n] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 700.0 * n / 44100.0));
  }
  std::vector<double> speeds(200), levels(200);
  std::vector<int> spreads(200);
  int count = 0;
  std::vector<float> l = left, r = right;
  // At the two input samples per ring sample seen in the 63-sample test, 2000 samples are 62.5
  // hops of 16, so the copy is taken in the middle of a hop and the ring position matters.
  a.process(l.data(), r.data(), 2000, speeds.data(), levels.data(), spreads.data(), &count, 44100.0);

  std::array<float, 256> ringLeft{}, ringRight{}, re{}, im{};
  a.readRing(ringLeft.data(), ringRight.data());
  b.loadRing(ringLeft.data(), ringRight.data());
  b.setRingPosition(a.getRingPosition());
  // Two past frames are kept, and both have to be moved.
  for (bool older : {false, true}) {
    a.getHistory(re.data(), im.data(), older);
    b.setHistory(re.data(), im.data(), older);
  }
  std::array<double, SpectralPeakEstimator::kRotationFrames> rotationBins{}, rotationWeights{};
  a.getRotationWindow(rotationBins.data(), rotationWeights.data());
  b.setRotationWindow(rotationBins.data(), rotationWeights.data());
  std::array<int, 3> bins{};
  a.getBinWindow(bins.data());
  b.setBinWindow(bins.data());
  std::array<double, 3> levelWindow{};
  a.getLevelWindow(levelWindow.data());
  b.setLevelWindow(levelWindow.data());
  b.setFilterStateLeft(a.getFilterStateLeft());
  b.setFilterStateRight(a.getFilterStateRight());
  // The buffers are sized by the tracker itself, as the decimator state depends on its
  // configuration; both trackers share one, so the sizes agree.
  std::vector<double> decLeft(a.decimatorStateSize()), decRight(a.decimatorStateSize());
  a.saveDecimatorState(decLeft.data(), decRight.data());
  b.loadDecimatorState(decLeft.data(), decRight.data());
  b.setRawPeakBin(a.getRawPeakBin());
  b.setHop(a.getHop());
  b.setSpeedScale(a.getSpeedScale());
  std::vector<double> speedsA(100), levelsA(100), speedsB(100), levelsB(100);
  std::vector<int> spreadsA(100), spreadsB(100);
  int countA = 0, countB = 0;
  std::vector<float> la(left.begin() + 2000, left.end()), ra(right.begin() + 2000, right.end());
  // Each tracker gets its own copy of the input, so nothing one does to its buffers can reach the
  // other.
  std::vector<float> lb = la, rb = ra;
  a.process(la.data(), ra.data(), 2096, speedsA.data(), levelsA.data(), spreadsA.data(), &countA, 44100.0);
  b.process(lb.data(), rb.data(), 2096, speedsB.data(), levelsB.data(), spreadsB.data(), &countB, 44100.0);
  ASSERT_EQ(countA, countB);
  // Guards against a loop that passes because it compared next to nothing.
  ASSERT_GT(countA, 10);
  for (int i = 0; i < countA; ++i) {
    // Exact equality is intended: the same state and input through the same arithmetic give the
    // same doubles, so a piece of state left out of the copy shows up here.
    EXPECT_EQ(speedsA[i], speedsB[i]) << i;
    EXPECT_EQ(levelsA[i], levelsB[i]) << i;
  }
}

}  // namespace TrackerTestLocal
