#pragma once
// One deck's signal path: it owns the deck's playable source, equaliser, effects rack and timecode
// decoder, renders the deck's block (source or line input, gain, equaliser, effects, cue send,
// fader, level), carries out the deck's transport, cue, loop and beat-grid operations and answers
// the Device's tempo questions. The Device makes one per deck and keeps it for its whole life.
//
// Threads. Engine thread: construction, idle, the loads, the format and the control operations the
// facade forwards. Audio thread: process and the Device's per-block queries, plus the operations the
// real-time states reach (external control, song position). Every member that one of those threads
// writes while the other reads it is a relaxed std::atomic, each value standing on its own: a block
// that sees a setting one block late is harmless. The deck source is replaced only on the engine
// thread; any thread reaches it through _SourceUse (an atomic pointer and a count of users), and a
// replaced source waits in _retired until an idle step finds no user and destroys it there, outside
// the lock, so no source is ever created or destroyed on the audio thread.

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "engine/core/VelkTimer.h"
#include "engine/signalpath/SignalPathInterface.h"

class Device;
class EffectsRack;
class EngineListener;
class Equalizer;
class LocationControl;
class SignalPathParts;
class SkipProtectionTimer;
class TimeStretchableAudioSource;
class TimecodeDecoderInterface;

class SignalPath : public SignalPathInterface, public Property::Observer, public VelkTimer::TimeReceiver {
public:
  /// The longest run the block renders in one go; longer blocks are split.
  static constexpr int kMaxFrames = 8192;
  static constexpr int kNumQuickCues = 5;
  /// The timecode follower hands the decoder at most this many frames at a time.
  static constexpr int kTimecodeChunk = 64;
  /// Milliseconds of a monotonic clock (clock mode's bar count).
  using MillisecondClock = double (*)();

  /// parts stays with the signal path for later loads; rackArgument only goes on to the rack.
  SignalPath(int deck, EngineListener* listener, Device* device, LocationControl* rackArgument, VelkTimer* timer,
             std::shared_ptr<SignalPathParts> parts);
  ~SignalPath() override;

  /// Replaces the millisecond clock (tests); before the first use of clock mode.
  void setMillisecondClock(MillisecondClock clock) { _clockMs = clock; }
  /// A counted copy of the deck source (engine thread).
  std::shared_ptr<TimeStretchableAudioSource> getDeckSource() const;
  /// Replaced sources still waiting for an idle step (engine thread; tests).
  int retiredSourceCount();

  // ---- lifecycle and loading (engine thread) -------------------------------------------------------
  void load(const QString& path, int saveAnalysis) override;
  void endLoads() override;
  void loadFromState(const QString& file) override;
  void loadSamplerFile(int sampler, const QString& path, bool loop) override;
  /// The saved track again, at its saved position once the new source has decoded it (next idle
  /// steps), with its saved loop state.
  void restoreDeckTrack() override;
  void idle() override;
  void setSampleRate(double sampleRate) override;
  void setBlockSize(int frames) override;
  void stateChanged(Property* property) override;
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- channel strip and effects (engine thread) ---------------------------------------------------
  void setEqGain(double dB) override;
  void setVolume(double volume) override;
  void setGainKill(bool on) override;
  void setPfl(bool on) override;
  void setEqLow(double dB) override;
  void setEqMid(double dB) override;
  void setEqHigh(double dB) override;
  void setEqLowKill(bool on) override;
  void setEqMidKill(bool on) override;
  void setEqHighKill(bool on) override;
  void setTripletMode(int mode) override;
  void setEffect(int place, const QString& type) override;
  void setEffectKnob(int place, int knob, double value) override;
  void setEffectButton(int place, int button, int value) override;
  void setEffectTap(int place, double value) override;
  void setEffectMix(int place, double value) override;
  void setEffectEnabled(int place, bool on) override;
  void setEffectSendMode(int place, bool send) override;
  void setEffectRackDefaultMode(bool on) override;
  void setFxBypassed(bool on) override;
  QString vstParameterName(int index) override;
  void setVstVisible(bool visible) override;
  void setVstTrackedParameters(const QList<int>& indexes) override;
  void isVstWindowActive(char* out) override;
  void setVstWindowAllowed(int allowed) override;
  std::shared_ptr<Effect> vstSlotEffect() override;

