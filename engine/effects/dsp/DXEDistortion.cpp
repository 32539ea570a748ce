/*
 * Distorts one channel by saturation or by rate and level reduction, as setParameters selects.
 * That method turns the controls into targets and per-sample steps, and process hands the block to
 * one of two loops, each advancing only its own glides and filter or hold states. The bass
 * emphasis switch arrives separately through stateChanged and is read once per overdrive block.
 */
#include "engine/effects/dsp/DXEDistortion.h"

#include <algorithm>
#include <cmath>

#include "common/state/translators/TwoStateTranslator.h"

namespace {

constexpr const char* kBassEmphasisPath = "/Engine/Master/DistortionBassEmphasis";
constexpr double kDriveGlideSeconds = 0.01;
constexpr double kMixGlideSeconds = 0.01;
constexpr double kHoldGlideSeconds = 0.1;
// The longest hold, at crush 1, as a share of the rate: the crusher runs at 100 Hz.
constexpr double kLongestHoldShare = 0.01;
constexpr double kShapedSmoothingHz = 20000.0;
constexpr double kBassSmoothingHz = 500.0;
// Magnitudes below this are flushed to 0, away from the denormal range.
constexpr double kFlush = 1e-10;
// Gliding values this close to their targets take them.
constexpr double kGlideSnap = 1e-6;
// The saturation curve: slope 11.25 at 0, limits +-0.75.
constexpr double kCurveLimit = 0.75;
constexpr double kCurveSteepness = 15.0;

double flushed(double x) {
  return std::fabs(x) < kFlush ? 0.0 : x;
}

}  // namespace

DXEDistortion::DXEDistortion(double sampleRate, EngineListener* listener)
    : _sampleRate(sampleRate),
      _shapedSmoothing(sampleRate > 0.0 ? kShapedSmoothingHz / sampleRate : 0.0),
      _bassSmoothing(sampleRate > 0.0 ? kBassSmoothingHz / sampleRate : 0.0) {
  _states.observe(listener, kBassEmphasisPath);
}

void DXEDistortion::stateChanged(Property* property) {
  if (property->path() != kBassEmphasisPath)
    return;
  // A property without a two-state translator leaves the switch as it was.
  if (ilx::RefPtr<TwoStateTranslator> onOff = property->translatorAs<TwoStateTranslator>())
    _bassEmphasis.store(onOff->state(), std::memory_order_relaxed);
}

int DXEDistortion::crushedSampleRateOf(double sampleRate, double crush) {
  if (!(sampleRate > 0.0))
    return 0;
  // The divisor is the hold period that setParameters aims for: at 48 kHz, crush 0 gives 48000,
  // 0.5 gives 2190 and 1 gives 100.
  return static_cast<int>(sampleRate / std::pow(sampleRate * kLongestHoldShare, crush));
}

void DXEDistortion::setParameters(double drive, double crush, double depth, bool crusherMode) {
  if (!(_sampleRate > 0.0))
    return;
  // A call during a glide aims again from the value reached so far, with a fresh 10 ms to go.
  if (_driveGliding || _drive != drive) {
    _driveTarget = drive;
    _driveGliding = true;
    _driveStep = (_driveTarget - _drive) / (_sampleRate * kDriveGlideSeconds);
  }
  _crusherMode = crusherMode;
  // Squaring the exponent makes the levels fall quickly at first: depth 0.5 already leaves only
  // about 38.
  _levels = 4.0 * std::pow(8192.0, (1.0 - depth) * (1.0 - depth));
  _mixTarget = 1.0 - std::exp(-2.0 * crush);
  // The lower bound of one step avoids a division by zero at rates below 100 Hz.
  _mixStep = (_mixTarget - _mix) / std::max(std::trunc(_sampleRate * kMixGlideSeconds), 1.0);
  _targetHoldPeriod = std::pow(_sampleRate * kLongestHoldShare, crush);
  _holdStep = (_targetHoldPeriod - _holdPeriod) / std::max(std::trunc(_sampleRate * kHoldGlideSeconds), 1.0);
}

void DXEDistortion::process(const double* in, double* out, int count) {
  if (!(_sampleRate > 0.0)) {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  if (_crusherMode)
    _crush(in, out, count);
  else
    _overdrive(in, out, count);
}

void DXEDistortion::_overdrive(const double* in, double* out, int count) {
  const bool emphasis = _bassEmphasis.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (_driveGliding) {
      const double next = _drive + _driveStep;
      // The comparison follows the direction of the glide, so the drive lands on its target and
      // never passes it; a step of 0 ends at once.
      if (_driveStep >= 0.0 ? next >= _driveTarget : next <= _driveTarget) {
        _drive = _driveTarget;
        _driveGliding = false;
      } else {
        _drive = next;
      }
    }
    const double x = in[i];
    // The emphasis grows with the drive: at 0 the input is unchanged, at 1 it is averaged with the
    // previous trimmed sample.
    const double e = flushed(emphasis ? 0.5 * ((2.0 - _drive) * x + _drive * _preState) : x);
    _bassState = flushed(_bassState + (e - _bassState) * _bassSmoothing);
    // Removes half of the low-passed signal, so a steady input settles at half its level.
    const double c = e - 0.5 * _bassState;
    _preState = c;
    // Two branches keep the curve symmetric and both denominators at 1 or more: 0.1 gives 0.45 and
    // -0.1 gives -0.45.
    const double w = c >= 0.0 ? kCurveLimit - kCurveLimit / (kCurveSteepness * c + 1.0)
                              : kCurveLimit / (1.0 - kCurveSteepness * c) - kCurveLimit;
    _shapedState = flushed(_shapedState + (w - _shapedState) * _shapedSmoothing);
    out[i] = _drive * _shapedState + (1.0 - _drive) * c;
  }
}

void DXEDistortion::_crush(const double* in, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    const double x = in[i];
    if (std::fabs(_mix - _mixTarget) > kGlideSnap)
      _mix += _mixStep;
    else
      _mix = _mixTarget;
    if (std::fabs(_holdPeriod - _targetHoldPeriod) > kGlideSnap)
      _holdPeriod += _holdStep;
    else
      _holdPeriod = _targetHoldPeriod;
    if (_holdPeriod <= _holdPhase) {
      // Keeping the remainder lets fractional periods average out: at 2.5, holds come alternately
      // 3 and 2 samples apart.
      _holdPhase -= _holdPeriod;
      _olderHeld = _newerHeld;
      _newerHeld = (1.0 - _holdPhase) * _previousInput + _holdPhase * x;
      _inputAtLastHold = x;
    }
    const double y = (1.0 - _mix) * _inputAtLastHold + _mix * _olderHeld;
    _holdPhase += 1.0;
    _previousInput = x;
    // Truncation rounds towards 0, so with 4 levels 0.6 becomes 0.5, -0.6 becomes -0.5 and
    // magnitudes below 0.25 fall silent.
    out[i] = std::trunc(y * _levels) / _levels;
  }
}
