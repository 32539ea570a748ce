#include "engine/signalpath/SkipProtectionTimer.h"

SkipProtectionTimer::SkipProtectionTimer(VelkTimer* timer, double delaySeconds, std::function<void()> onDue)
    : _timer(timer), _onDue(std::move(onDue)), _delay(delaySeconds) {
  if (_timer)
    _timer->addTimeReceiver(this);
}

SkipProtectionTimer::~SkipProtectionTimer() {
  // Before the callback's owner goes: the timer calls updateTime until this returns.
  if (_timer)
    _timer->removeTimeReceiver(this);
}

void SkipProtectionTimer::start() {
  if (!_timer)
    return;
  _due.store(_timer->time() + _delay.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // Only this thread counts the number up, so reading it back relaxed is exact.
  const uint64_t next = ((_arming.load(std::memory_order_relaxed) >> 1) + 1) << 1 | 1u;
  _arming.store(next, std::memory_order_release);
}

void SkipProtectionTimer::disarm() {
  if (_timer)
    _arming.fetch_and(~uint64_t{1}, std::memory_order_acq_rel);
}

void SkipProtectionTimer::updateTime(double time, double, VelkTimer*) {
  uint64_t seen = _arming.load(std::memory_order_acquire);
  if ((seen & 1u) == 0 || !(_due.load(std::memory_order_relaxed) < time))
    return;
  // A start since the read changed the number: that newer arm stays pending.
  if (_arming.compare_exchange_strong(seen, seen & ~uint64_t{1}, std::memory_order_acq_rel))
    _onDue();
}