  // ---- transport, cues, loops and beat grid --------------------------------------------------------
  void play() override;
  void pause() override;
  void seekBackward(bool pressed) override;
  void seekForward(bool pressed) override;
  void offsetPhaseForward(bool shiftGrid) override;
  void offsetPhaseBackward(bool shiftGrid) override;
  void setPosition(int frame) override;
  int nowLinePosition() override;
  void scratchMove(double delta) override;
  void setWheelSpeed(int source, double speed) override;
  void setPlatterRunning(bool running) override;
  void setScratchEnabled(bool enabled) override;
  void setWheelMotion(bool active, double a, double b) override;
  void setMotionMode(int mode) override;
  void nudge(bool forward, bool phaseOnly) override;
  void resyncPosition() override;
  void releaseWheel() override;
  void instantDouble(int sourceDeck) override;
  void prepareDoubling() override;
  void setKeyLock(bool on) override;
  void setPitch(double ratio) override;
  void setQuantizeTo16th(bool on) override;
  void setPlayFlag(bool on) override;
  void setSpeed(double speed, bool matchBpm, int extra) override;
  void clearTempoOverride() override;
  void moveBeatAnchor(int anchor, int position) override;
  void addAnchorAtNowLine(int position, int target) override;
  void setBeatAnchor(int position, bool set) override;
  void shiftBeatGrid(int offset) override;
  void jumpBackFourBeats(bool pressed) override;
  void sendBeatMap(int a, int count) override;
  void setCuePoint(bool snap) override;
  void clearCuePoints(bool keepMainCue) override;
  void clearCuePointsLocally() override;
  void jumpToQuickCue(int index) override;
  void setQuickCue(int index, bool snap) override;
  void setQuickCueAt(int index, int position) override;
  void setLoop(bool on) override;
  void loopIn(bool snap) override;
  void loopOut(bool snap) override;
  void setBeatLoop(double beats, bool a, int variant) override;
  void setLoopFactor(double factor, bool a, bool b) override;
  void setSourceOption(int absoluteRotationAngle) override;
  void setSynced(bool on) override;
  bool isSynced() override { return _synced.load(std::memory_order_relaxed); }
  bool updateTempoFollow() override;
  bool isScratchActive() override;
  bool isWheelHeld() override;
  bool isFreeRunning() override;
  bool isSeeking() override;
  bool isReportingTimecodeJump();

  // ---- tempo, bar phase and clock mode -------------------------------------------------------------
  double getSpeed() override;
  double getRelativeSpeed() override;
  double getTrackBpm() override;
  double getCurrentBpm() override;
  double getEffectiveBpm() override;
  void getNextBeatInfo(double* bpm, double* framesToNextBeat) override;
  double getBarPhase(bool loopAware, bool* wrapped) override;
  int getActiveLoopLength(int mode, bool shortened) override;
  bool isTrackReady() override;
  QString getTrackFile() override;
  void setMasterTiming(double barPhase, double bpm, bool playing) override;
  void syncToMaster(double masterBpm, double masterBarPhase, int mode, bool keepPhase, bool force,
                    bool periodic) override;
  void followMasterTempo(double tempo) override;
  void setSyncMaster(bool on) override;
  void onAnchorEditModeChanged(bool on) override;
  void setClockMode(bool on) override;
  void setTempoMultiplier(double value, int a, int b) override;
  int resetTempo() override;
  void applySpeed(double speed, int reason, bool force);
  void setReferenceRatio(double ratio, double sourceReferenceSpeed);
  void notifyPositionAndTempo();
  void notifyPlayStateIfChanged();

  // ---- external control and timecode settings -----------------------------------------------------
  bool isPlaying() override;
  void setRelativeMode(bool absolute) override;
  void applyRelativeMode(bool relative) override;
  void setExternalControl(bool enabled, bool force, bool relativeSpeedMode) override;
  void setExternalControlRequested(bool on) override;
  void resetSpeedState() override;
  void setTimecodeGeneration(int generation) override;
  void setTimecodeThreshold(int dB) override;
  void setLeadIn(int leadIn) override;
  void setControlInput(int input) override;
  void setSkipProtection(double amount) override;

  // ---- the block (audio thread) --------------------------------------------------------------------
  void process(double* left, double* right, const float* controlLeft, const float* controlRight, int frames) override;
  bool hasPositionJumped() override;
  bool hasClockModeChanged() override { return _clockModeChanged.load(std::memory_order_relaxed); }
  void clearChangeFlags() override;
  DeckReadings readings() override;

private:
  /// A use of the deck source: holds it from its constructor to its destructor on any thread.
  class _SourceUse {
  public:
    explicit _SourceUse(const SignalPath& path);
    ~_SourceUse();
    _SourceUse(const _SourceUse&) = delete;
    _SourceUse& operator=(const _SourceUse&) = delete;
    TimeStretchableAudioSource* get() const { return _source; }
    TimeStretchableAudioSource* operator->() const { return _source; }
    explicit operator bool() const { return _source != nullptr; }

  private:
    const SignalPath& _path;
    TimeStretchableAudioSource* _source;
  };

