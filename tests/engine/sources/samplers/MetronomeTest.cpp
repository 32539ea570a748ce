// The metronome with a real click sample: which bar-phase steps click and at which pitch, the level
// against the headphone cue mix, and a click that runs out within a block.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/sources/samplers/MetronomePlayer.h"
#include "engine/sources/samplers/SamplerRig.h"

namespace {

constexpr int kClickFrames = 3000;
constexpr float kLevel = 0.5f;

class MetronomeRig : public SamplerRig {
protected:
  /// A started metronome with a click of frames at level kLevel, resident and heard once (the
  /// reader may be silent for its first blocks), then started afresh.
  std::unique_ptr<MetronomePlayer> started(int frames = kClickFrames) {
    EXPECT_TRUE(Fixtures::write(file("click.wav"), frames, 2, kRate, 32, [](int, int) { return kLevel; }));
    auto metronome = std::make_unique<MetronomePlayer>(listener.get(), device.get());
    metronome->setBlockSize(kBlock);
    metronome->setSamplePath(path("click.wav"));
    metronome->start();
    DeckSource& source = metronome->source();
    source.trackLoader()->setPaced(false);
    EXPECT_TRUE(TestSupport::waitFor([&] { return source.isFullyDecoded(); }, 60000));
    EXPECT_TRUE(waitResident(source, 0, frames));
    metronome->tick(120.0, 0.2, 0);
    const double quarters[] = {0.3, 0.6};
    for (int i = 0; i < 40 && block(*metronome) == 0.0; ++i)
      metronome->tick(120.0, quarters[i % 2], 0);
    metronome->stop();
    metronome->start();
    return metronome;
  }
  /// The loudest frame of a block.
  static double loudest(const std::vector<double>& samples) {
    double peak = 0.0;
    for (double v : samples)
      peak = std::max(peak, std::abs(v));
    return peak;
  }
  /// One block into a silent pair; the sum of what it added.
  double block(MetronomePlayer& metronome, double cueMix = 0.0, std::vector<double>* out = nullptr) {
    streamAhead(metronome.source());
    std::vector<double> left(kBlock, 0.0), right(kBlock, 0.0);
    metronome.process(left.data(), right.data(), kBlock, cueMix);
    metronome.idle();  // an engine tick each block
    double sum = 0.0;
    for (double v : left)
      sum += std::abs(v);
    if (out)
      *out = left;
    return sum;
  }
};

struct TickCase {
  const char* name;
  std::vector<double> phases;
  bool clicks;
  double pitch;  // frames of the click one block plays, over the block
};

const TickCase kTicks[] = {
    {"QuarterForward", {0.20, 0.30}, true, 1.0},           {"BarWrapForward", {0.90, 0.05}, true, 1.5},
    {"QuarterBackward", {0.30, 0.20}, true, 1.0},          {"BarWrapBackward", {0.10, 0.80}, true, 1.5},
    {"FromExactlyThreeQuarters", {0.75, 0.10}, true, 1.0}, {"FirstTickAfterStart", {0.20}, false, 0.0},
    {"LandingOnAQuarter", {0.20, 0.25, 0.30}, false, 0.0}, {"NegativePhase", {0.20, -1.0, 0.30}, true, 1.0},
};

class MetronomeTicks : public MetronomeRig, public ::testing::WithParamInterface<TickCase> {};

TEST_P(MetronomeTicks, ClickAtQuartersAndRaiseTheDownbeat) {
  const TickCase& c = GetParam();
  auto metronome = started();
  // Nothing sounds before the first crossing, though the source was started.
  EXPECT_EQ(block(*metronome), 0.0);
  metronome->source().setPosition(0, 0);
  for (double phase : c.phases)
    metronome->tick(120.0, phase, 0);
  const double heard = block(*metronome);
  settle(metronome->source(), 0);
  if (!c.clicks) {
    EXPECT_EQ(heard, 0.0);
    EXPECT_EQ(metronome->source().getPosition(), 0);
    return;
  }
  // The click ran: one block of it at its pitch.
  EXPECT_NEAR(metronome->source().getPosition(), c.pitch * kBlock, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Phases, MetronomeTicks, ::testing::ValuesIn(kTicks),
                         [](const ::testing::TestParamInfo<TickCase>& info) { return info.param.name; });

TEST_F(MetronomeRig, TheCueMixSetsTheClickLevel) {
  // A long click at a constant level, played past its fade-in.
  auto metronome = started(44100);
  metronome->tick(120.0, 0.2, 0);
  metronome->tick(120.0, 0.3, 0);
  std::vector<double> out;
  for (int i = 0; i < 16 && std::abs(loudest(out) - kLevel) > 1e-9; ++i)
    block(*metronome, 0.0, &out);
  ASSERT_NEAR(loudest(out), kLevel, 1e-9);
  const std::vector<std::pair<double, double>> gains = {{0.3, 1.0}, {0.5, 0.5}, {0.8, 0.2}, {1.0, 0.0}};
  for (const auto& [cueMix, gain] : gains) {
    SCOPED_TRACE(cueMix);
    block(*metronome, cueMix, &out);
    EXPECT_NEAR(loudest(out), gain * kLevel, 1e-9);
  }
}

TEST_F(MetronomeRig, AClickShorterThanTheNextBlockStopsTheSource) {
  auto metronome = started();
  metronome->tick(120.0, 0.2, 0);
  metronome->tick(120.0, 0.3, 0);
  for (int i = 0; i < 5; ++i)
    block(*metronome);
  settle(metronome->source(), 0);
  EXPECT_EQ(metronome->source().getPosition(), 5 * kBlock);
  // 440 frames left: nothing of them is played, and the source stops until the next crossing.
  EXPECT_EQ(block(*metronome), 0.0);
  settle(metronome->source(), 0);
  EXPECT_FALSE(metronome->source().isPlaying());
  EXPECT_EQ(metronome->source().getPosition(), 5 * kBlock);
  // The next crossing plays the click again from its start.
  metronome->tick(120.0, 0.6, 0);
  block(*metronome);
  settle(metronome->source(), 0);
  EXPECT_TRUE(metronome->source().isPlaying());
  EXPECT_EQ(metronome->source().getPosition(), kBlock);
}

TEST_F(MetronomeRig, StopSilencesAndTheNextStartWaitsForACrossing) {
  auto metronome = started();
  metronome->tick(120.0, 0.2, 0);
  metronome->tick(120.0, 0.3, 0);
  metronome->stop();
  EXPECT_EQ(block(*metronome), 0.0);
  metronome->start();
  metronome->tick(120.0, 0.6, 0);  // the first tick only stores its phase
  EXPECT_EQ(block(*metronome), 0.0);
}

}  // namespace
