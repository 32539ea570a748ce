// The decks' time-stretcher on real Rubber Band, both engines: lengths, pitch, the time line that
// latency() promises, limits, and an audio-thread use that neither allocates nor locks.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/timestretch/TimeStretchKit.h"
#include "support/DominantFrequency.h"
#include "support/ThreadActivity.h"

using Velk::TimeStretchKit;

namespace {

constexpr double kRate = 44100.0;

struct Stereo {
  std::vector<float> left, right;
  /// The kit's latency() after each fetch.
  std::vector<double> latencies;
};

Stereo sine(double hz, int frames, double amplitude = 0.5) {
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  for (int i = 0; i < frames; ++i)
    s.left[i] = s.right[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / kRate));
  return s;
}

/// Drives the kit the way a deck does: chunk by chunk, every step, then fetch; returns all output.
Stereo run(TimeStretchKit& kit, const Stereo& input, double factor) {
  kit.setStretchAndPitch(static_cast<float>(1.0 / factor), 1.0f);
  Stereo out;
  std::vector<float> left(TimeStretchKit::kMaxFetchFrames), right(TimeStretchKit::kMaxFetchFrames);
  const int total = static_cast<int>(input.left.size());
  for (int at = 0; at < total;) {
    const int n = std::min(kit.framesNeeded(), total - at);
    kit.feed(input.left.data() + at, input.right.data() + at, n);
    at += n;
    for (int s = kit.numberOfSteps(); s > 0; --s)
      kit.processStep();
    const int got = kit.fetch(left.data(), right.data());
    out.left.insert(out.left.end(), left.begin(), left.begin() + got);
    out.right.insert(out.right.end(), right.begin(), right.begin() + got);
    out.latencies.push_back(kit.latency());
  }
  return out;
}

/// First and last frame whose magnitude exceeds threshold, or -1.
std::pair<int, int> signalSpan(const std::vector<float>& x, float threshold) {
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(x.size()); ++i)
    if (std::fabs(x[i]) > threshold) {
      if (first < 0)
        first = i;
      last = i;
    }
  return {first, last};
}

struct EngineCase {
  const char* name;
  TimeStretchKit::Engine engine;
};
const EngineCase kEngines[] = {{"R3", TimeStretchKit::Engine::Finer}, {"R2", TimeStretchKit::Engine::Faster}};

}  // namespace

TEST(TimeStretchKit, CreateAcceptsOnlyStereoAtUsableRates) {
  EXPECT_EQ(TimeStretchKit::create(1, 44100.0f, 0, TimeStretchKit::Engine::Finer), nullptr);
  EXPECT_EQ(TimeStretchKit::create(2, 4000.0f, 0, TimeStretchKit::Engine::Finer), nullptr);
  EXPECT_EQ(TimeStretchKit::create(2, 400000.0f, 0, TimeStretchKit::Engine::Faster), nullptr);
  EXPECT_EQ(TimeStretchKit::create(2, std::nanf(""), 0, TimeStretchKit::Engine::Faster), nullptr);
  for (int mode : {0, 1, 2})
    EXPECT_NE(TimeStretchKit::create(2, 48000.0f, mode, TimeStretchKit::Engine::Faster), nullptr) << mode;
}

// Ten seconds of sine at factor 1.25 last eight seconds, at 1 kHz, both engines.
TEST(TimeStretchKit, StretchesTenSecondsIntoEight) {
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.name);
    auto kit = TimeStretchKit::create(2, kRate, 0, e.engine);
    ASSERT_NE(kit, nullptr);
    Stereo input = sine(1000.0, 12 * 44100);
    std::fill(input.left.begin() + 10 * 44100, input.left.end(), 0.0f);
    std::fill(input.right.begin() + 10 * 44100, input.right.end(), 0.0f);
    const Stereo out = run(*kit, input, 1.25);
    const auto [first, last] = signalSpan(out.left, 0.1f);
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first, 8.0 * 44100, 0.01 * 8.0 * 44100);
    EXPECT_NEAR(TestSupport::dominantFrequency(out.left, first + 4410, last - 4410), 1000.0, 5.0);
    EXPECT_NEAR(TestSupport::dominantFrequency(out.right, first + 4410, last - 4410), 1000.0, 5.0);
  }
}

// The output is as long as the input takes at the factor, keeps its pitch, and a tone that starts
// at input frame X starts in the output at (X + latency) / factor, with the latency of the start
// (a later rise of the latency delays delivery, never the content). The faster engine's own
// alignment runs early when it compresses (28 ms of input at factor 2, 89 ms at 5).
TEST(TimeStretchKit, KeepsPitchAndPlacesOutputOnTheTimeLine) {
  const struct {
    TimeStretchKit::Engine engine;
    double factor;
    double toleranceMs;
  } cases[] = {
      {TimeStretchKit::Engine::Finer, 0.2, 20},  {TimeStretchKit::Engine::Finer, 0.8, 20},
      {TimeStretchKit::Engine::Finer, 1.0, 20},  {TimeStretchKit::Engine::Finer, 1.25, 20},
      {TimeStretchKit::Engine::Finer, 2.0, 20},  {TimeStretchKit::Engine::Finer, 5.0, 20},
      {TimeStretchKit::Engine::Faster, 0.2, 20}, {TimeStretchKit::Engine::Faster, 0.8, 20},
      {TimeStretchKit::Engine::Faster, 1.0, 20}, {TimeStretchKit::Engine::Faster, 1.25, 20},
      {TimeStretchKit::Engine::Faster, 2.0, 40}, {TimeStretchKit::Engine::Faster, 5.0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.engine == TimeStretchKit::Engine::Finer ? "R3" : "R2") + " factor " +
                 std::to_string(c.factor));
    auto kit = TimeStretchKit::create(2, kRate, 0, c.engine);
    const int onset = 3 * 44100;
    Stereo input = sine(1000.0, onset + 6 * 44100);
    std::fill(input.left.begin(), input.left.begin() + onset, 0.0f);
    std::fill(input.right.begin(), input.right.begin() + onset, 0.0f);
    const Stereo out = run(*kit, input, c.factor);
    EXPECT_NEAR(out.left.size(), input.left.size() / c.factor, 0.01 * input.left.size() / c.factor);
    const auto [first, last] = signalSpan(out.left, 0.1f);
    ASSERT_GE(first, 0);
    const double expected = (onset + out.latencies.front()) / c.factor;
    EXPECT_NEAR(first, expected, c.toleranceMs * 44.1 / c.factor);
    const int from = first + 4410, to = static_cast<int>(out.left.size()) - 100;
    ASSERT_GT(to - from, 4410);
    EXPECT_NEAR(TestSupport::dominantFrequency(out.left, from, to), 1000.0, 5.0);
  }
}

