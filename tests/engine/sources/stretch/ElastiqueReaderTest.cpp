// The élastique reader rendered offline on real loaded WAV files, with both stretcher engines (the
// Device's quality NORMAL picks the finer one): a 1 kHz sine, and a file whose left side is a
// 440 Hz sine and whose right side names its frame (frame / 2^24), so that the output tells which
// source frames it came from.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/sources/AudioFixtures.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/stretch/ElastiqueReader.h"
#include "support/DominantFrequency.h"
#include "support/NamedThreads.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"

namespace ElastiqueReaderTestLocal {

constexpr int32_t kFrames = 20 * 44100;
constexpr int32_t kCover = ElastiqueReader::kForceBasicFrames;
constexpr int32_t kFade = 176;  // the jump threshold at 44100 Hz, in frames
constexpr int32_t kBlock = 256;

/// Waits until the stretcher's worker has rendered what play needs next, as it has in time when
/// the deck plays in real time; an offline render would otherwise outrun it.
template <typename Stretcher>
bool servedInTime(const Stretcher& stretcher) {
  return TestSupport::waitFor([&] { return stretcher.served(); }, 20000);
}

float tone(int frame) {
  return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * frame / 44100.0));
}

/// The source frame a right sample of the ramp file names.
double frameOf(double right) {
  return right * 16777216.0;
}

/// Output of a run, frame by frame, with the reader's mix after each frame.
struct Render {
  std::vector<double> left, right, mix;
};

/// Plays the reader from position start for frames frames, one stretched frame per output frame, in
/// blocks that the worker has served.
void play(ElastiqueReader& reader, double start, int32_t frames, Render* out) {
  for (int32_t i = 0; i < frames; ++i) {
    if (i % kBlock == 0) {
      ASSERT_TRUE(servedInTime(reader));
    }
    double left = 0, right = 0;
    reader.process(start + i, &left, &right);
    out->left.push_back(left);
    out->right.push_back(right);
    out->mix.push_back(reader.mix());
  }
}

/// The first frame from which on the mix stays 0, or -1.
int32_t settledFrom(const std::vector<double>& mix) {
  int32_t from = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(mix.size()); ++i)
    if (mix[i] != 0.0)
      from = -1;
    else if (from < 0)
      from = i;
  return from;
}

/// The longest run of frames in [from, to) whose magnitude stays below 1e-3.
int32_t longestSilence(const std::vector<double>& x, int32_t from, int32_t to) {
  int32_t longest = 0, run = 0;
  for (int32_t i = from; i < to; ++i) {
    run = std::fabs(x[i]) < 1e-3 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

/// The mean source frame the ramp side names over 2048 output frames from at.
double meanFrame(const std::vector<double>& right, int32_t at) {
  double sum = 0.0;
  for (int32_t i = at; i < at + 2048; ++i)
    sum += frameOf(right[i]);
  return sum / 2048;
}

struct Engine {
  const char* name;
  bool qualityNormal;
};
const Engine kEngines[] = {{"R3", true}, {"R2", false}};

class ElastiqueReaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sineTrack = new LoadedTrack;
    ASSERT_TRUE(Fixtures::write(sineTrack->file("tone.wav"), kFrames, 2, 44100.0, 32,
                                [](int, int frame) { return tone(frame); }));
    sineTrack->load(sineTrack->file("tone.wav"));
    ASSERT_TRUE(sineTrack->waitResident(0, kFrames - 1, [](int32_t frame, double left, double right) {
      return static_cast<float>(left) == tone(frame) && static_cast<float>(right) == tone(frame);
    }));
    rampTrack = new LoadedTrack;
    ASSERT_TRUE(Fixtures::writeLong(rampTrack->file("ramp.wav"), kFrames));
    rampTrack->load(rampTrack->file("ramp.wav"));
    ASSERT_TRUE(rampTrack->waitResident(0, kFrames - 1, [](int32_t frame, double left, double right) {
      return static_cast<float>(left) == Fixtures::sine(frame) && static_cast<float>(right) == Fixtures::ramp(frame);
    }));
  }
  static void TearDownTestSuite() {
    delete sineTrack;
    delete rampTrack;
    sineTrack = rampTrack = nullptr;
  }

  /// A reader in the first élastique mode on track, with the stretcher engine of engine.
  static std::unique_ptr<ElastiqueReader> reader(LoadedTrack* track, const Engine& engine, double factor) {
    track->device->qualityNormal = engine.qualityNormal;
    auto r = std::make_unique<ElastiqueReader>(track->source, 1, track->device.get());
    r->setSampleRate(44100.0);
    r->setStretchFactor(factor, 0);
    return r;
  }

  /// A reader that has played from 0 until only the stretcher plays (the caller checks mix() == 0).
  static std::unique_ptr<ElastiqueReader> playing(LoadedTrack* track, const Engine& engine) {
    auto r = reader(track, engine, 1.0);
    Render out;
    play(*r, 0.0, 3 * kCover, &out);
    return r;
  }

  static LoadedTrack* sineTrack;
  static LoadedTrack* rampTrack;
};
LoadedTrack* ElastiqueReaderTest::sineTrack = nullptr;
LoadedTrack* ElastiqueReaderTest::rampTrack = nullptr;