  /// The source for an operation; reports expression and "false" when a source was expected.
  TimeStretchableAudioSource* _checked(const _SourceUse& use) const;
  void _replaceSource(bool saveAnalysis);
  void _releaseRetired();
  void _applyPendingSeek();
  Device* _lockDevice() const;
  EngineListener* _lockListener() const;
  void _observe(ilx::RefPtr<Property>& kept, const char* path);
  void _processChunk(double* left, double* right, const float* controlLeft, const float* controlRight, int frames);
  void _meter(const double* left, const double* right, int frames);
  void _cancelFreeWheelTimeout();
  void _endFreeWheel();
  void _applyMotionMode(int mode);
  void _reportPositionChange(bool mark);
  /// Runs edit on the source, then tells the Device the position changed (and marks the deck).
  template <class Edit>
  void _moveDeck(bool mark, Edit edit) {
    {
      _SourceUse source(*this);
      if (!_checked(source))
        return;
      edit(source.get());
    }
    _reportPositionChange(mark);
  }
  /// Runs edit on the source, then tells the listeners the beat grid changed.
  template <class Edit>
  void _editBeatGrid(Edit edit) {
    {
      _SourceUse source(*this);
      if (!_checked(source))
        return;
      edit(source.get());
    }
    _notifyBeatGridChanged();
  }
  void _notifyBeatGridChanged();
  void _offsetPhase(int direction, bool shiftGrid);
  /// The controller value (or its unnormalized form) of a property; false when it has none.
  static bool _controllerValue(const Property* property, float* value, bool unnormalized);
  double _killDepth(const ilx::RefPtr<Property>& attenuation) const;
  double _clockBarPhase() const;

  // ---- set at construction, then read-only ----
  const int _deckIndex;
  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;
  ilx::RefPtr<VelkTimer> _velkTimer;
  std::shared_ptr<SignalPathParts> _parts;
  std::unique_ptr<Equalizer> _equalizer;
  std::unique_ptr<EffectsRack> _effectsRack;
  // Made and destroyed with the path (engine thread), never replaced: the block may run meanwhile. Its
  // setters run on the engine thread only (the settings handlers and setSampleRate), process on the
  // audio thread.
  std::unique_ptr<TimecodeDecoderInterface> _vinylController;
  MillisecondClock _clockMs;

  // ---- the deck source ----
  // _source: exchanged by _replaceSource (engine thread, under _retiredLock), read through _SourceUse
  // on any thread. _sourceUsers: counted up and down by every _SourceUse (any thread); the idle step
  // reads it under _retiredLock and releases retired sources only while it is 0: a user that saw an
  // old pointer counted itself before it read it, so 0 means that user is done.
  std::atomic<TimeStretchableAudioSource*> _source{nullptr};
  mutable std::atomic<int> _sourceUsers{0};
  // Engine thread only (written under _retiredLock): the owner of *_source.
  std::shared_ptr<TimeStretchableAudioSource> _deckSource;
  // Engine thread only: the lock of the replaced sources that wait for their last release.
  std::mutex _retiredLock;
  std::vector<std::shared_ptr<TimeStretchableAudioSource>> _retired;

  // ---- format: engine thread writes, the block reads ----
  std::atomic<double> _sampleRate{0.0};
  std::atomic<int> _blockSize{0};
  // The block's buffers, allocated once for kMaxFrames (audio thread only after construction).
  std::vector<double> _tempStreamL, _tempStreamR, _sInputL, _sInputR;

  // ---- channel strip ----
  // Engine thread only.
  double _eqLow = 0.0, _eqMid = 0.0, _eqHigh = 0.0;
  bool _eqLowKill = false, _eqMidKill = false, _eqHighKill = false;
  bool _gainKill = false;
  double _eqGain = 1.0;
  // Targets: written by the setters (engine thread), read by the block.
  std::atomic<double> _targetGain{1.0}, _targetVolume{1.0};
  std::atomic<bool> _pfl{false};
  // Written by the block at its end, read by setGainKill (engine thread) and readings.
  std::atomic<double> _currentGain{1.0}, _currentVolume{1.0};
  // The block writes the level, the idle step reads it.
  std::atomic<double> _measuredLevel{0.0};
  // Engine thread only.
  double _reportedLevel = 0.0;
  // Written by the state handler (engine thread), read by the block.
  std::atomic<bool> _useRmsMeters{false};

