#pragma once
// The motion model of one deck: output frame by output frame it decides where on the track the deck
// reads (normal play, jog bend, scratch, stopped, the paused CDJ deck's segment repeat, freeze, the
// reverse speed override, the external branch of platter, motor ramp and timecode, loops).
//
// Threads: every operation except stateChanged runs on the audio thread. The scratch deck that owns
// the engine hands the engine thread's requests over through its own queue, drained at the start of a
// block, so the fields below are plain and each frame sees whole values. The tuning values are
// written by the state map's thread (stateChanged) and read by the audio thread, as relaxed atomics.

#include <atomic>
#include <cstdint>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class Device;
class EngineListener;

class DeckEngine : public Property::Observer {
public:
  DeckEngine(int32_t deck, EngineListener* listener, Device* device);
  ~DeckEngine() override;
  DeckEngine(const DeckEngine&) = delete;
  DeckEngine& operator=(const DeckEngine&) = delete;

  void stateChanged(Property* property) override;

  void setSpeed(double speed) { _speed = speed; }
  void setSourceSampleRate(double rate);
  void setOutputSampleRate(double rate);
  void setMinPosition(double position) { _minPosition = position; }
  void setMaxPosition(double position) { _maxPosition = position; }
  void setLoopPoints(int32_t in, int32_t out);
  void setLoopActive(bool active) { _loopActive = active; }
  bool isLoopActive() const { return _loopActive; }
  void setTempoFactor(double factor) { _tempoFactor = factor; }
  void setTrackBpm(double bpm) { _trackBpm = bpm; }
  void setQuantizeTo16th(bool on) { _quantizeTo16th = on; }
  void setKeylock(bool on);
  void setJogMode(bool on);
  void setCdjMode(bool on);
  void setPlatterSpeed(bool active, double speed);
  void setPlatterRunning(bool running) { _platterRunning = running; }

  void play();
  void stop();

  void touch(bool withPlatter);
  void touchBriefly();
  void wheelMove(double delta);
  void release();
  void setMotorRamp(bool active, double rampUp, double rampDown);
  void setMasterTiming(double barPhase, double bpm, bool valid);
  void setFrozen(bool on, bool holdStill);
  void startSpeedOverride(double speed, double offset);
  void endSpeedOverride(double offset);

  // ---- timecode following ------------------------------------------------------------------------
  void beginExternalControl();
  void endExternalControl();
  /// Drops a pending relative resync (suppress, or relative tracking off) or asks for one.
  void requestRelativeResync(bool suppress);
  /// One timecode update: target position p (stretched frames), speed v, relative mode, the turn
  /// length W of relative tracking (stretched frames), the scratch deck's stretch, the time the
  /// update covers, whether the speed was unstable, tracking held off, a resync asked for.
  void applyExternalControl(double p, double v, bool relative, double wrap, double stretch, double elapsed, bool jumped,
                            bool holdTracking, bool forceResync);
  double externalPosition() const { return _externalPosition; }
  double externalSpeed() const { return _externalSpeed; }
  bool isRelative() const { return _relative; }

  void setPosition(double position, bool wrapIntoLoop);
  /// Moves every position by whole frames; returns the shift applied.
  int32_t shiftPosition(int32_t shift, bool keepInsideLoop, bool wrapIntoLoop);

  bool isInsideLoop() const;
  /// The reported position's passes through the loop's end, forwards less backwards, since the
  /// engine was made.
  int64_t loopPasses() const { return _loopPasses; }
  double getPosition() const { return _position; }
  double getReportedPosition() const;
  double getEffectiveSpeed() const { return _effectiveSpeed; }
  bool isMovingBackwards() const { return _movingBackwards; }
  bool isScratching() const { return _jogMode && _held && _playing; }
  bool isExternallyDriven() const { return _externalActive; }
  bool isSpeedOverrideActive() const { return _overrideActive; }
  bool isHeld() const { return _held; }
  double cuePosition() const { return _cuePosition; }
  int32_t segmentCountdown() const { return _segmentCountdown; }

  /// The step: advances count output frames and writes the position of each.
  void process(double* positions, int32_t count);
  /// process without its denormal checks, for a caller that checks once around its whole block
  /// rather than at every frame it steps (reading the flags costs more than a frame's step).
  void advance(double* positions, int32_t count);
  /// Whether one advance of count frames leaves each frame where count advances of one frame would,
  /// every position staying below limit: plain play without the reverse effect or a motor ramp,
  /// which moves the same step at every frame.
  bool advancesAlike(int32_t count, double limit) const;
  /// Whether an advance leaves everything as it is: stopped, untouched and without a motor ramp, so
  /// that every frame stays at the position at speed 0.
  bool isStill() const;

private:
  enum class Mode { External, CdjSegment, Normal, NormalWithCountdown, Bend, Scratch, Stopped, Freeze };