// At 1.25 and 0.8 the stretcher takes over once its start is covered, for good and without a
// silent block or a frame served late, keeps 1 kHz at 1 kHz, and moves through the source at the
// factor.
TEST_F(ElastiqueReaderTest, StretchesAtTheFactorAndKeepsThePitch) {
  for (const Engine& engine : kEngines)
    for (double factor : {1.25, 0.8}) {
      SCOPED_TRACE(std::string(engine.name) + " factor " + std::to_string(factor));
      const int32_t frames = 10 * 44100 + 3 * kCover;
      Render sine;
      auto stretching = reader(sineTrack, engine, factor);
      play(*stretching, 0.0, frames, &sine);
      EXPECT_EQ(stretching->lateFrames(), 0);
      const int32_t settled = settledFrom(sine.mix);
      ASSERT_GE(settled, 0);
      // The basic reader covers the stretcher's start; then the stretcher fades in over kFade frames.
      EXPECT_EQ(settled, kCover + kFade - 1);
      EXPECT_LT(longestSilence(sine.left, settled, frames), 32);
      EXPECT_NEAR(TestSupport::dominantFrequency(sine.left, settled, frames), 1000.0, 5.0);
      EXPECT_NEAR(TestSupport::dominantFrequency(sine.right, settled, frames), 1000.0, 5.0);

      Render ramp;
      play(*reader(rampTrack, engine, factor), 0.0, frames, &ramp);
      const int32_t from = settledFrom(ramp.mix);
      ASSERT_GE(from, 0);
      ASSERT_LT(from + 10 * 44100 + 2048, frames);
      const double advance = (meanFrame(ramp.right, from + 10 * 44100) - meanFrame(ramp.right, from)) / (10 * 44100);
      EXPECT_NEAR(advance, factor, 0.005 * factor);
    }
}

// Pitch 1.0 keeps a 1 kHz tone at 1 kHz over the range the stretcher plays.
TEST_F(ElastiqueReaderTest, KeepsThePitchAtEveryFactor) {
  for (const Engine& engine : kEngines)
    for (double factor : {0.2, 0.5, 1.0, 2.0, 3.0}) {
      SCOPED_TRACE(std::string(engine.name) + " factor " + std::to_string(factor));
      Render out;
      play(*reader(sineTrack, engine, factor), 0.0, std::min(5 * 44100, static_cast<int32_t>(kFrames / factor) - 4410),
           &out);
      const int32_t settled = settledFrom(out.mix);
      ASSERT_GE(settled, 0);
      ASSERT_GT(static_cast<int32_t>(out.left.size()) - settled, 8192);
      EXPECT_NEAR(TestSupport::dominantFrequency(out.left, settled, static_cast<int32_t>(out.left.size())), 1000.0,
                  5.0);
    }
}

