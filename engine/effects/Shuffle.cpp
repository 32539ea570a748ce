/*
 * Repeats slices of recent audio by moving a read head within a four-second ring per channel.
 * Tempo and beat phase set a running phase counted in eighths of a bar, and the knob sets the
 * chance and reach of a repeat. For each sample, process advances the phase, draws at a boundary
 * and crossfades from the old head to the new. The effect class forwards to the current unit and
 * owns the seed for the next.
 */
#include "engine/effects/Shuffle.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/effects/PassThrough.h"

namespace {

constexpr double kShuffleRingSeconds = 4.0;
constexpr double kShuffleInitialBpm = 120.0;
constexpr uint32_t kDefaultSeed = 0x9E3779B9u;
constexpr double kMaxDraw = 32767.0;
// The beat phase is read this share of a bar ahead (single-precision 0.01).
constexpr double kLookAhead = static_cast<double>(0.01f);
// A new boundary waits until the crossfade has passed this (single-precision 0.99).
constexpr double kShuffleCrossfadeDone = static_cast<double>(0.99f);
constexpr double kShuffleGlide = 0.01;

int shuffleRingFrames(double sampleRate) {
  return sampleRate > 0.0 ? static_cast<int>(kShuffleRingSeconds * sampleRate) : 0;
}

}  // namespace

ShuffleImp::ShuffleImp(double sampleRate, EngineListener*, uint32_t seed)
    : _phaseStep(sampleRate > 0.0 ? kShuffleInitialBpm / (60.0 * sampleRate) : 0.0),
      _stepPerBpm(sampleRate > 0.0 ? 1.0 / (60.0 * sampleRate) : 0.0),
      _left(shuffleRingFrames(sampleRate)),
      _right(shuffleRingFrames(sampleRate)),
      _length(shuffleRingFrames(sampleRate)),
      _random(seed != 0 ? seed : kDefaultSeed) {}

// Takes the top 15 bits of the stepped state. A state of 0 would stay 0 for good, which is why the
// constructor and setSeed replace it.
uint32_t ShuffleImp::draw(uint32_t& state) {
  uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x >> 17;
}

void ShuffleImp::setTempo(double bpm) {
  if (bpm > 0.0)
    _phaseStep = bpm * _stepPerBpm * 2.0;
}

void ShuffleImp::setBeatPhase(double barPhase) {
  // An unchanged phase counts as a stopped deck: process then fades to the input, and the running
  // phase and slice stay as they are.
  if (barPhase == _lastBeatPhase) {
    _stale = true;
    return;
  }
  _lastBeatPhase = barPhase;
  _stale = false;
  // The look-ahead can reach into the next bar, and the mask wraps it: 0.995 gives 8.04, so slice
  // 0 at phase 0.04.
  const double eighths = (barPhase + kLookAhead) * 8.0;
  _phase = std::fmod(eighths, 1.0);
  _slice = static_cast<int>(eighths) & 7;
}

void ShuffleImp::update(double knob, bool sixteenths) {
  // At knob 0.5, b is 0.25: about one draw in four falls below the threshold, and mask 3 allows up
  // to three slices back.
  const double b = knob * knob;
  _reachMask = b <= 0.2 ? 1 : b <= 0.4 ? 3 : 7;
  _probability = b * kMaxDraw;
  _sixteenths = sixteenths;
}

void ShuffleImp::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
                         double mix, bool) {
  if (_length <= 0 || _phaseStep <= 0.0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  const double target = _stale ? 0.0 : mix;
  for (int i = 0; i < count; ++i) {
    _crossfade += (1.0 - _crossfade) * kShuffleGlide;
    _wet += (target - _wet) * kShuffleGlide;
    const double before = _phase;
    _phase += _phaseStep;
    const bool sixteenth = _sixteenths && before < 0.5 && _phase >= 0.5;
    // A slice boundary met during a crossfade stays pending while the phase is at 1 or above; the
    // half-slice test is true for one sample only, so that boundary is dropped.
    if (_crossfade > kShuffleCrossfadeDone && (_phase >= 1.0 || sixteenth)) {
      if (_phase >= 1.0) {
        _slice = (_slice + 1) & 7;
        _phase -= 1.0;
      }
      _crossfade = 0.0;
      _previousRead = _read;
      const double slice = std::trunc(1.0 / _phaseStep);
      const uint32_t r = draw(_random);
      double back = 0.0;
      // The draw's low bits pick the distance, so a hit can still yield 0 and play live. At 120
      // BPM and 48 kHz, three slices back is about 36000 frames.
      if ((_slice & 3) != 0 && r < _probability)
        back = static_cast<double>(r & static_cast<uint32_t>(_reachMask)) * slice;
      // A distance the ring cannot hold plays live, as seven slices would at 50 BPM (4.2 seconds).
      if (back >= _length)
        back = 0.0;
      _read = _write - static_cast<int>(back);
      if (_read < 0)
        _read += _length;
    }
    // Stored before the reads, so that a head at distance 0 gets this very sample and not one from
    // four seconds ago.
    _left[_write] = static_cast<float>(inLeft[i]);
    _right[_write] = static_cast<float>(inRight[i]);
    if (++_write >= _length)
      _write = 0;
    const double left = _left[_previousRead] + (_left[_read] - _left[_previousRead]) * _crossfade;
    const double right = _right[_previousRead] + (_right[_read] - _right[_previousRead]) * _crossfade;
    if (++_read >= _length)
      _read = 0;
    if (++_previousRead >= _length)
      _previousRead = 0;
    outLeft[i] = inLeft[i] + (left - inLeft[i]) * _wet;
    outRight[i] = inRight[i] + (right - inRight[i]) * _wet;
  }
}

Shuffle::Shuffle(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : PublishedUnitsEffect<ShuffleImp>(deckIndex, placeIndex, sampleRate, listener), _seed(kDefaultSeed) {
  publishUnits();
  setButtonLabel(QStringLiteral("8th/16th"));
  updateParameterNames();
  updateValueText();
}

void Shuffle::setSeed(uint32_t seed) {
  _seed = seed != 0 ? seed : kDefaultSeed;
}

std::shared_ptr<ShuffleImp> Shuffle::makeUnits() {
  auto unit = std::make_shared<ShuffleImp>(sampleRate(), listener(), _seed);
  // Called for its state step alone: the next unit starts one step further on.
  ShuffleImp::draw(_seed);
  return unit;
}

void Shuffle::setTempo(double bpm) {
  units().setTempo(bpm);
}

void Shuffle::setBeatPhase(double barPhase) {
  units().setBeatPhase(barPhase);
}

void Shuffle::applyParameters() {
  units().update(knobValue(), buttonState());
}

void Shuffle::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  units().process(inLeft, inRight, outLeft, outRight, count, mixTarget(), isSendInBlock());
  VELK_DENORMAL_CHECK();
}

void Shuffle::updateParameterNames() {
  setKnobLabel(QStringLiteral("Probability"));
}

void Shuffle::updateValueText() {
  const double b = knobValue() * knobValue();
  setKnobValueText(QStringLiteral("Probability: %1 %").arg(static_cast<int>(b * 100.0)));
}