  Mode _mode() const;
  double _clamp(double position) const {
    return position < _minPosition ? _minPosition : position > _maxPosition ? _maxPosition : position;
  }
  double _loopLength() const { return double(_loopOut) - double(_loopIn); }
  /// Moves p by the loop length when a step s from p crosses a loop point; true when it did.
  bool _wrapCrossing(double& p, double s) const;
  /// Applies the loop rule to p for a step s; true when a loop point was crossed.
  bool _loopStep(double& p, double s) const;
  /// A loop point crossed by a step s of the played position counts as a pass, unless the speed
  /// override plays: the reported position then runs in the background and counts its own.
  void _countPass(double s) {
    if (!_overrideActive)
      _loopPasses += s >= 0.0 ? 1 : -1;
  }
  /// Moves p by whole loop lengths into [loop in, loop out); only for a loop of positive length.
  double _wrapIntoLoop(double p) const;
  void _autoRelease();
  void _endMotorRamp();
  void _requestResync();

  void _normal(double* positions, int32_t count, bool withCountdown);
  void _bend(double* positions, int32_t count);
  void _scratch(double* positions, int32_t count);
  void _cdjSegment(double* positions, int32_t count);
  void _freeze(double* positions, int32_t count);
  void _external(double* positions, int32_t count);
  void _background(double* positions, int32_t count);

  const int32_t _deck;
  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;
  ilx::RefPtr<Property> _segmentsProperty, _sensitivityProperty, _correctionProperty, _distanceProperty,
      _smoothingHighProperty, _smoothingLowProperty, _speedDistanceProperty, _instantToleranceProperty,
      _smoothedToleranceProperty, _tightenProperty, _maxDriftProperty, _driftLimiterProperty, _driftRateProperty,
      _relativeTrackingProperty;

  // Tuning values: written by the state map's thread (stateChanged), read by the audio thread (relaxed).
  std::atomic<double> _segmentsPerBar{8.0};
  std::atomic<double> _jogSensitivity{0.1};
  std::atomic<bool> _platterCorrection{false};
  std::atomic<double> _platterDistanceLimit{500.0};
  std::atomic<double> _smoothingHigh{0.9};
  std::atomic<double> _smoothingLow{0.82};
  std::atomic<double> _speedDistance{0.02};
  std::atomic<float> _instantTolerance{0.04f};
  std::atomic<float> _smoothedTolerance{0.006f};
  std::atomic<bool> _tightenRelative{true};
  std::atomic<double> _maxDrift{120.0};
  std::atomic<bool> _driftLimiter{true};
  std::atomic<double> _driftCorrectionTime{0.5};
  std::atomic<bool> _relativeTracking{false};

  double _sourceRate = 44100.0, _outputRate = 44100.0, _rateRatio = 1.0;
  double _position = 0.0, _speed = 1.0;
  bool _platterSpeedActive = false;
  double _platterSpeed = 1.0;
  bool _platterRunning = false, _playing = false, _held = false, _jogMode = false, _cdjMode = false;
  bool _keylock = false, _quantizeTo16th = false;
  double _minPosition = -44100.0, _maxPosition = 44100.0;
  int32_t _loopIn = 0, _loopOut = 0;
  bool _loopActive = false, _movingBackwards = false;
  int64_t _loopPasses = 0;
  double _effectiveSpeed = 0.0, _tempoFactor = 1.0, _trackBpm = 100.0;

  double _wheelTarget = 0.0, _scratchPosition = 0.0, _targetVelocity = 0.0, _acceleration = 0.0;
  double _scratchVelocity = 0.0;
  int32_t _autoReleaseCountdown = -1;
  bool _touchedWithPlatter = false, _platterMode = false;
  double _platterPosition = -1.0;
  bool _motorRampRunning = false;
  double _motorRampCoefficient = 1.0;

  double _cuePosition = 0.0;
  int32_t _segmentCountdown = -1;

  bool _frozen = false, _holdStill = false, _returning = false;
  double _freezeOrigin = 0.0;

  bool _overrideActive = false;
  double _overrideSpeed = 1.0, _backgroundPosition = 0.0;
  int _savedSyncMode = 0;

  bool _externalActive = false, _externalPermanent = false;
  double _externalPosition = 0.0, _externalSpeed = 1.0;
  bool _relative = false, _resyncPending = false, _trackingOn = false, _correctionsDirty = false;
  int32_t _startCountdown = 100;
  double _relativeOffset = 0.0, _lastExternalAnchor = -1.0, _lastEngineAnchor = -1.0;
  double _smoothedAccumulator = 0.0;
  double _smoothedDelay = 2500.0 / 44100.0, _jumpDelay = 500.0 / 44100.0;
};
