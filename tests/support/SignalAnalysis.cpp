/*
 * Two paths lead from raw samples to figures a test can compare. The level measures cut the
 * range's end to the buffer, reduce the samples to one linear figure and pass it through toDb,
 * which keeps silence finite. The beat measures run lowPass, onsets and fitBeat in that order,
 * each on the result of the one before, and beatOf joins them. Nothing is remembered between
 * calls, and the filters work on copies, so the caller's samples stay as they were.
 */
#include "support/SignalAnalysis.h"

#include <algorithm>
#include <cmath>

namespace TestSupport {

namespace {

// Limits only the end; callers check the start themselves. A range that begins past the last
// sample then has from >= to and counts as empty.
long clampTo(const std::vector<float>& x, long to) {
  return std::min(to, long(x.size()));
}

// One 2nd-order low-pass section (bilinear transform of an analogue prototype of quality q).
/// One 2nd-order section of a Butterworth filter, low-pass or high-pass, in place.
void filterSection(std::vector<float>& x, double cutoffHz, double rate, double q, bool highPass) {
  const double w = 2.0 * M_PI * cutoffHz / rate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  // The sign turns the low-pass numerator (1 − cos w)/2 · (1, 2, 1) into the high-pass one, (1 +
  // cos w)/2 · (1, −2, 1). The first passes a constant at gain 1, the second removes it; the
  // denominator is the same for both.
  const double sign = highPass ? -1.0 : 1.0;
  const double b0 = (1.0 - sign * std::cos(w)) / 2.0 / a0, b1 = sign * (1.0 - sign * std::cos(w)) / a0, b2 = b0;
  const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (float& sample : x) {
    const double y = b0 * sample + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The order matters because the filter works in place: x1 moves on before it is replaced, and
    // the input is saved before the output overwrites it.
    x2 = x1;
    x1 = sample;
    y2 = y1;
    y1 = y;
    sample = float(y);
  }
}

}  // namespace

double rms(const std::vector<float>& x, long from, long to) {
  to = clampTo(x, to);
  // Catches an empty range before the division by its length, and a negative start before it is
  // cast to a huge index.
  if (from < 0 || from >= to)
    return 0.0;
  double sum = 0.0;
  for (long i = from; i < to; ++i)
    sum += double(x[std::size_t(i)]) * x[std::size_t(i)];
  return std::sqrt(sum / double(to - from));
}

double toDb(double level) {
  // Zero stays away from log10, and tiny levels are lifted to the floor: 1e-12 would be −240 dB
  // and reads −200.
  return level > 0.0 ? std::max(kSilenceDb, 20.0 * std::log10(level)) : kSilenceDb;
}

double rmsDb(const std::vector<float>& x, long from, long to) {
  return toDb(rms(x, from, to));
}

double bandLevelDb(const std::vector<float>& x, long from, long to, double hz, double rate) {
  to = clampTo(x, to);
  if (from < 0 || from >= to)
    return kSilenceDb;
  // A Hann window keeps strong neighbours (a kick, another marker) out of the band.
  const long length = to - from;
  const double w = 2.0 * M_PI * hz / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
  for (long i = 0; i < length; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(length));
    windowSum += window;
    // Goertzel recurrence: a resonator tuned to hz. Only its last two states are needed to get the
    // magnitude of that one frequency, so no full transform is computed.
    const double s = window * x[std::size_t(from + i)] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A sine of amplitude a sums to about a/2 times the window's sum, hence the factor 2 and the
  // division. Rounding can leave the power of an empty band just below zero, which sqrt must not
  // see.
  return toDb(2.0 * std::sqrt(std::max(0.0, power)) / windowSum);
}

std::vector<double> bandLevelsDb(const std::vector<float>& x, long from, long to, double hz, double rate,
                                 double windowSeconds) {
  to = clampTo(x, to);
  // At least one sample, or the loop below would never advance.
  const long window = std::max(1L, long(std::lround(windowSeconds * rate)));
  std::vector<double> levels;
  for (long start = std::max(0L, from); start + window <= to; start += window)
    levels.push_back(bandLevelDb(x, start, start + window, hz, rate));
  return levels;
}

std::vector<double> bandPowerLevelsDb(const std::vector<float>& x, long from, long to, double hz, double rate,
                                      double windowSeconds, double blockSeconds) {
  to = clampTo(x, to);
  const long window = std::max(1L, long(std::lround(windowSeconds * rate)));
  // A block no longer than the window means that at least one block fits, so the division by
  // blocks is never by zero. With the defaults at 44100 Hz a window of 22050 samples holds ten
  // blocks of 2205.
  const long block = std::clamp(long(std::lround(blockSeconds * rate)), 1L, window);
  std::vector<double> levels;
  for (long start = std::max(0L, from); start + window <= to; start += window) {
    double power = 0.0;
    long blocks = 0;
    for (long at = start; at + block <= start + window; at += block, ++blocks)
      power += std::pow(10.0, bandLevelDb(x, at, at + block, hz, rate) / 10.0);
    levels.push_back(10.0 * std::log10(power / double(blocks)));
  }
  return levels;
}

double longestStretchBelowMs(const std::vector<float>& x, long from, long to, double levelDb, double rate,
                             const std::vector<std::pair<long, long>>& excused) {
  to = clampTo(x, to);
  const double level = std::pow(10.0, levelDb / 20.0);
  const auto isExcused = [&](long start, long end) {
    return std::any_of(excused.begin(), excused.end(),
                       [&](const std::pair<long, long>& range) { return start < range.second && range.first < end; });
  };
  long longest = 0, start = -1;
  // Runs one step past the last sample, where below is false without reading x, so that a run
  // reaching the end of the range is closed and counted too.
  for (long i = std::max(0L, from); i <= to; ++i) {
    const bool below = i < to && std::fabs(x[std::size_t(i)]) < level;
    if (below && start < 0)
      start = i;
    if (!below && start >= 0) {
      // Touching an excused range by one sample drops the whole run, not just the shared part.
      if (!isExcused(start, i))
        longest = std::max(longest, i - start);
      start = -1;
    }
  }
  return 1000.0 * double(longest) / rate;
}

std::vector<float> lowPass(const std::vector<float>& x, double cutoffHz, double rate) {
  std::vector<float> y = x;
  // Each section's gain at the cutoff equals its quality, and 0.541 · 1.307 = 0.707, the −3 dB of
  // a Butterworth response. Two equal sections of either quality would miss that.
  filterSection(y, cutoffHz, rate, 0.54119610, false);
  filterSection(y, cutoffHz, rate, 1.30656296, false);
  return y;
}

std::vector<float> highPass(const std::vector<float>& x, double cutoffHz, double rate) {
  std::vector<float> y = x;
  filterSection(y, cutoffHz, rate, 0.54119610, true);
  filterSection(y, cutoffHz, rate, 1.30656296, true);
  return y;
}

std::vector<double> onsets(const std::vector<float>& x, double rate, double fraction, double minGapSeconds) {
  std::vector<double> envelope(x.size());
  const double release = std::exp(-1.0 / (0.010 * rate));
  double followed = 0.0, peak = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Jumps up at once and decays slowly, so the envelope does not drop to zero between the half
    // cycles of a kick and cross the threshold again.
    followed = std::max(double(std::fabs(x[i])), followed * release);
    envelope[i] = followed;
    peak = std::max(peak, followed);
  }
  std::vector<double> times;
  const double threshold = fraction * peak;
  if (peak <= 0.0)
    return times;
  // Lets an onset right at the start pass the gap check.
  double last = -minGapSeconds;
  for (std::size_t i = 1; i < envelope.size(); ++i)
    if (envelope[i - 1] < threshold && envelope[i] >= threshold) {
      // Where the rise crosses the threshold between the two samples.
      const double between = (threshold - envelope[i - 1]) / (envelope[i] - envelope[i - 1]);
      // With a threshold of 0.5, a rise from 0.2 to 0.6 gives between = 0.75, three quarters of a
      // sample after i − 1.
      const double time = (double(i) - 1.0 + between) / rate;
      if (time - last >= minGapSeconds) {
        times.push_back(time);
        last = time;
      }
    }
  return times;
}

