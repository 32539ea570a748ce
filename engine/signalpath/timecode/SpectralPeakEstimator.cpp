#include "engine/signalpath/timecode/SpectralPeakEstimator.h"

#include <algorithm>

namespace {

constexpr float kPowerScale = 1.0f / (256.0f * 256.0f);
constexpr int kWarmUpFrames = 5;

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
    if (_alignedInterpolation)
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
  if (k == 0)
    *speed = f;
  else if (k == kBins - 1)
    *speed = f - 1.0;
  else if (k > kBins / 2)
    *speed = f - (kBins - k);
  else
    *speed = k + f;

  if (_alignedInterpolation)
    _shiftHistory();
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
