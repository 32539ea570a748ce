#include "engine/audio/Crossfader.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/CrossfaderBeatCut.h"
#include "engine/audio/CrossfaderDuck.h"
#include "engine/audio/CrossfaderFastBass.h"
#include "engine/audio/CrossfaderHalo.h"
#include "engine/audio/CrossfaderHighLow.h"
#include "engine/audio/CrossfaderMid.h"
#include "engine/audio/CrossfaderMultiDuck.h"
#include "engine/audio/CrossfaderStandard.h"
#include "engine/audio/CrossfaderVocoder.h"
#include "engine/audio/ScopedNoDenormals.h"

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the audio thread reads the settings without a lock");

namespace {
// The format until the first setSampleRate: the one the host opens its device with.
constexpr double kDefaultRate = 44100.0;
constexpr int kDefaultBlockSize = 512;

// A level on 0 to 1; outside it the filter sweeps would leave their stable range. NaN becomes 0.
double level(double x) {
  return x > 0.0 ? std::min(x, 1.0) : 0.0;
}
}  // namespace

Crossfader::Crossfader() {
  auto standard = std::make_unique<CrossfaderStandard>();
  _standard = standard.get();
  _algorithms = {std::move(standard),
                 std::make_unique<CrossfaderHighLow>(),
                 std::make_unique<CrossfaderMid>(),
                 std::make_unique<CrossfaderVocoder>(2),
                 std::make_unique<CrossfaderVocoder>(1),
                 std::make_unique<CrossfaderBeatCut>(0),
                 std::make_unique<CrossfaderBeatCut>(1),
                 std::make_unique<CrossfaderBeatCut>(2),
                 std::make_unique<CrossfaderDuck>(),
                 std::make_unique<CrossfaderMultiDuck>(),
                 std::make_unique<CrossfaderHalo>(),
                 std::make_unique<CrossfaderFastBass>()};
  _currentRate = kDefaultRate;
  _currentBlockSize = kDefaultBlockSize;
  for (auto& algorithm : _algorithms)
    algorithm->setSampleRate(kDefaultRate, kDefaultBlockSize);
  _jumpToSettings();
}

Crossfader::~Crossfader() = default;

void Crossfader::setAlgorithm(unsigned index) {
  if (index >= kAlgorithms)
    return;
  _algorithm.store(index, std::memory_order_relaxed);
  _requests.fetch_or(kAlgorithm, std::memory_order_release);
}

void Crossfader::setInverted(bool inverted) {
  _inverted.store(inverted, std::memory_order_relaxed);
  _requests.fetch_or(kInverted, std::memory_order_release);
}

void Crossfader::setPositions(double a, double b) {
  _positionA.store(level(a), std::memory_order_relaxed);
  _positionB.store(level(b), std::memory_order_relaxed);
  _requests.fetch_or(kPositions, std::memory_order_release);
}

void Crossfader::setCurve(double curve) {
  _curve.store(curve, std::memory_order_relaxed);
  _requests.fetch_or(kCurve, std::memory_order_release);
}

void Crossfader::setSampleRate(double sampleRate, int blockSize) {
  if (sampleRate == 0.0 || blockSize == 0)
    return;
  _sampleRate.store(sampleRate, std::memory_order_relaxed);
  _blockSize.store(blockSize, std::memory_order_relaxed);
  _requests.fetch_or(kFormat, std::memory_order_release);
}

void Crossfader::_jumpToSettings() {
  CrossfaderAlgorithm& algorithm = *_algorithms[_current];
  algorithm.setInverted(_inverted.load(std::memory_order_relaxed));
  algorithm.setPositions(positionA(), positionB(), true);
}

void Crossfader::_applyRequests(unsigned requests) {
  bool jump = (requests & kInverted) != 0;
  if (requests & kFormat) {
    // Every algorithm resets its levels with the format; the current one must not keep them (a
    // silent master, or a deck faded out playing again) until the fader next moves.
    _currentRate = _sampleRate.load(std::memory_order_relaxed);
    _currentBlockSize = _blockSize.load(std::memory_order_relaxed);
    for (auto& algorithm : _algorithms)
      algorithm->setSampleRate(_currentRate, _currentBlockSize);
    jump = true;
  }
  if (requests & kAlgorithm) {
    const unsigned index = _algorithm.load(std::memory_order_relaxed);
    if (index != _current) {
      _current = index;
      jump = true;
    }
  }
  if (jump)
    _jumpToSettings();
  else if (requests & kPositions)
    _algorithms[_current]->setPositions(positionA(), positionB(), false);
  if (requests & kCurve)
    _standard->setCurve(_curve.load(std::memory_order_relaxed));
}

void Crossfader::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase,
                         double beatRate, bool tripletMode) {
  if (count <= 0)
    return;
  ScopedNoDenormals noDenormals;
  if (const unsigned requests = _requests.exchange(0, std::memory_order_acquire))
    _applyRequests(requests);
  if (beatPhase >= 0.0)
    _beatPhase = beatPhase;

  CrossfaderAlgorithm& algorithm = *_algorithms[_current];
  algorithm.process(inA, inB, out, count, _beatPhase, beatRate, tripletMode);

  // Whole beats do not change the position within a beat or cycle; dropping them keeps precision.
  _beatPhase += count * beatRate;
  _beatPhase -= std::floor(_beatPhase);

  // A sample that was not a number or infinite stays in filter and envelope states for good:
  // start the algorithm afresh rather than let it poison the output from now on.
  if (!std::isfinite(out.left[count - 1]) || !std::isfinite(out.right[count - 1])) {
    algorithm.setSampleRate(_currentRate, _currentBlockSize);
    _jumpToSettings();
  }
}
