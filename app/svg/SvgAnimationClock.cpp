/*
 * Derives document time from a replaceable source; the default source captures this, so a copied
 * clock would read another object's timer.
 */
#include "app/svg/SvgAnimationClock.h"

namespace Velk {

QSvgAnimationClock::QSvgAnimationClock() {
  _timer.start();
  _source = [this] { return _timer.elapsed(); };
}

void QSvgAnimationClock::start() {
  _startedAt = _source();
  _offset = 0;
  _started = true;
}

double QSvgAnimationClock::elapsed() const {
  return _started ? double(_source() - _startedAt) + _offset : 0;
}

}  // namespace Velk