// 0.2 and 5.0 still use the stretcher; just outside them the basic reader plays at once, and
// after a return into range the stretcher comes back only after the cover, one fade step a frame.
TEST_F(ElastiqueReaderTest, FactorsOutsideTheRangeSwitchToTheBasicReader) {
  const struct {
    double factor;
    bool stretcher;
  } cases[] = {{0.2, true}, {5.0, true}, {0.19, false}, {5.01, false}};
  for (const Engine& engine : kEngines)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(engine.name) + " factor " + std::to_string(c.factor));
      auto r = playing(sineTrack, engine);
      ASSERT_EQ(r->mix(), 0.0);
      r->setStretchFactor(c.factor, 0);
      Render changed;
      const int32_t frames = static_cast<int32_t>((kFrames - 3 * kCover) / c.factor) - 4410;
      play(*r, 3 * kCover, std::min(frames, 3 * 44100), &changed);
      if (c.stretcher) {
        EXPECT_GE(settledFrom(changed.mix), 0);
        continue;
      }
      EXPECT_EQ(changed.mix.front(), 1.0);
      EXPECT_EQ(*std::min_element(changed.mix.begin(), changed.mix.end()), 1.0);

      r->setStretchFactor(1.0, 0);
      Render back;
      play(*r, 3 * kCover + changed.mix.size(), 4 * kCover, &back);
      int32_t firstFade = 0;
      while (firstFade < static_cast<int32_t>(back.mix.size()) && back.mix[firstFade] == 1.0)
        ++firstFade;
      EXPECT_GE(firstFade, kCover - 1);
      ASSERT_LT(firstFade + kFade, static_cast<int32_t>(back.mix.size()));
      for (int32_t i = firstFade; i < firstFade + kFade - 1; ++i)
        ASSERT_NEAR(back.mix[i - 1] - back.mix[i], 1.0 / kFade, 1e-9) << i;
      EXPECT_EQ(settledFrom(back.mix), firstFade + kFade - 1);
    }
}

// When the basic reader takes over all at once it plays where the deck is, not where it stopped.
TEST_F(ElastiqueReaderTest, TheBasicReaderTakesOverAtTheDecksPlace) {
  auto r = playing(rampTrack, kEngines[0]);
  ASSERT_EQ(r->mix(), 0.0);
  r->setStretchFactor(6.0, 0);  // out of range
  double left, right;
  r->process(3 * kCover, &left, &right);
  EXPECT_EQ(r->mix(), 1.0);
  EXPECT_NEAR(frameOf(right), 3 * kCover * 6.0, 1.0);
}

// A jump beyond the threshold: for kFade frames the stretcher plays on from the old place while
// the mix moves to the basic reader, which plays the new place; the basic reader keeps the deck
// for the cover.
TEST_F(ElastiqueReaderTest, AJumpFadesToTheBasicReaderAtTheNewPlace) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    auto r = playing(rampTrack, engine);
    ASSERT_EQ(r->mix(), 0.0);
    const double old = 3 * kCover, jumped = old + 100000;
    Render after;
    play(*r, jumped, kCover + 2 * kFade, &after);
    for (int32_t k = 0; k < kFade; ++k)
      ASSERT_NEAR(after.mix[k], (k + 1.0) / kFade, 1e-9) << k;
    // Halfway through the fade the output is half the old place and half the new one.
    const int32_t k = kFade / 2;
    const double half = 0.5 * (old + k) + 0.5 * (jumped + k);
    EXPECT_NEAR(frameOf(after.right[k]), half, 500.0);
    // Past the fade only the basic reader plays, exactly at the new place, for the cover.
    for (int32_t i = kFade; i < kCover - kFade; i += 97)
      ASSERT_DOUBLE_EQ(frameOf(after.right[i]), jumped + i) << i;
    EXPECT_EQ(after.mix[kCover - 2], 1.0);
  }
}

// After a jump the stretcher's new start ends its silence with the basic reader's cover, 6144 frames
// after the jump, although it kept playing the old place for the fade: it takes over at the new
// place kCover + kFade - 1 frames after the jump, as at the first start, without a frame served late.
TEST_F(ElastiqueReaderTest, AfterAJumpTheStretcherTakesOverWhenTheCoverEnds) {
  for (const Engine& engine : kEngines)
    for (double jump : {100000.0, -10000.0}) {
      SCOPED_TRACE(std::string(engine.name) + " jump " + std::to_string(jump));
      auto r = playing(rampTrack, engine);
      ASSERT_EQ(r->mix(), 0.0);
      const double jumped = 3 * kCover + jump;
      Render after;
      play(*r, jumped, 2 * kCover + 4096, &after);
      EXPECT_EQ(settledFrom(after.mix), kCover + kFade - 1);
      EXPECT_EQ(r->lateFrames(), 0);
      // The stretcher plays the new place from there on.
      const int32_t from = kCover + kFade;
      EXPECT_NEAR(meanFrame(after.right, from), jumped + from + 1023.5, 50.0);
    }
}

