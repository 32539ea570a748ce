#pragma once
// Tap tempo: turns taps pressed in time with the music into a tempo in BPM. Each tap returns the
// running estimate; once the taps stop for longer than kSequenceEndSeconds (decided on the engine
// timer's tick) the listener hears the final estimate. The speed node of each deck and the master
// node own one.
//
// The estimate over the newest 2n of the stored taps (n = count / 2) is the sum of n terms, each
// 60 divided by a span of n tap intervals: the mean of n overlapping measurements. Estimates below
// kLowestTempo count as none (-1).
//
// Threads: engine thread only (taps come from state changes, the end of a sequence from the timer
// tick). tap, reset and updateTime are virtual so that a scripted double can stand in for it.

#include <array>

#include "common/state/RefCounted.h"
#include "engine/core/VelkTimer.h"

class TempoTap : public VelkTimer::TimeReceiver {
public:
  class TempoTapListener {
  public:
    virtual ~TempoTapListener() = default;
    /// A tempo estimate in BPM (-1 when the taps gave none); finished marks the final one.
    virtual void tempoTapped(double bpm, int reference, bool finished) = 0;
  };

  /// Taps kept per sequence; older ones are overwritten.
  static constexpr int kMaxTaps = 256;
  /// A pause longer than this ends the sequence.
  static constexpr double kSequenceEndSeconds = 1.8;
  /// A tap this close to the previous one is the same press again (12,000 BPM and more).
  static constexpr double kSameTapSeconds = 0.005;
  /// Estimates below this many BPM give no tempo.
  static constexpr double kLowestTempo = 10.0;

  /// timer stamps the taps and ends the sequences (without one every tap gives no tempo);
  /// listener hears the final estimates (not owned).
  TempoTap(VelkTimer* timer, TempoTapListener* listener);
  ~TempoTap() override;

  /// Records one tap; the estimate in BPM, or -1. started, when given, is set when this tap begins a
  /// new sequence. A tap within kSameTapSeconds of the previous one is ignored and gives -1.
  virtual double tap(bool* started);
  /// Ends the current sequence without telling the listener.
  virtual void reset();
  /// Ends the sequence once the taps have paused long enough, then tells the listener.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

private:
  double _estimate() const;
  void _stop();

  TempoTapListener* const _listener;
  ilx::RefPtr<VelkTimer> _timer;
  double _lastTapTime = 0.0;
  double _lastResult = 120.0;
  std::array<double, kMaxTaps> _tapTimes{};
  int _count = 0;       // taps of the current sequence, saturating at kMaxTaps
  int _writeIndex = 0;  // ring slot of the next tap
};
