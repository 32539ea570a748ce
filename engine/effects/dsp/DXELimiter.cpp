/*
 * Follows the louder channel with a peak envelope, looks up its level in dB and glides one gain,
 * shared by both channels so that the stereo balance stays, towards what the threshold asks for.
 * Setters turn times into per-sample coefficients for process. The limiting flag passes from
 * process to reportLimiting, which turns changes into notifications.
 */
#include "engine/effects/dsp/DXELimiter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"

namespace {

// The level table: entry i is log10(i / 1024) for levels 0 to 10 (entry 0 is minus infinity).
constexpr int kStepsPerUnit = 1024;
constexpr double kHighestLevel = 10.0;
constexpr int kTableSize = 10 * kStepsPerUnit + 1;
// Keeps the envelope away from denormals and zero.
constexpr double kTiny = 1e-20;

const std::array<double, kTableSize>& levelTable() {
  // Built once, by the first limiter, and never changed: a thread-safe static.
  static const std::array<double, kTableSize> table = [] {
    std::array<double, kTableSize> values{};
    for (int i = 0; i < kTableSize; ++i)
      values[i] = std::log10(static_cast<double>(i) / kStepsPerUnit);
    return values;
  }();
  return table;
}

double coefficientFor(double samples) {
  return 1.0 - std::pow(10.0, -1.0 / samples);
}

}  // namespace

DXELimiter::DXELimiter(bool master, EngineListener* listener) : _master(master), _listener(listener) {
  // Builds the table here, so that process finds it ready instead of computing 10241 logarithms on
  // the audio thread.
  levelTable();
  _updateCoefficients();
}

DXELimiter::~DXELimiter() = default;

void DXELimiter::_updateCoefficients() {
  _releaseCoefficient = coefficientFor(_samplesPerMs * _releaseTime);
  _attackCoefficient = coefficientFor(_samplesPerMs * _attackTime);
  _holdSamples = static_cast<int>(_holdTime * _samplesPerMs + 0.5);
}

void DXELimiter::setSampleRate(double sampleRate) {
  _sampleRate = sampleRate;
  _samplesPerMs = sampleRate * 0.001;
  _updateCoefficients();
  _envelope = 0.0;
  _holdCounter = 0;
  _gain = 1.0;
}

void DXELimiter::setParameters(double attack, double release, double hold, double threshold) {
  // The extra 0.01 ms keeps the sample count above zero for a time of 0: at 44.1 samples per ms, N
  // is 0.441 and the coefficient about 0.995.
  _attackTime = attack + 0.01;
  _releaseTime = release + 0.01;
  _holdTime = hold;
  _threshold = threshold;
  _updateCoefficients();
}

void DXELimiter::process(const double* inL, const double* inR, double* outL, double* outR, int count) {
  const std::array<double, kTableSize>& table = levelTable();
  bool limiting = _limiting.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    double left = inL[i], right = inR[i];
    double level = std::max(std::fabs(left) + kTiny, std::fabs(right) + kTiny);
    // The sum is non-finite if either sample is, so one test covers both channels, and both are
    // muted.
    if (!std::isfinite(left + right)) {
      // A broken sample must not reach the output nor poison the envelope.
      left = right = 0.0;
      level = kHighestLevel;
    }
    if (level > _envelope) {
      _envelope = level;
      // With 441 hold samples and no higher peak, the release starts on the 442nd sample after
      // this one.
      _holdCounter = _holdSamples;
    } else if (--_holdCounter < 0) {
      _holdCounter = 0;
      _envelope = _envelope - (_envelope - level) * _releaseCoefficient + kTiny;
    }
    // The clamp makes 10240 the highest index, the table's last. An envelope of 0.5 reads entry
    // 512, about -6.02 dB; one below 1/1024 reads minus infinity, which exceeds no threshold.
    const double envelopeDb = 20.0 * table[static_cast<int>(kStepsPerUnit * std::min(_envelope, kHighestLevel))];
    double target, k;
    if (envelopeDb > _threshold) {
      // An envelope at 0 dB against a threshold of -6 dB gives 10^(-0.3), about 0.5.
      target = std::pow(10.0, (_threshold - envelopeDb) * 0.05);
      limiting = true;
      k = _attackCoefficient;
    } else {
      target = 1.0;
      limiting = false;
      k = _releaseCoefficient;
    }
    _gain += (target - _gain) * k;
    outL[i] = _gain * left;
    outR[i] = _gain * right;
  }
  // The flag is sticky: one check covers every step of the block.
  VELK_DENORMAL_CHECK();
  // Holds the last frame's state; an empty block stores back the value it loaded.
  _limiting.store(limiting, std::memory_order_relaxed);
}

void DXELimiter::reportLimiting() {
  const bool limiting = _limiting.load(std::memory_order_relaxed);
  if (limiting == _lastReported || !_listener)
    return;
  if (_master)
    _listener->masterLimiterChanged(limiting);
  else
    _listener->cueLimiterChanged(limiting);
  _lastReported = limiting;
}
