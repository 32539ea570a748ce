#pragma once

#include <QElapsedTimer>

namespace Velk {

// The time since the engine last showed it was alive. Main thread only. Tests give their own.
class WatchdogClock {
public:
  virtual ~WatchdogClock() = default;
  virtual void restart() = 0;
  virtual qint64 elapsedMs() const = 0;
};

// The monotonic clock.
class SteadyWatchdogClock : public WatchdogClock {
public:
  SteadyWatchdogClock() { _timer.start(); }
  void restart() override { _timer.restart(); }
  qint64 elapsedMs() const override { return _timer.elapsed(); }

private:
  QElapsedTimer _timer;
};

}  // namespace Velk
