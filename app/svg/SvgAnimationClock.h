#pragma once
// The animation clock of an SVG document: milliseconds since its start on a monotonic time
// source, plus the offset that seeking to a frame moves. Tests replace the time source.

#include <QElapsedTimer>
#include <functional>

namespace Velk {

class QSvgAnimationClock {
public:
  /// Milliseconds on any monotonic scale; only differences count.
  using TimeSource = std::function<qint64()>;

  QSvgAnimationClock();
  QSvgAnimationClock(const QSvgAnimationClock&) = delete;
  QSvgAnimationClock& operator=(const QSvgAnimationClock&) = delete;

  void setTimeSource(TimeSource source) { _source = std::move(source); }
  bool isStarted() const { return _started; }
  /// Starts (or restarts) the clock at 0.
  void start();
  /// Milliseconds since the start, moved by the offset; 0 before the start. Fractional, since
  /// seeking to a frame may land between two milliseconds.
  double elapsed() const;
  /// Moves the clock's reading by the milliseconds.
  void addMSecs(double ms) { _offset += ms; }

private:
  TimeSource _source;
  QElapsedTimer _timer;  // the default time source
  bool _started = false;
  qint64 _startedAt = 0;
  double _offset = 0;
};

}  // namespace Velk
