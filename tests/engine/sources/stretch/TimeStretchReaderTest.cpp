// The jump-based reader on a real loaded file whose left channel is a 440 Hz sine and whose right
// channel names its frame (frame / 2^24): pitch and speed at stretch factors, the identity at 1.0,
// the fade of a caller's jump, the quarter-beat window, the waveform match, and a process that
// neither allocates nor locks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/sources/AudioFixtures.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/stretch/ResidentFixture.h"
#include "engine/sources/stretch/TimeStretchReader.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"

namespace TimeStretchReaderTestLocal {

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 14 * 44100;

double frameOf(double right) {
  return right * 16777216.0;
}

/// The frequency between 400 and 480 Hz with the most energy in samples (Goertzel, 0.25 Hz steps).
double dominantFrequency(const std::vector<double>& samples) {
  double best = 0.0, bestPower = -1.0;
  for (double f = 400.0; f <= 480.0; f += 0.25) {
    const double w = 2.0 * M_PI * f / kRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (double x : samples) {
      const double s = x + coefficient * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

class JumpReader : public ResidentFixture<kFrames> {
protected:
  /// A reader that starts at frame 0, once the window block is back at frame 0 (a reader before it
  /// may have moved it on) so that the waveform match has samples from the start.
  static std::unique_ptr<TimeStretchReader> reader(double factor) {
    EXPECT_TRUE(TestSupport::waitFor([] { return track->source->getWindowSamples(0, 0, 1024) != nullptr; }, 60000));
    auto made = std::make_unique<TimeStretchReader>(track->source, track->listener.get());
    made->setSampleRate(kRate);
    made->setStretchFactor(factor, 0);
    return made;
  }
};

TEST_F(JumpReader, KeepsThePitchAndFollowsTheFactor) {
  for (double factor : {1.10, 0.90}) {
    SCOPED_TRACE(factor);
    auto stretch = reader(factor);
    std::vector<double> left;
    double l = 0, r = 0;
    double startSource = -1.0;
    int32_t startOutput = 0;
    double endSource = -1.0;
    int32_t endOutput = 0;
    for (int32_t p = 0; p < 10 * 44100 + 20000; ++p) {
      // The streaming thread moves the window the search asked for within a few blocks in play;
      // a render faster than real time gives it that time, or it splices unmatched.
      if (p % 512 == 0) {
        ASSERT_TRUE(TestSupport::waitFor([] { return !track->source->isWindowPending(); }, 20000));
      }
      stretch->process(p, &l, &r);
      if (p == 2 * 44100) {
        EXPECT_GT(stretch->matchedJumps(), 0) << "the waveform match runs in the window from frame 0";
      }
      if (p < 10 * 44100)
        left.push_back(l);
      // Source positions are read where no cross-fade mixes two of them.
      const bool pure = !stretch->voice(0).active;
      if (pure && startSource < 0 && p >= 22050) {
        startSource = frameOf(r);
        startOutput = p;
      }
      if (pure && endSource < 0 && p >= 10 * 44100) {
        endSource = frameOf(r);
        endOutput = p;
      }
    }
    ASSERT_GE(endSource, 0.0);
    EXPECT_NEAR(dominantFrequency(left), 440.0, 2.0);
    const double ratio = (endSource - startSource) / (endOutput - startOutput);
    EXPECT_NEAR(ratio, factor, factor * 0.005);
    EXPECT_GT(stretch->matchedJumps(), 0);
  }
}

TEST_F(JumpReader, FactorOneIsTheInput) {
  auto stretch = reader(1.0);
  EXPECT_EQ(stretch->minimumJump(), static_cast<int32_t>(0.002 * kRate));
  double l = 0, r = 0;
  for (int32_t p = 0; p < 5 * 44100; ++p) {
    stretch->process(p, &l, &r);
    ASSERT_EQ(static_cast<float>(l), Fixtures::sine(p)) << p;
    ASSERT_EQ(static_cast<float>(r), Fixtures::ramp(p)) << p;
  }
  EXPECT_FALSE(stretch->voice(0).active);
}

TEST_F(JumpReader, CallerJumpFadesWithEqualPower) {
  auto stretch = reader(1.0);
  track->device->qualityNormal = false;
  double l = 0, r = 0;
  for (int32_t p = 0; p < 5000; ++p)
    stretch->process(p, &l, &r);
  const int32_t jump = 100000;
  stretch->process(jump, &l, &r);
  ASSERT_TRUE(stretch->voice(0).active);
  EXPECT_TRUE(stretch->voice(0).equalPower);
  EXPECT_EQ(stretch->voice(0).fadeLength, 44);
  // Main a = 5000 + x, voice b = jump + x: solve left and right for the two weights.
  for (int32_t x = 1; x < 50; ++x) {
    stretch->process(jump + x, &l, &r);
    const double a = 4999 + x, b = jump + x;
    const double sa = Fixtures::sine(static_cast<int>(a)), sb = Fixtures::sine(static_cast<int>(b));
    const double ra = Fixtures::ramp(static_cast<int>(a)), rb = Fixtures::ramp(static_cast<int>(b));
    const double det = sa * rb - sb * ra;
    const double m = (l * rb - sb * r) / det;
    const double w = (sa * r - l * ra) / det;
    if (x < 44) {
      EXPECT_NEAR(m * m + w * w, 1.0, 0.05) << x;
      EXPECT_GT(w, 0.0) << x;
    } else {
      EXPECT_NEAR(frameOf(r), b, 1e-3) << x;
    }
  }
  track->device->qualityNormal = true;
}

// A run of frames renders exactly what the same frames render one at a time: the main stream
// alone, inside and after a voice's fade, two voices at once, a caller's jump and an alignment,
// forwards and backwards, at whole and fractional positions, cubic and linear, across the
// streaming blocks' boundaries and past the track's end. Above a factor of 2 and backwards the
// jumps are planned without the waveform search, so both readers splice at the same places
// whatever the window block holds at the time.
TEST_F(JumpReader, RunsRenderWhatSingleFramesRender) {
  struct Case {
    const char* name;
    double factor;
    double start, step;  // the caller's positions: start + step * frame
    bool cubic;
  };
  const Case cases[] = {
      {"faster, whole frames", 2.5, 0.0, 1.0, true},
      {"faster, fractional frames, cubic", 2.2, 0.0, 0.93, true},
      {"faster, fractional frames, linear", 2.2, 0.0, 0.93, false},
      {"slower, backwards", 0.8, 700000.0, -1.0, true},
      {"factor one, fractional frames", 1.0, 0.0, 1.07, true},
  };
  constexpr int32_t kOutput = 240000;
  constexpr int32_t kCallerJumpAt = 60000, kAlignAt = 100000;
  const int32_t runLengths[] = {1, 7, 128, 300, 45, 2};
  int32_t twoVoiceFrames = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    track->device->qualityNormal = c.cubic;
    std::vector<double> positions(kOutput);
    for (int32_t k = 0; k < kOutput; ++k)
      positions[k] = c.start + c.step * k + (k >= kCallerJumpAt ? 20000.0 * c.step : 0.0);
    int32_t voiceFrames = 0;
    const auto render = [&](bool inRuns, std::vector<double>& left, std::vector<double>& right) {
      auto stretch = reader(c.factor);
      stretch->setReverse(c.step < 0.0);
      left.assign(kOutput, 0.0);
      right.assign(kOutput, 0.0);
      for (int32_t k = 0, run = 0; k < kOutput;) {
        if (k == kAlignAt)
          stretch->alignPosition(500);
        int32_t n = std::min(runLengths[run++ % std::size(runLengths)], kOutput - k);
        if (k < kAlignAt && k + n > kAlignAt)
          n = kAlignAt - k;
        DirectAccessSource::BlockReads reads(track->source.get());
        if (inRuns) {
          stretch->processRun(positions.data() + k, n, left.data() + k, right.data() + k);
          k += n;
          continue;
        }
        for (const int32_t end = k + n; k < end; ++k) {
          stretch->process(positions[k], &left[k], &right[k]);
          voiceFrames += stretch->voice(0).active;
          twoVoiceFrames += stretch->voice(1).active;
        }
      }
    };
    std::vector<double> singleLeft, singleRight, runLeft, runRight;
    render(false, singleLeft, singleRight);
    render(true, runLeft, runRight);
    EXPECT_GT(voiceFrames, 0);
    for (int32_t k = 0; k < kOutput; ++k) {
      ASSERT_EQ(runLeft[k], singleLeft[k]) << "frame " << k;
      ASSERT_EQ(runRight[k], singleRight[k]) << "frame " << k;
    }
  }
  EXPECT_GT(twoVoiceFrames, 0);
  track->device->qualityNormal = true;
}

TEST_F(JumpReader, WithoutADetectorTheQuarterWindowIsAQuarterSecond) {
  auto stretch = reader(1.05);
  double l = 0, r = 0;
  for (int32_t p = 0; p < 44100; ++p)
    stretch->process(p, &l, &r);
  EXPECT_NEAR(stretch->quarterWindowEnd() - stretch->quarterWindowStart(), 11025, 1);
}

// The reader plays on through seconds of track, so the window block moves along with its search
// time and again: the audio thread asks for each move without a lock, an allocation or a system
// call (the streaming thread finds the request by itself), and the search finds matches in the
// moved windows.
TEST_F(JumpReader, ProcessNeitherAllocatesNorLocksAcrossWindowMoves) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  auto stretch = reader(1.08);
  double l = 0, r = 0;
  for (int32_t p = 0; p < 44100; ++p)
    stretch->process(p, &l, &r);
  Velk::ThreadActivity::Total total;
  int32_t matchedInFirstWindow = -1;
  std::thread audio([&] {
    Velk::ThreadActivity::Scope counting(total);
    for (int32_t p = 44100; p < 12 * 44100; ++p) {
      stretch->process(p, &l, &r);
      if (matchedInFirstWindow < 0 && frameOf(r) > AudioStreamingBuffer::kWindowLength)
        matchedInFirstWindow = stretch->matchedJumps();
      if (p % 512 == 0) {
        // The block period, left out of the count: the streaming thread gets its turn as in play.
        Velk::ThreadActivity::Pause period;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  audio.join();
  EXPECT_EQ(total.counts().allocations(), 0) << total.counts();
  EXPECT_EQ(total.counts().mutexLocks, 0) << total.counts();
  EXPECT_EQ(total.counts().blockingCalls(), 0) << total.counts();
  ASSERT_GE(matchedInFirstWindow, 0);
  EXPECT_GT(stretch->matchedJumps(), matchedInFirstWindow) << "no match in a moved window";
}

}  // namespace TimeStretchReaderTestLocal
