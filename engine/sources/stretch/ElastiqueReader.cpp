#include "engine/sources/stretch/ElastiqueReader.h"

#include <algorithm>
#include <cmath>

#include "engine/sources/DirectAccessSource.h"

ElastiqueReader::ElastiqueReader(std::shared_ptr<DirectAccessSource> source, int mode, Device* device)
    : _source(source),
      _direct(source, mode - 1, device),
      _basic(source),
      _sampleRate(source ? source->sampleRate() : 44100.0) {}

void ElastiqueReader::setSampleRate(double rate) {
  _direct.setSampleRate(rate);
  _basic.setSampleRate(rate);
  const int32_t threshold = std::max(1, static_cast<int32_t>(rate * 0.004));
  _jumpThreshold.store(threshold, std::memory_order_relaxed);
  _fadeStep.store(1.0 / threshold, std::memory_order_relaxed);
  _sampleRate = rate;
}

void ElastiqueReader::setStretchFactor(double factor, int32_t shift) {
  _direct.setStretchFactor(factor, shift);
  _basic.setStretchFactor(factor, shift);
  _lastPosition += shift;
  _factor = factor;
}

void ElastiqueReader::setReverse(bool reverse) {
  _direct.setReverse(reverse);
  _basic.setReverse(reverse);
  _reverse = reverse;
}

void ElastiqueReader::alignPosition(int32_t frames) {
  _basic.alignPosition(frames);
  // The stretcher's frames ahead are placed on the output time line, so read at the moved position
  // they play the moved place. A move the jump threshold counts as a jump fades over through the
  // basic reader as any jump does.
  if (std::abs(frames) <= _jumpThreshold.load(std::memory_order_relaxed))
    _lastPosition += frames;
}

void ElastiqueReader::_startJump(double position) {
  _forceBasicCountdown = kForceBasicFrames;
  _jumpCountdown = _jumpThreshold.load(std::memory_order_relaxed);
  if (_mix == 0.0)
    _basic.resetPosition(static_cast<int32_t>(position));
}

void ElastiqueReader::process(double position, double* left, double* right) {
  const int32_t threshold = _jumpThreshold.load(std::memory_order_relaxed);
  const double fadeStep = _fadeStep.load(std::memory_order_relaxed);

  // After a jump the stretcher keeps playing on from where it was while the mix moves to the
  // basic reader at the new place.
  double p = position;
  if (_jumpCountdown > 0) {
    p = position + _positionOffset;
    --_jumpCountdown;
  } else if (std::fabs(position - _lastPosition) > threshold) {
    _positionOffset = _lastPosition - position;
    p = _lastPosition;
    _startJump(position);
    // The cover runs from here: the stretcher's new start must end its silence with it.
    _direct.coverJumpTo(position);
  } else if (_kitStatus == ElastiqueDirect::kSmallJump) {
    _positionOffset = 0.0;
    _startJump(position);
  }
  _lastPosition = position;

  double kitLeft = 0.0, kitRight = 0.0;
  if (_forceBasic && _mix == 1.0) {
    // The basic reader alone plays: the stretcher rests (it is the costly part) and starts afresh,
    // covered by the basic reader, once it is needed again.
    _kitStatus = ElastiqueDirect::kNoOutput;
    _elastiqueResetNeeded = true;
  } else if (_factor >= kMinFactor && _factor <= kMaxFactor) {
    if (_elastiqueResetNeeded) {
      _direct.reset();
      _elastiqueResetNeeded = false;
    }
    _kitStatus = _direct.process(p, &kitLeft, &kitRight);
  } else {
    _kitStatus = ElastiqueDirect::kNoOutput;
    _elastiqueResetNeeded = true;
  }
  if (_kitStatus == ElastiqueDirect::kNoOutput) {
    _mix = 1.0;
    _jumpCountdown = 0;
    _positionOffset = 0.0;
    if (_forceBasicCountdown < 1)
      _forceBasicCountdown = kForceBasicFrames;
  }

  if (_mix == 0.0) {
    *left = kitLeft;
    *right = kitRight;
    _basicResetNeeded = true;
  } else {
    // The basic reader starts where the deck is whenever it takes over, also all at once.
    if (_basicResetNeeded) {
      _basic.resetPosition(static_cast<int32_t>(position));
      _basicResetNeeded = false;
    }
    double basicLeft, basicRight;
    _basic.readInterpolated(position, &basicLeft, &basicRight);
    *left = (1.0 - _mix) * kitLeft + _mix * basicLeft;
    *right = (1.0 - _mix) * kitRight + _mix * basicRight;
  }

  if (_reverse || _forceBasic || _kitStatus == ElastiqueDirect::kNoOutput || _jumpCountdown > 0 ||
      _forceBasicCountdown > 0) {
    _mix = std::min(1.0, _mix + fadeStep);
    if (_forceBasicCountdown > 0)
      --_forceBasicCountdown;
  } else {
    _mix = std::max(0.0, _mix - fadeStep);
  }
}