// Forced (a deck with nothing to stretch), the output fades to the basic reader, which then plays
// the deck's place alone while the stretcher rests; released, the stretcher starts afresh and takes
// over again once its start is covered.
TEST_F(ElastiqueReaderTest, WhileForcedTheBasicReaderPlaysAloneAndReleasedTheStretcherReturns) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    auto r = playing(rampTrack, engine);
    ASSERT_EQ(r->mix(), 0.0);
    r->setForceBasic(true);
    Render forced;
    play(*r, 3 * kCover, 2 * kCover, &forced);
    EXPECT_EQ(forced.mix[kFade], 1.0);
    for (int32_t i = kFade + 1; i < 2 * kCover; i += 97)
      ASSERT_DOUBLE_EQ(frameOf(forced.right[i]), 3 * kCover + i) << i;
    EXPECT_EQ(*std::min_element(forced.mix.begin() + kFade, forced.mix.end()), 1.0);

    r->setForceBasic(false);
    Render released;
    play(*r, 5 * kCover, 4 * kCover, &released);
    EXPECT_EQ(released.mix.front(), 1.0);
    const int32_t settled = settledFrom(released.mix);
    ASSERT_GE(settled, 0);
    EXPECT_NEAR(TestSupport::dominantFrequency(released.left, settled, static_cast<int32_t>(released.left.size())),
                440.0, 5.0);
  }
}

// Reverse play hands the deck to the basic reader, which plays backwards.
TEST_F(ElastiqueReaderTest, ReversePlayUsesTheBasicReader) {
  auto r = playing(rampTrack, kEngines[0]);
  ASSERT_EQ(r->mix(), 0.0);
  r->setReverse(true);
  Render back;
  for (int32_t i = 0; i < 2 * kFade; ++i) {
    double left, right;
    r->process(3 * kCover - i, &left, &right);
    back.right.push_back(right);
    back.mix.push_back(r->mix());
  }
  EXPECT_EQ(back.mix[kFade - 1], 1.0);
  EXPECT_NEAR(frameOf(back.right.back()), 3 * kCover - (2 * kFade - 1), 1.0);
}

