#include "engine/controls/TempoTap.h"

#include <algorithm>

TempoTap::TempoTap(VelkTimer* timer, TempoTapListener* listener) : _listener(listener), _timer(timer) {
  // Idle until the first tap.
  if (_timer)
    _timer->removeTimeReceiver(this);
}

TempoTap::~TempoTap() {
  if (_timer)
    _timer->removeTimeReceiver(this);
}

double TempoTap::tap(bool* started) {
  if (!_timer)
    return -1.0;
  const double now = _timer->time();
  // A second tap at the same engine time would divide by a zero interval, and one a hair later would
  // give an absurd tempo: both are the same press seen twice.
  if (_count > 0 && now - _lastTapTime < kSameTapSeconds)
    return -1.0;
  if (_count < 1) {
    _timer->addTimeReceiver(this);
    if (started)
      *started = true;
  }
  _lastTapTime = now;
  _tapTimes[_writeIndex] = now;
  _count = std::min(_count + 1, kMaxTaps);
  _lastResult = _estimate();
  _writeIndex = (_writeIndex + 1) % kMaxTaps;
  return _lastResult;
}

double TempoTap::_estimate() const {
  const int n = _count / 2;
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double newer = _tapTimes[(_writeIndex - k + kMaxTaps) % kMaxTaps];
    const double older = _tapTimes[(_writeIndex - k - n + 2 * kMaxTaps) % kMaxTaps];
    sum += 60.0 / (newer - older);
  }
  return sum >= kLowestTempo ? sum : -1.0;
}

void TempoTap::reset() {
  _stop();
}

void TempoTap::_stop() {
  _count = 0;
  _writeIndex = 0;
  if (_timer)
    _timer->removeTimeReceiver(this);
}

void TempoTap::updateTime(double time, double, VelkTimer*) {
  if (_count > 1 && time - _lastTapTime > kSequenceEndSeconds) {
    _stop();
    if (_listener)
      _listener->tempoTapped(_lastResult, 0, true);
  }
}
