/*
 * Turns the energy of one band into onsets that are reported late: the third under test lies four
 * to seven blocks behind the newest one. Each call stores its energy first, then tests, and
 * advances the frame count and envelope last. Positions count from the first block passed in, so
 * blocks must come in order and without gaps.
 */
#include "common/analysis/BeatDetectorLine.h"

#include <algorithm>
#include <cmath>

#include "common/analysis/BandPassFilter.h"
#include "common/analysis/Filter.h"

BeatDetectorLine::BeatDetectorLine(double sampleRate, int32_t blockSize, double low, double high, int order,
                                   Thresholds thresholds)
    : _blockSize(blockSize),
      _thresholds(thresholds),
      _decay(std::pow(0.1, 0.01)),  // a fall to 10 % over 100 blocks
      _ring(3 * kHistory, 0.0) {
  if (low > 0.0 && high > 0.0)
    _bandPass = std::make_unique<BandPassFilter>(sampleRate, low, high, order);
  else if (high > 0.0)
    _filter = std::make_unique<Filter>(sampleRate, high, Filter::LowPass, order);
  else
    _filter = std::make_unique<Filter>(sampleRate, low, Filter::HighPass, order);
}

// Defined here because unique_ptr needs the complete filter classes to delete them.
BeatDetectorLine::~BeatDetectorLine() = default;

bool BeatDetectorLine::process(const float* left, const float* right, int32_t* position, double* strength) {
  const double energy =
      _bandPass ? _bandPass->process(left, right, _blockSize) : _filter->process(left, right, _blockSize);
  _ring[_ringPosition] = energy;
  _ringPosition = (_ringPosition + 1) % (3 * kHistory);
  const int32_t r = _ringPosition;
  double older = 0.0, middle = 0.0;
  for (int k = 0; k < kHistory; ++k) {
    older += _entry(r + k);
    middle += _entry(r + kHistory + k);
  }
  const bool onset = middle > _thresholds.peakFactor * _envelope && middle > _thresholds.riseFactor * older &&
                     middle > kHistory * _blockSize * _thresholds.floor;
  if (onset) {
    // Picks the first middle block above the mean of the eight older and middle blocks; sums of 4
    // and 12 give a mean of 2.
    int i = 0;
    while (i < kHistory && !((older + middle) / 2.0 < kHistory * _entry(r + kHistory + i)))
      ++i;
    *position = _framesSeen + (i - 2 * kHistory + 3) * _blockSize;
    *strength = _entry(r + kHistory + i);
  }
  _framesSeen += _blockSize;
  _envelope = std::max(middle, _decay * _envelope);
  return onset;
}