// A reset starts a new time line: silence first, then the new input on the same schedule.
TEST(TimeStretchKit, ResetStartsANewTimeLine) {
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.name);
    auto kit = TimeStretchKit::create(2, kRate, 0, e.engine);
    const Stereo tone = sine(1000.0, 3 * 44100);
    run(*kit, tone, 1.0);
    kit->reset();
    const Stereo out = run(*kit, tone, 1.0);
    const auto [first, last] = signalSpan(out.left, 0.1f);
    EXPECT_NEAR(first, out.latencies.front(), 0.02 * 44100);
  }
}

// Factors beyond the engine's limits work as those limits (0.1, and 8 for the finer engine, 5
// for the faster one); a chunk's output always fits one fetch.
TEST(TimeStretchKit, LimitsFactorsAndFetchSize) {
  const struct {
    TimeStretchKit::Engine engine;
    double asked, used;
  } cases[] = {{TimeStretchKit::Engine::Faster, 0.02, 0.1}, {TimeStretchKit::Engine::Finer, 0.1, 0.1},
               {TimeStretchKit::Engine::Finer, 8.0, 8.0},   {TimeStretchKit::Engine::Finer, 10.0, 8.0},
               {TimeStretchKit::Engine::Faster, 5.0, 5.0},  {TimeStretchKit::Engine::Faster, 10.0, 5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    auto kit = TimeStretchKit::create(2, kRate, 0, c.engine);
    const Stereo input = sine(1000.0, 4 * 44100);
    kit->setStretchAndPitch(static_cast<float>(1.0 / c.asked), 1.0f);
    std::vector<float> left(TimeStretchKit::kMaxFetchFrames), right(TimeStretchKit::kMaxFetchFrames);
    int64_t fetched = 0, fetchedAtOneSecond = -1;
    int atOneSecond = 0, at = 0;
    while (at + TimeStretchKit::kMaxFeedFrames < 4 * 44100) {
      const int n = kit->framesNeeded();
      ASSERT_GE(n, 1);
      ASSERT_LE(n, TimeStretchKit::kMaxFeedFrames);
      kit->feed(input.left.data() + at, input.right.data() + at, n);
      at += n;
      for (int s = kit->numberOfSteps(); s > 0; --s)
        kit->processStep();
      const int got = kit->fetch(left.data(), right.data());
      ASSERT_LE(got, TimeStretchKit::kMaxFetchFrames);
      fetched += got;
      if (at > 44100 && fetchedAtOneSecond < 0) {
        fetchedAtOneSecond = fetched;
        atOneSecond = at;
      }
    }
    const double rate = static_cast<double>(fetched - fetchedAtOneSecond) / (at - atOneSecond);
    EXPECT_NEAR(rate, 1.0 / c.used, 0.01 / c.used);
  }
}

// After create, the whole cycle (reset, ratio and pitch changes across the range, feed, steps,
// fetch) takes no heap memory, no lock and no blocking call.
TEST(TimeStretchKit, AudioThreadUseAllocatesNothing) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.name);
    auto kit = TimeStretchKit::create(2, kRate, 1, e.engine);
    const Stereo input = sine(440.0, TimeStretchKit::kMaxFeedFrames);
    std::vector<float> left(TimeStretchKit::kMaxFetchFrames), right(TimeStretchKit::kMaxFetchFrames);
    const double factors[] = {1.0, 1.05, 0.1, 10.0, 0.5, 2.0, 5.0, 0.2, 1.0};
    Velk::ThreadActivity::Scope counting;
    for (int round = 0; round < 2; ++round) {
      kit->reset();
      for (double factor : factors)
        for (int chunk = 0; chunk < 20; ++chunk) {
          kit->setStretchAndPitch(static_cast<float>(1.0 / factor), 1.0f);
          kit->feed(input.left.data(), input.right.data(), kit->framesNeeded());
          for (int s = kit->numberOfSteps(); s > 0; --s)
            kit->processStep();
          kit->fetch(left.data(), right.data());
        }
    }
    const auto counts = counting.counts();
    EXPECT_EQ(counts.allocations(), 0) << counts;
    EXPECT_EQ(counts.mutexLocks, 0) << counts;
    EXPECT_EQ(counts.blockingCalls(), 0) << counts;
  }
}