  // ---- modes and flags: written by the control side or the block as noted, read by both ----
  std::atomic<bool> _clockMode{false};        // setClockMode (engine thread)
  std::atomic<bool> _externalControl{false};  // setExternalControl (audio thread through real-time states)
  std::atomic<bool> _externalControlRequested{false};
  std::atomic<bool> _relativeMode{false};
  std::atomic<bool> _relativeSpeedMode{false};
  std::atomic<bool> _freeWheel{false};  // timecode follower (audio thread), idle and updateTime
  std::atomic<double> _freeWheelSpeed{1.0};
  std::atomic<bool> _noControlInput{false};         // the block only
  std::atomic<double> _timecodeSpeed{0.0};          // timecode follower (audio thread), idle reads
  std::atomic<double> _smoothedTimecodeSpeed{1.0};  // idle writes, the block reads
  std::atomic<double> _externalReferenceSpeed{1.0};
  std::atomic<double> _timecodePosition{-1.0};
  std::atomic<double> _decodeError{-1.0};
  std::atomic<bool> _releaseHold{false};
  std::atomic<bool> _absoluteRotationAngle{false};
  std::atomic<bool> _generation5{false};
  std::atomic<int> _controlInput{0};
  std::atomic<int> _leadIn{0};
  std::atomic<double> _skipProtection{0.0};
  std::atomic<int> _motionMode{0};
  std::atomic<bool> _synced{false};      // the Device (audio thread)
  std::atomic<bool> _syncMaster{false};  // the Device (audio thread)
  std::atomic<bool> _followsTempo{false};
  std::atomic<bool> _positionJumped{false};  // set by jumps (any thread), cleared by the block
  std::atomic<bool> _clockModeChanged{false};
  std::atomic<double> _referenceRatio{1.0};
  std::atomic<double> _clockBpm{-1.0};
  std::atomic<double> _clockStartMs{-1.0};
  // Relative speed calibration (the play flag; read by the timecode follower).
  std::atomic<double> _speedFactor{1.0}, _lastSpeedFactor{1.0}, _inverseSpeedSum{0.0}, _calibrationSpeed{1.0};
  std::atomic<double> _calibrationRemaining{0.0}, _implausibleTime{0.0};
  std::atomic<int> _inverseSpeedCount{0};
  // Engine thread only.
  bool _lastPlayState = false;
  double _reportedTimecodeSpeed = 0.0;
  // The free-wheel deadline in engine seconds, -1 none: armed by the timecode follower (audio
  // thread), disarmed by updateTime, loads and external-control switches (either thread).
  std::atomic<double> _freeWheelDeadline{-1.0};
  std::atomic<int> _freeWheelTimeoutMs{2000};
  std::atomic<float> _externalSpeedSmoothing{0.03f};

  // ---- the saved deck track while a sampler's file plays (engine thread only) ----
  QString _savedTrackPath;
  int _savedTrackPosition = 0;
  bool _savedLoopActive = false;
  // The position restoreDeckTrack waits to apply until the new source has decoded; -1 none.
  int _pendingSeek = -1;

  // ---- observed engine settings (engine thread) ----
  ilx::RefPtr<Property> _highEqFrequency, _highKillAttenuation, _mediumKillAttenuation, _lowEqFrequency,
      _lowKillAttenuation, _useRmsMetersSetting, _skipProtectionTime, _vinylCutoffSharpness, _speedSmoothing,
      _freeWheelTimeout;
  bool _lowFrequencyTaken = false, _highFrequencyTaken = false;

  // ---- timecode following and skip protection (SignalPathTimecode.cpp, SignalPathSkip.cpp) ----------
  void _followTimecode(TimeStretchableAudioSource& source, int blockStart, double* left, double* right,
                       const float* controlLeft, const float* controlRight, int frames);
  void _followChunk(TimeStretchableAudioSource& source, int blockStart, const float* controlLeft,
                    const float* controlRight, int frames);
  /// Folds a decoded position into the record's range and subtracts the lead-in; wrapped is set while
  /// the position lies in the band after the range's end.
  double _unwrapTimecodePosition(double position, bool* wrapped);
  bool _isSpeedPlausible(double speed, double elapsedSeconds) const;
  /// Counts seconds of implausible or missing timecode inside a calibration window.
  void _countImplausible(double seconds);
  void _leaveRelativeSpeedMode();
  void _detectNeedleSkip(TimeStretchableAudioSource& source, double previousSpeed, double previousPosition,
                         double speed, double position);
  void _detectStop(double speed);
  void _onNeedleSkipTimeout();
  void _onStopTimeout();
  void _onMotionResumed();

  // Audio thread only (the follower).
  bool _reverse = false;
  bool _positionWrapped = false;
  bool _tracking = false;
  double _speedAverage = -1.0, _nominalSpeedAverage = -1.0;
  int _slowdownCount = 0;
  // Skip protection flags: written by the follower (audio thread), the timer callbacks (engine thread)
  // and setSkipProtection (engine thread), read by all of them and by readings; each stands alone.
  std::atomic<bool> _skipPending{false}, _skipRecovering{false}, _skipConfirmed{false};
  std::atomic<bool> _relativeModeBeforeSkip{false};
  std::atomic<bool> _stopped{false};
  std::atomic<double> _skipFromPosition{-1.0};
  std::atomic<double> _skipSpeed{1.0};
  // Made in the constructor (registered there, on the engine thread), armed by the follower.
  std::unique_ptr<SkipProtectionTimer> _skipTimer, _stopTimer;
};
