#include "engine/signalpath/timecode/SpectralPeakEstimator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPowerScale = 1.0f / (256.0f * 256.0f);
constexpr int kWarmUpFrames = 5;
// Power, relative to the peak's, from which a neighbour bin shares the carrier: the carrier lies a
// third of a bin or more towards it.
constexpr float kNeighbourShare = 0.25f;

}  // namespace

SpectralPeakEstimator::SpectralPeakEstimator() = default;

void SpectralPeakEstimator::process(const float* left, const float* right, int* inCount, int* bins, int hop,
                                    double* speed, double* power, double* peakPower, bool transform, int* peakBin,
                                    int* spread) {
  _ring.push(left, right, _currentRe.data(), _currentIm.data(), inCount, bins, hop, transform);
  if (*bins < kBins)
    return;
  if (_warmUpCount < kWarmUpFrames) {
    ++_warmUpCount;
    *peakBin = 0;
    *speed = *power = *peakPower = 0.0;
    _shiftHistory();
    return;
  }
  double total = 0.0;
  int peak = 0;
  for (int k = 0; k < kBins; ++k) {
    _power[k] = _currentRe[k] * _currentRe[k] + _currentIm[k] * _currentIm[k];
    total += _power[k];
    if (_power[k] > _power[peak])
      peak = k;
  }
  *power = kPowerScale * total;
  *peakPower = kPowerScale * _power[peak];
  // Bins above the middle are negative frequencies: the record turns backwards.
  int signedPeak = peak > kBins / 2 ? peak - kBins : peak;
  int filtered = 0;
  _binMedian->process(&signedPeak, &filtered, spread, 1);
  int k = _alignedInterpolation ? filtered : signedPeak;
  if (k < 0)
    k += kBins;
  *peakBin = k;

  // The spectrum whose peak the median's output stands for: the median of three lags one frame, the
  // median of five two.
  const Spectrum* re = &_currentRe;
  const Spectrum* im = &_currentIm;
  if (_alignedInterpolation) {
    const bool three = _binMedian->length() == 3;
    re = three ? &_history1Re : &_history2Re;
    im = three ? &_history1Im : &_history2Im;
  }
  auto bin = [&](int index) { return BinInterpolator::Bin{(*re)[index & (kBins - 1)], (*im)[index & (kBins - 1)]}; };
  const double f = std::clamp(_interpolator.estimate(bin(k), bin(k - 1), bin(k + 1)), -0.5, 0.5);
  // Bins above the middle stand for negative speeds.
  const int signedBin = k > kBins / 2 ? k - kBins : k;
  *speed = signedBin + f;
  _refineByRotation(k, signedBin, hop, speed);
  _shiftHistory();
}

void SpectralPeakEstimator::_refineByRotation(int bin, int signedBin, int hop, double* speed) {
  // From one frame to the next, hop samples on, a tone of v bins turns every bin by v·hop/256 of a
  // turn. The data carriers near the peak pull one frame's turn one way and a later frame's back, so
  // the turn averaged over a few frames stays with the speed carrier, where the ratio of neighbouring
  // bins follows the data carriers half a bin beside the peak's neighbours (a frame of 256 samples at
  // the full rate spans half a timecode frame, and puts them there).
  // A carrier between two bins turns both, and noise decides which of them peaks: the stronger
  // neighbour joins in, so that the turn does not depend on that choice.
  const int below = (bin - 1) & (kBins - 1);
  const int above = (bin + 1) & (kBins - 1);
  const int neighbour = _power[above] > _power[below] ? above : below;
  double re = 0.0, im = 0.0;
  auto addTurn = [&](int b) {
    re += _currentRe[b] * _history1Re[b] + _currentIm[b] * _history1Im[b];
    im += _currentIm[b] * _history1Re[b] - _currentRe[b] * _history1Im[b];
  };
  addTurn(bin);
  if (_power[neighbour] >= kNeighbourShare * _power[bin])
    addTurn(neighbour);
  // The turn tells the frequency only up to whole multiples of 256/hop bins: the one nearest the
  // peak bin is taken.
  const double binsPerTurn = static_cast<double>(kBins) / hop;
  const double turn = std::atan2(im, re) / (2.0 * M_PI) - signedBin / binsPerTurn;
  _rotationBins[_rotationNext] = signedBin + binsPerTurn * (turn - std::round(turn));
  // Frames count by their power, so that silence counts for nothing, and by a triangle over their
  // age, so that the frames entering and leaving the window move the mean little.
  _rotationWeights[_rotationNext] = std::sqrt(re * re + im * im);
  _rotationNext = (_rotationNext + 1) % kRotationFrames;
  double sum = 0.0, weights = 0.0;
  for (int age = 0; age < kRotationFrames; ++age) {
    const int i = (_rotationNext + kRotationFrames - 1 - age) % kRotationFrames;
    const double w = std::min(age + 1, kRotationFrames - age) * _rotationWeights[i];
    sum += w * _rotationBins[i];
    weights += w;
  }
  if (weights == 0.0)
    return;
  const double rotated = sum / weights;
  // A record that changes speed fast leaves the averaged turn behind: once that is more than a bin
  // from the peak, the frame's own estimate stands.
  if (std::fabs(rotated - signedBin) <= 1.0)
    *speed = rotated;
}

void SpectralPeakEstimator::_shiftHistory() {
  _history2Re = _history1Re;
  _history2Im = _history1Im;
  _history1Re = _currentRe;
  _history1Im = _currentIm;
}

void SpectralPeakEstimator::reset() {
  for (Spectrum* s : {&_currentRe, &_currentIm, &_history1Re, &_history1Im, &_history2Re, &_history2Im})
    s->fill(0.0f);
  _ring.reset();
  if (_alignedInterpolation)
    _binMedian->reset();
  _rotationBins.fill(0.0);
  _rotationWeights.fill(0.0);
  _rotationNext = 0;
  _warmUpCount = 0;
}

void SpectralPeakEstimator::setSmoothing(int length) {
  if (length == 3)
    _binMedian = &_binMedianOfThree;
  else if (length == 5)
    _binMedian = &_binMedianOfFive;
  else
    return;
  _binMedian->reset();
}

int SpectralPeakEstimator::getHistory(float* re, float* im, bool older) const {
  const Spectrum& r = older ? _history2Re : _history1Re;
  const Spectrum& i = older ? _history2Im : _history1Im;
  std::copy(r.begin(), r.end(), re);
  std::copy(i.begin(), i.end(), im);
  return kBins;
}

int SpectralPeakEstimator::setHistory(const float* re, const float* im, bool older) {
  Spectrum& r = older ? _history2Re : _history1Re;
  Spectrum& i = older ? _history2Im : _history1Im;
  std::copy(re, re + kBins, r.begin());
  std::copy(im, im + kBins, i.begin());
  return kBins;
}

void SpectralPeakEstimator::getRotationWindow(double* bins, double* weights) const {
  for (int age = 0; age < kRotationFrames; ++age) {
    const int i = (_rotationNext + kRotationFrames - 1 - age) % kRotationFrames;
    bins[age] = _rotationBins[i];
    weights[age] = _rotationWeights[i];
  }
}

void SpectralPeakEstimator::setRotationWindow(const double* bins, const double* weights) {
  _rotationNext = 0;
  for (int age = kRotationFrames - 1; age >= 0; --age) {
    _rotationBins[_rotationNext] = bins[age];
    _rotationWeights[_rotationNext] = weights[age];
    _rotationNext = (_rotationNext + 1) % kRotationFrames;
  }
}