BeatFit fitBeat(const std::vector<double>& onsetTimes, const std::vector<double>& breaks) {
  BeatFit fit;
  std::vector<double> b = breaks;
  std::sort(b.begin(), b.end());
  std::vector<double> t;
  for (double time : onsetTimes)
    if (std::none_of(b.begin(), b.end(), [&](double at) { return std::fabs(time - at) <= 0.1; }))
      t.push_back(time);
  std::sort(t.begin(), t.end());
  fit.onsets = int(t.size());
  if (t.size() < 2)
    return fit;
  std::vector<double> intervals;
  for (std::size_t i = 1; i < t.size(); ++i)
    intervals.push_back(t[i] - t[i - 1]);
  std::nth_element(intervals.begin(), intervals.begin() + long(intervals.size() / 2), intervals.end());
  // The median ignores a few missed beats, each of which only makes one interval twice as long.
  const double median = intervals[intervals.size() / 2];
  if (median <= 0.0)
    return fit;
  // Beat numbers, and the segment between breaks that each onset lies in.
  std::vector<double> k(t.size());
  std::vector<std::size_t> segment(t.size());
  const std::size_t segments = b.size() + 1;
  std::vector<double> sumK(segments, 0.0), sumT(segments, 0.0), count(segments, 0.0);
  for (std::size_t i = 0; i < t.size(); ++i) {
    k[i] = std::round((t[i] - t.front()) / median);
    // Counts the breaks at or before the onset, which needs b sorted.
    segment[i] = std::size_t(std::upper_bound(b.begin(), b.end(), t[i]) - b.begin());
    sumK[segment[i]] += k[i];
    sumT[segment[i]] += t[i];
    count[segment[i]] += 1.0;
  }
  std::vector<double> meanK(segments, 0.0), meanT(segments, 0.0);
  for (std::size_t s = 0; s < segments; ++s)
    if (count[s] > 0.0) {
      meanK[s] = sumK[s] / count[s];
      meanT[s] = sumT[s] / count[s];
    }
  double sKK = 0.0, sKT = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::size_t s = segment[i];
    // Deviations from each segment's own mean cancel its offset, so all segments together give one
    // slope.
    sKK += (k[i] - meanK[s]) * (k[i] - meanK[s]);
    sKT += (k[i] - meanK[s]) * (t[i] - meanT[s]);
  }
  // No segment holds two different beat numbers, so there is no slope to find.
  if (sKK <= 0.0)
    return fit;
  const double interval = sKT / sKK;
  // The first onset has k = 0, so the phase is read from the line of its segment.
  fit.phase = meanT[segment.front()] - interval * meanK[segment.front()];
  fit.bpm = 60.0 / interval;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::size_t s = segment[i];
    fit.worstMs = std::max(fit.worstMs, 1000.0 * std::fabs(t[i] - (meanT[s] + interval * (k[i] - meanK[s]))));
  }
  fit.valid = t.size() >= 16;
  return fit;
}

BeatFit beatOf(const std::vector<float>& x, double rate, const std::vector<double>& breaks) {
  return fitBeat(onsets(lowPass(x, 150.0, rate), rate), breaks);
}

}  // namespace TestSupport