// Position steps: 2 or 3 frames play on from the ring; 4 to 40 count as a small jump, which fades
// to the basic reader for the cover; more than 40 are no small jump (the ring may or may not hold
// the frame).
TEST_F(ElastiqueReaderTest, SmallPositionStepsAndTheirStatus) {
  const struct {
    int32_t step;
    bool smallJump;
  } cases[] = {{2, false}, {3, false}, {4, true}, {40, true}, {41, false}, {120, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ElastiqueDirect direct(sineTrack->source, 0, sineTrack->device.get());
    double left, right;
    int32_t status = ElastiqueDirect::kNoOutput;
    int32_t position = 0;
    for (; position < 3 * kCover; ++position) {
      if (position % kBlock == 0) {
        ASSERT_TRUE(servedInTime(direct));
      }
      status = direct.process(position, &left, &right);
    }
    ASSERT_EQ(status, ElastiqueDirect::kNormal);
    position += c.step - 1;
    status = direct.process(position, &left, &right);
    // A long step may land beyond what the stretcher delivered (no output), never on a small jump.
    EXPECT_EQ(status == ElastiqueDirect::kSmallJump, c.smallJump) << status;
    if (c.step <= 3) {
      EXPECT_EQ(status, ElastiqueDirect::kNormal);
    }
  }
  for (int32_t step : {3, 4, 40}) {
    SCOPED_TRACE(step);
    auto r = playing(sineTrack, kEngines[0]);
    ASSERT_EQ(r->mix(), 0.0);
    Render after;
    play(*r, 3 * kCover + step - 1, 2 * kCover, &after);
    if (step <= 3) {
      EXPECT_EQ(*std::max_element(after.mix.begin(), after.mix.end()), 0.0);
    } else {
      EXPECT_EQ(after.mix[kFade + 1], 1.0);
      EXPECT_EQ(after.mix[kCover - 10], 1.0);
      EXPECT_GE(settledFrom(after.mix), kCover);
    }
  }
}

// The sample rate changes on another thread while frames are rendered: the frames during the
// change are silent, nothing crashes, and the stretcher takes over again afterwards.
TEST_F(ElastiqueReaderTest, SampleRateChangeOnAnotherThread) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    auto r = playing(sineTrack, engine);
    ASSERT_EQ(r->mix(), 0.0);
    std::atomic<bool> done{false};
    std::thread changer([&] {
      for (int i = 0; i < 6; ++i)
        r->setSampleRate(i % 2 ? 44100.0 : 48000.0);
      done = true;
    });
    // The deck keeps playing its first second over and over (a jump back each time round).
    int64_t played = 0;
    while (!done.load()) {
      double left, right;
      r->process(3 * kCover + played++ % 44100, &left, &right);
      ASSERT_TRUE(std::isfinite(left) && std::fabs(left) <= 1.0);
    }
    changer.join();
    Render after;
    play(*r, 3 * kCover + 44100, 5 * kCover, &after);
    const int32_t settled = settledFrom(after.mix);
    ASSERT_GE(settled, 0);
    ASSERT_GT(static_cast<int32_t>(after.left.size()) - settled, 8192);
    EXPECT_NEAR(TestSupport::dominantFrequency(after.left, settled, static_cast<int32_t>(after.left.size())), 1000.0,
                5.0);
  }
}

// A new sample rate keeps the factor the deck set: the stretcher goes on at 1.25.
TEST_F(ElastiqueReaderTest, SampleRateChangeKeepsTheFactor) {
  auto r = reader(rampTrack, kEngines[0], 1.25);
  r->setSampleRate(48000.0);
  Render out;
  play(*r, 0.0, 2 * 44100 + 3 * kCover, &out);
  const int32_t from = settledFrom(out.mix);
  ASSERT_GE(from, 0);
  ASSERT_LT(from + 44100 + 2048, static_cast<int32_t>(out.right.size()));
  EXPECT_NEAR((meanFrame(out.right, from + 44100) - meanFrame(out.right, from)) / 44100, 1.25, 0.01);
}

// After warm-up the reader renders, changes its factor, aligns and jumps without heap memory,
// locks or blocking calls.
TEST_F(ElastiqueReaderTest, RenderingAllocatesNothing) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    auto r = reader(sineTrack, engine, 1.05);
    double left, right;
    double position = 0;
    for (; position < 2 * 44100; ++position)
      r->process(position, &left, &right);
    Velk::ThreadActivity::Scope counting;
    for (double factor : {1.05, 1.1, 0.95, 1.0}) {
      r->setStretchFactor(factor, 0);
      for (int32_t i = 0; i < 44100; ++i)
        r->process(position++, &left, &right);
      r->alignPosition(100);
      position += 500;  // a jump
    }
    const auto counts = counting.counts();
    EXPECT_EQ(counts.allocations(), 0) << counts;
    EXPECT_EQ(counts.mutexLocks, 0) << counts;
    EXPECT_EQ(counts.blockingCalls(), 0) << counts;
  }
}

TEST(ElastiqueDirect, IgnoresFactorsThatMapNowhere) {
  LoadedTrack track;
  ElastiqueDirect direct(track.source, 0, track.device.get());
  direct.setStretchFactor(2.0, 0);
  const int32_t length = direct.getLength();
  for (double factor : {0.0, -1.0, std::nan("")}) {
    direct.setStretchFactor(factor, 0);
    EXPECT_EQ(direct.getLength(), length) << factor;
  }
  double left = 1, right = 1;
  EXPECT_EQ(direct.process(10.0, &left, &right), ElastiqueDirect::kNoOutput);
  EXPECT_EQ(left + right, 0.0);
}

