/*
 * Turns blocks of stereo carrier into one speed and one quality per completed frame. Samples are
 * decimated and filtered in place, then fed to the spectral estimator in pieces; each finished
 * frame's power passes a running median and a soft threshold before it gates the speed. Filters,
 * estimator and median carry state from block to block, so blocks must arrive in order, with a
 * reset at any break.
 */
#include "engine/signalpath/timecode/TimecodeTracker.h"

#include <cmath>

namespace {

constexpr double kInversePi = 0.318309886183791;
constexpr int kFrameLength = 256;

}  // namespace

TimecodeTracker::TimecodeTracker(double nominalRate, int hop, int maxStages, bool warmUp, double speedScale)
    : _decimator(maxStages),
      _hop(hop),
      _stages(maxStages),
      _speedScale(speedScale),
      _nominalRate(nominalRate),
      _maxStages(maxStages) {
  reset();
  // Must follow reset(), which restarts the warm-up.
  if (!warmUp)
    _estimator.setWarmUpCount(7);
}

void TimecodeTracker::process(float* left, float* right, int frames, double* speeds, double* levels, int* spreads,
                              int* count, double sampleRate) {
  // The speed scale holds at the nominal rate. At 48000 Hz against 44100 the same carrier falls on
  // a lower bin, so the speed is raised by 1.088.
  const double rateRatio = sampleRate / _nominalRate;
  int n = 0;
  _decimator.process(left, right, left, right, frames, &n);
  _filterLeft.process(left, left, n);
  _filterRight.process(right, right, n);
  *count = 0;
  for (int i = 0; i < n;) {
    int room = n - i;
    int bins = kFrameLength;
    double peakPower = 0.0;
    _estimator.process(left + i, right + i, &room, &bins, _hop, speeds + *count, levels + *count, &peakPower, true,
                       &_rawPeakBin, spreads + *count);
    i += room;
    // No frame finished yet: *count stays, so the next pass reuses the same output slot.
    if (bins < kFrameLength)
      continue;
    double p = levels[*count];
    _levelMedian->process(&p, &p, nullptr, 1);
    if (p < 1e-16)
      p = 1e-16;
    double d = 10.0 * std::log10(p) - _thresholdDb;
    // Makes the curve ten times steeper above the threshold. With slope 2, 1 dB below gives a
    // quality of about 0.15, 1 dB above about 0.98.
    if (d > 0.0)
      d *= 10.0;
    double q = _arctangent.evaluate(d * _qualitySlope) * kInversePi + 0.5;
    if (q > 1.0)
      q = 1.0;
    levels[*count] = q;
    // Stops noise from reading as motion; with slope 2 the speed drops to zero about 32 dB below
    // the threshold.
    const double s = q < 0.005 ? 0.0 : speeds[*count];
    speeds[*count] = s * rateRatio * _speedScale;
    ++*count;
  }
}

void TimecodeTracker::setLowBandGain(double gain) {
  _filterLeft.setLowGain(static_cast<float>(gain));
  _filterRight.setLowGain(static_cast<float>(gain));
}

void TimecodeTracker::setCornerFrequency(double hertz) {
  // Uses the current stage count, so call this again after configure() changes it. The right
  // filter copies the coefficient to keep both channels matched.
  _filterLeft.setCorner(hertz, _nominalRate / (1 << _stages));
  _filterRight.setCoefficient(_filterLeft.getCoefficient());
}

void TimecodeTracker::reset() {
  _rawPeakBin = 0;
  _estimator.reset();
  _levelMedian->reset();
  _decimator.reset();
  _filterLeft.setState(0.0f);
  _filterRight.setState(0.0f);
}

void TimecodeTracker::loadDecimatorState(const double* left, const double* right) {
  constexpr int kOrder = HalfbandDecimator::kOrder;
  int at = 0;
  for (int stage = 0; stage < _stages; ++stage) {
    _decimator.setStateA(stage, left + at, right + at);
    at += kOrder;
    _decimator.setStateB(stage, left + at, right + at);
    at += kOrder;
    _decimator.setHeld(stage, left[at], right[at]);
    ++at;
  }
  // Read from the left array only, though saving writes it to both. The active stage count must be
  // the same as when the state was saved, or every offset shifts.
  _decimator.setPhaseCounter(static_cast<int>(left[at]));
}

void TimecodeTracker::saveDecimatorState(double* left, double* right) const {
  constexpr int kOrder = HalfbandDecimator::kOrder;
  int at = 0;
  for (int stage = 0; stage < _stages; ++stage) {
    _decimator.getStateA(stage, left + at, right + at);
    at += kOrder;
    _decimator.getStateB(stage, left + at, right + at);
    at += kOrder;
    left[at] = _decimator.getHeldLeft(stage);
    right[at] = _decimator.getHeldRight(stage);
    ++at;
  }
  left[at] = right[at] = _decimator.getPhaseCounter();
}

int TimecodeTracker::decimatorStateSize() const {
  return (2 * HalfbandDecimator::kOrder + 1) * _stages + 1;
}

void TimecodeTracker::configure(int stages, int hop, int smoothing, bool aligned) {
  if (stages < 0 || stages > _maxStages)
    return;
  _stages = stages;
  _decimator.setStages(stages);
  _hop = hop;
  _estimator.setSmoothing(smoothing);
  _estimator.setAligned(aligned);
  if (smoothing == 3)
    _levelMedian = &_levelMedianOfThree;
  else if (smoothing == 5)
    _levelMedian = &_levelMedianOfFive;
  else
    return;
  // The chosen median may still hold levels from an earlier use.
  _levelMedian->reset();
}
