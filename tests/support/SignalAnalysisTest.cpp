// The signal measures against generated audio whose level, bands, gaps and beat are known.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/SignalAnalysis.h"

namespace TestSupport {
namespace {

// Gives round sample counts: half a second is 22050 samples, 10 ms are 441.
constexpr double kRate = 44100.0;

// Starts at phase zero. With amplitude 0 it serves as a silent buffer of a given length.
std::vector<float> sine(double amplitude, double hz, double seconds) {
  std::vector<float> x(std::size_t(seconds * kRate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
  return x;
}

// The result is as long as a: a shorter b leaves the rest of a unchanged, and a longer one is cut.
std::vector<float> sum(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    a[i] += b[i];
  return a;
}

// A 40 ms decaying 60 Hz kick at 0.5 on every beat from `first` seconds on, over a marker tone at
// −30 dB; `skip` names one beat that is left out (−1: none).
std::vector<float> beat(double bpm, double first, double seconds, double markerHz, int skip = -1) {
  std::vector<float> x = sine(std::pow(10.0, -30.0 / 20.0), markerHz, seconds);
  const double period = 60.0 / bpm;
  int index = 0;
  for (double at = first; at < seconds; at += period, ++index) {
    // The loop header still advances time and index, so the beats after the skipped one keep their
    // places.
    if (index == skip)
      continue;
    const long start = std::lround(at * kRate);
    // The second condition cuts off a kick that would run past the end of the buffer.
    for (long i = 0; i < long(0.040 * kRate) && start + i < long(x.size()); ++i) {
      const double t = double(i) / kRate;
      x[std::size_t(start + i)] += float(0.5 * std::exp(-t / 0.012) * std::sin(2.0 * M_PI * 60.0 * t));
    }
  }
  return x;
}

TEST(SignalAnalysis, RmsInDbOfKnownSignals) {
  struct Case {
    const char* name;
    std::vector<float> x;
    long from, to;
    double db;
  };
  // 441 Hz is exactly 100 samples a cycle, so the sines cover whole cycles and their RMS is
  // amplitude/√2, or −3.01 dB at full scale. In the range case, reading all 2000 samples instead
  // of the first 1000 would give −23 dB.
  const std::vector<Case> cases{
      {"full-scale constant", std::vector<float>(1000, 1.0f), 0, 1000, 0.0},
      {"full-scale sine", sine(1.0, 441.0, 1.0), 0, 44100, -3.0103},
      {"half-scale sine", sine(0.5, 441.0, 1.0), 0, 44100, -9.0309},
      {"the range only", sum(std::vector<float>(2000, 0.0f), std::vector<float>(1000, 0.1f)), 0, 1000, -20.0},
      {"range past the end is clamped", std::vector<float>(500, 0.1f), 0, 5000, -20.0},
      {"silence", std::vector<float>(1000, 0.0f), 0, 1000, kSilenceDb},
      {"empty range", std::vector<float>(1000, 1.0f), 600, 600, kSilenceDb},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(rmsDb(c.x, c.from, c.to), c.db, 0.01) << c.name;
}

TEST(SignalAnalysis, BandLevelReadsOneToneAmongOthers) {
  const std::vector<float> markers = sum(sine(0.0316228, 440.0, 1.0), sine(0.5, 2381.0, 1.0));
  const std::vector<float> withKicks = beat(120.0, 0.1, 1.0, 440.0);
  struct Case {
    const char* name;
    // A reference, so the signals must be named variables that outlive the table.
    const std::vector<float>& x;
    double hz;
    double low, high;
  };
  const std::vector<Case> cases{
      {"quiet marker beside a loud one", markers, 440.0, -30.3, -29.7},
      {"loud marker", markers, 2381.0, -6.3, -5.7},
      {"a band where nothing plays", markers, 1000.0, kSilenceDb, -70.0},
      {"marker under kicks", withKicks, 440.0, -31.0, -29.0},
  };
  for (const Case& c : cases) {
    // The first half second holds 220 whole cycles of 440 Hz and, of the kicks, only the one at
    // 0.1 s; the next comes at 0.6 s.
    const double level = bandLevelDb(c.x, 0, 22050, c.hz, kRate);
    EXPECT_GE(level, c.low) << c.name;
    EXPECT_LE(level, c.high) << c.name;
  }
}

TEST(SignalAnalysis, BandLevelsFollowAFadeInWholeWindows) {
  // 2.2 s of 440 Hz falling by 6 dB a second, with a steady 2381 Hz tone beside it.
  std::vector<float> x = sine(0.0, 0.0, 2.2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / kRate;
    x[i] = float(0.5 * std::pow(10.0, -6.0 * t / 20.0) * std::sin(2.0 * M_PI * 440.0 * t) +
                 0.1 * std::sin(2.0 * M_PI * 2381.0 * t));
  }
  const std::vector<double> falling = bandLevelsDb(x, 0, long(x.size()), 440.0, kRate);
  // 2.2 s hold four windows of 0.5 s; the last 0.2 s must not give a fifth. The level expected of
  // each is the fade's value at the window's middle: −7.52 dB at 0.25 s, −16.52 dB at 1.75 s.
  ASSERT_EQ(falling.size(), 4u);
  for (std::size_t i = 0; i < falling.size(); ++i)
    EXPECT_NEAR(falling[i], -6.02 - 6.0 * (0.25 + 0.5 * double(i)), 0.2) << "window " << i;
  for (double level : bandLevelsDb(x, 0, long(x.size()), 2381.0, kRate))
    EXPECT_NEAR(level, -20.0, 0.2);
}

TEST(SignalAnalysis, BandPowerLevelsFollowAFadeAndKeepTheLevelOverAJumpOfTheWaveform) {
  // 2.0 s of 2381 Hz, steady at -20 dB, that jumps half a cycle forward in the middle of its second
  // window (a cycle lost on the way to the recording), and 440 Hz falling by 6 dB a second.
  std::vector<float> x = sine(0.0, 0.0, 2.0);
  // Sample 33075 is the middle of the second window, 22050 to 44100, so its halves are equally
  // long and cancel. It is also where that window's sixth block of 2205 samples begins, so each
  // block sees a steady sine.
  const long jump = long(0.75 * kRate);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / kRate;
    // Half a period of 2381 Hz, which flips the sign of the tone.
    const double shift = long(i) >= jump ? 0.5 / 2381.0 : 0.0;
    x[i] = float(0.5 * std::pow(10.0, -6.0 * t / 20.0) * std::sin(2.0 * M_PI * 440.0 * t) +
                 0.1 * std::sin(2.0 * M_PI * 2381.0 * (t + shift)));
  }
  // One window over the jump cancels the sine's halves against each other.
  EXPECT_LT(bandLevelsDb(x, 0, long(x.size()), 2381.0, kRate)[1], -30.0);
  const std::vector<double> steady = bandPowerLevelsDb(x, 0, long(x.size()), 2381.0, kRate);
  ASSERT_EQ(steady.size(), 4u);
  for (std::size_t i = 0; i < steady.size(); ++i)
    EXPECT_NEAR(steady[i], -20.0, 0.5) << "window " << i;
  const std::vector<double> falling = bandPowerLevelsDb(x, 0, long(x.size()), 440.0, kRate);
  ASSERT_EQ(falling.size(), 4u);
  for (std::size_t i = 0; i < falling.size(); ++i)
    EXPECT_NEAR(falling[i], -6.02 - 6.0 * (0.25 + 0.5 * double(i)), 0.2) << "window " << i;
}

TEST(SignalAnalysis, LongestStretchBelowALevel) {
  std::vector<float> gap = beat(120.0, 0.0, 1.0, 440.0);
  // The silence replaces the start of the kick at 0.5 s, marker included.
  std::fill(gap.begin() + 22050, gap.begin() + 22050 + 882, 0.0f);  // 20 ms
  std::vector<float> tail = sine(0.0316228, 440.0, 1.0);
  std::fill(tail.begin() + 43659, tail.end(), 0.0f);  // the last 10 ms, at the range's end
  struct Case {
    const char* name;
    const std::vector<float>& x;
    double atMost, atLeast;
  };
  const std::vector<Case> cases{
      {"a 20 ms gap in a beat", gap, 20.1, 19.9},
      {"gap at the end of the range", tail, 10.1, 9.9},
  };
  for (const Case& c : cases) {
    // −60 dB is a magnitude of 0.001, well below the marker's peak of 0.0316. Samples next to a
    // gap may fall below it as the marker crosses zero, hence the 0.1 ms of tolerance, about four
    // samples.
    const double ms = longestStretchBelowMs(c.x, 0, long(c.x.size()), -60.0, kRate);
    EXPECT_LE(ms, c.atMost) << c.name;
    EXPECT_GE(ms, c.atLeast) << c.name;
  }
  // A quiet tone crosses zero, but only for microseconds.
  const std::vector<float> tone = sine(0.0316228, 440.0, 1.0);
  EXPECT_LT(longestStretchBelowMs(tone, 0, long(tone.size()), -60.0, kRate), 0.1);
  // One run fills the whole range, so it is closed only by the step past the last sample: 4410
  // samples are 100 ms.
  EXPECT_DOUBLE_EQ(longestStretchBelowMs(std::vector<float>(4410, 0.0f), 0, 4410, -60.0, kRate), 100.0);

  // An excused range leaves out the runs it touches, and only those.
  std::vector<float> two = gap;
  std::fill(two.begin() + 30870, two.begin() + 30870 + 441, 0.0f);  // 10 ms more, 200 ms later
  struct Excused {
    const char* name;
    std::vector<std::pair<long, long>> ranges;
    double ms;
  };
  // The first gap is [22050, 22932), so a range starting at 22931 shares just its last sample, yet
  // the whole gap is dropped and the 10 ms one remains. With both excused, only the marker's brief
  // zero crossings are left, hence 0 within 0.1 ms.
  const std::vector<Excused> excusedCases{
      {"nothing excused", {}, 20.0},
      {"the 20 ms gap touched at its end", {{22050 + 881, 22050 + 2000}}, 10.0},
      {"both gaps", {{22000, 22100}, {30000, 31000}}, 0.0},
      {"a range between them", {{25000, 26000}}, 20.0},
  };
  for (const Excused& c : excusedCases)
    EXPECT_NEAR(longestStretchBelowMs(two, 0, long(two.size()), -60.0, kRate, c.ranges), c.ms, 0.1) << c.name;
}

TEST(SignalAnalysis, LowPassKeepsTheKickAndDropsTheMarkerAndHighPassTheReverse) {
  const std::vector<float> x = sum(sine(0.5, 60.0, 1.0), sine(0.5, 2381.0, 1.0));
  const std::vector<float> low = lowPass(x, 150.0, kRate);
  // The first 100 ms are skipped because the filters start from zero state and need time to
  // settle.
  EXPECT_NEAR(bandLevelDb(low, 4410, 44100, 60.0, kRate), -6.02, 0.5);
  EXPECT_LT(bandLevelDb(low, 4410, 44100, 2381.0, kRate), -90.0);
  // Two octaves and more from the cut-off, 24 dB an octave.
  const std::vector<float> high = highPass(sum(sine(0.5, 200.0, 1.0), sine(0.5, 8000.0, 1.0)), 2000.0, kRate);
  EXPECT_NEAR(bandLevelDb(high, 4410, 44100, 8000.0, kRate), -6.02, 0.5);
  // 200 Hz is 3.3 octaves below the cutoff, which makes about 80 dB of loss; the bound leaves 2 dB
  // of room below the tone's own −6.02 dB.
  EXPECT_LT(bandLevelDb(high, 4410, 44100, 200.0, kRate), -6.02 - 78.0);
}

TEST(SignalAnalysis, BeatOfKicksGivesTempoAndPhase) {
  struct Case {
    const char* name;
    std::vector<float> x;
    double bpm, first;
  };
  // 12 s at 120 BPM give 24 kicks, and 23 with one skipped, so each fit stays above the 16 onsets
  // it needs to be valid.
  const std::vector<Case> cases{
      {"120 BPM from 0.1 s", beat(120.0, 0.1, 12.0, 440.0), 120.0, 0.1},
      {"126 BPM from 0.37 s, high marker", beat(126.0, 0.37, 12.0, 2500.0), 126.0, 0.37},
      {"a missed beat leaves the fit alone", beat(120.0, 0.25, 12.0, 440.0, 7), 120.0, 0.25},
      {"two decks' markers over the kicks", sum(beat(120.0, 0.05, 12.0, 440.0), sine(0.03, 2381.0, 12.0)), 120.0, 0.05},
  };
  for (const Case& c : cases) {
    const BeatFit fit = beatOf(c.x, kRate);
    EXPECT_TRUE(fit.valid) << c.name << ": " << fit.onsets << " onsets";
    EXPECT_NEAR(fit.bpm, c.bpm, 0.01) << c.name;
    // The onset lies a few ms after the kick starts (filter delay and the rise to the threshold).
    EXPECT_GE(fit.phase, c.first) << c.name;
    EXPECT_LE(fit.phase, c.first + 0.010) << c.name;
    EXPECT_LT(fit.worstMs, 1.0) << c.name;
  }
}

TEST(SignalAnalysis, ALostCycleShiftsTheBeatButABreakThereKeepsTheTempo) {
  // One cycle of 512 frames lost at 6 s: everything after it comes 11.6 ms late.
  std::vector<float> x = beat(120.0, 0.1, 12.0, 440.0);
  // The cut at 6.0 s lies between the kicks at 5.6 s and 6.1 s, so no kick is split, and 12 onsets
  // fall on either side.
  x.insert(x.begin() + long(6.0 * kRate), 512, 0.0f);
  x.resize(std::size_t(12.0 * kRate));
  struct Case {
    const char* name;
    std::vector<double> breaks;
    double worstBpmError, worstMs;
  };
  // Without a break, the 11.6 ms step adds about 0.73 ms to each fitted interval, which reads as
  // 119.83 BPM. With the break at 6.05 s, the onset near 6.11 s is within 0.1 s of it and is left
  // out; with the break at 6.0 s it is kept.
  const std::vector<Case> cases{
      {"without a break the step tilts the line", {}, 1.0, 20.0},
      {"a break where the cycle was lost", {6.0}, 0.01, 1.0},
      {"a break reported a few cycles after it", {6.05}, 0.01, 1.0},
  };
  for (const Case& c : cases) {
    const BeatFit fit = beatOf(x, kRate, c.breaks);
    EXPECT_TRUE(fit.valid) << c.name;
    EXPECT_LT(fit.worstMs, c.worstMs) << c.name;
    // Holds with a break as well, since the phase comes from the segment before it, which is not
    // late.
    EXPECT_NEAR(fit.phase, 0.1, 0.010) << c.name;
    if (c.breaks.empty())
      EXPECT_GT(std::fabs(fit.bpm - 120.0), 0.1) << c.name << ": " << fit.bpm;
    else
      EXPECT_NEAR(fit.bpm, 120.0, c.worstBpmError) << c.name;
  }
}

TEST(SignalAnalysis, FitNeedsSixteenOnsets) {
  struct Case {
    int count;
    bool valid;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{15, false}, Case{16, true}, Case{40, true}}) {
    std::vector<double> times;
    for (int k = 0; k < c.count; ++k)
      times.push_back(1.0 + 0.5 * k);
    const BeatFit fit = fitBeat(times);
    EXPECT_EQ(fit.valid, c.valid) << c.count << " onsets";
    EXPECT_EQ(fit.onsets, c.count);
    // Two onsets are enough for a tempo and phase, so both are filled in even where valid is
    // false; with fewer, the fit returns early and leaves them at 0.
    if (c.count >= 2) {
      EXPECT_NEAR(fit.bpm, 120.0, 1e-9) << c.count << " onsets";
      EXPECT_NEAR(fit.phase, 1.0, 1e-9) << c.count << " onsets";
    }
  }
}

TEST(SignalAnalysis, FitOfJitteredOnsetsAveragesTheJitterOut) {
  // ±4 ms alternating jitter around 126 BPM, unsorted: the line goes through the middle.
  std::vector<double> times;
  // Counts down so that the times arrive in falling order and fitBeat has to sort them.
  for (int k = 31; k >= 0; --k)
    times.push_back(2.0 + k * 60.0 / 126.0 + (k % 2 ? 0.004 : -0.004));
  const BeatFit fit = fitBeat(times);
  EXPECT_TRUE(fit.valid);
  EXPECT_NEAR(fit.bpm, 126.0, 0.05);
  EXPECT_NEAR(fit.phase, 2.0, 0.002);
  // The alternating jitter still tilts the line by about 0.02 ms a beat. Over 32 onsets that adds
  // up to some 0.35 ms at the ends, so the worst distance is near 4.3 ms, not exactly 4.
  EXPECT_NEAR(fit.worstMs, 4.0, 0.5);
}

}  // namespace
}  // namespace TestSupport