// While a deck plays at the card's pace, its worker looks for work on its own: a post from the audio
// thread is a system call and a wake-up in the kernel, which for every chunk cost four key-locked
// decks more than their rendering. Only a start posts it, and a stall of this thread longer than
// the worker's watch (it then sleeps until asked), which the test counts on its own clock.
TEST(ElastiqueDirect, WhilePlayMovesTheAudioThreadDoesNotPostTheWorker) {
  LoadedTrack track;
  ASSERT_TRUE(
      Fixtures::write(track.file("tone.wav"), kFrames, 2, 44100.0, 32, [](int, int frame) { return tone(frame); }));
  track.load(track.file("tone.wav"));
  ElastiqueDirect direct(track.source, 0, track.device.get());
  direct.setStretchFactor(1.05, 0);
  double left = 0, right = 0, position = 0.0;
  const auto period = std::chrono::microseconds(1000000 * kBlock / 44100);
  const auto playBlock = [&] {
    for (int32_t i = 0; i < kBlock; ++i)
      direct.process(position++, &left, &right);
  };
  playBlock();
  ASSERT_TRUE(servedInTime(direct));
  const int64_t postsAtStart = direct.workerPosts();
  int stalls = 0;
  auto due = std::chrono::steady_clock::now();
  for (int b = 0; b < 2 * 44100 / kBlock; ++b) {
    due += period;
    std::this_thread::sleep_until(due);
    const auto now = std::chrono::steady_clock::now();
    if (now - due > std::chrono::milliseconds(90))
      ++stalls;  // the worker stopped watching meanwhile: the next block may have to post it
    due = std::max(due, now - period);
    playBlock();
  }
  EXPECT_LE(direct.workerPosts() - postsAtStart, stalls);
  EXPECT_GT(direct.workerWakeUps(), 100) << "the worker watched play by its own looks";
}

// A worker with nothing to render sleeps until it is given work, however long that takes: beside a
// deck without a track (which never asks it for a frame) and beside a deck that played and stopped
// (asking for its still frame block after block, the lead long rendered), it wakes not once in a
// second by its own count, nor does the kernel switch to it. Sleeping is not sleeping for good: a
// start, which the audio thread posts without a lock, wakes it, and the run is rendered.
TEST(ElastiqueDirect, AWorkerWithNothingToDoSleepsUntilItIsGivenWork) {
  struct Case {
    const char* name;
    bool played;
  };
  for (const Case& c : {Case{"no track", false}, Case{"stopped after play", true}}) {
    SCOPED_TRACE(c.name);
    LoadedTrack track;
    if (c.played) {
      ASSERT_TRUE(
          Fixtures::write(track.file("tone.wav"), kFrames, 2, 44100.0, 32, [](int, int frame) { return tone(frame); }));
      track.load(track.file("tone.wav"));
    }
    ElastiqueDirect direct(track.source, 0, track.device.get());
    direct.setStretchFactor(1.05, 0);
    double left = 0, right = 0;
    double still = 0.0;
    if (c.played) {
      for (; still < 44100.0; ++still) {
        direct.process(still, &left, &right);
        if (int32_t(still) % kBlock == 0) {
          ASSERT_TRUE(servedInTime(direct));
        }
      }
      still -= 1.0;
    }
    ASSERT_TRUE(TestSupport::waitForRest("StretchWorker", 2.0, 10.0)) << "the worker never rests";
    const int64_t wakeUpsBefore = direct.workerWakeUps();
    const TestSupport::ThreadUse before = TestSupport::threadUse("StretchWorker");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      if (c.played)
        for (int32_t i = 0; i < kBlock; ++i)
          direct.process(still, &left, &right);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const TestSupport::ThreadUse after = TestSupport::threadUse("StretchWorker");
    ASSERT_EQ(after.threads, 1);
    EXPECT_EQ(direct.workerWakeUps(), wakeUpsBefore) << "the worker woke with nothing to do";
    EXPECT_LE(after.switches - before.switches, 1);

    direct.process(still + 44100.0, &left, &right);  // a jump: a new run starts
    EXPECT_TRUE(TestSupport::waitFor([&] { return direct.workerWakeUps() > wakeUpsBefore; }, 20000));
    if (c.played) {
      EXPECT_TRUE(servedInTime(direct));
    }
  }
}

}  // namespace ElastiqueReaderTestLocal
