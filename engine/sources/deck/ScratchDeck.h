#pragma once
// The transport of one deck or sampler source: it composes the deck's speeds, runs nudges, fast
// seeking, the jog and platter inputs and timecode following, renders each block through its
// time-stretch reader (one reader frame and one motion step of its DeckEngine per output frame) with
// fades, a speed-dependent low-pass and the power-cut gate, and forwards the beat-grid calls to the
// track's beat detector. A deck settled at rest (stopped and silent at one place) renders its
// blocks as silence in one go, until anything changes.
//
// Speeds. The readers play the caller's positions at the pitch of their motion and keep the track
// at position × stretch factor by cross-fading jumps, so the scratch deck moves its engine at the
// resampling speed (the pitch follows it: no key lock) and puts the key-lock tempo into the stretch
// factor (the track moves faster at the same pitch). Positions inside are stretched frames, the
// engine's time line; the track frame of a position is position × stretch.
//
// Threads. Every control call (transport, speeds, nudges, seeking, wheel, loops, timecode updates,
// master timing) may come from any thread: it is queued without a lock and applied by the audio
// thread at the start of the next block (or by applyRequests), in the order queued, so each frame
// sees whole values. The audio thread owns all transport state; what other threads ask about it
// (isPlaying, getPosition, ...) it publishes as atomics after applying requests and after each
// block. trackLoaded (the loader's thread) sets up the reader and beat detector while it holds the
// deck's busy flag, which the audio thread only tries to take: a block that finds it taken renders
// silence and leaves the requests for the next block. The tuning values arrive on the state map's
// thread (stateChanged) as relaxed atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/analysis/BeatDetectionContext.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "engine/sources/deck/RequestQueue.h"

namespace juce {
class InputStream;
class OutputStream;
}  // namespace juce
class BeatDetector;
class BeatMap;
class DeckEngine;
class Device;
class DirectAccessSource;
class EngineListener;
class GenericTimeStretchReader;

class ScratchDeck : public Property::Observer {
public:
  /// Requests that can wait at once; a request beyond that is dropped and counted as a failed check.
  static constexpr size_t kRequestCapacity = 1024;
  static constexpr int kRatioHistory = 200;
  static constexpr int kSpeedHistory = 256;
  /// Frames a deck renders frame by frame at rest (stopped, silent, its gate closed, at one place)
  /// before its blocks are silence in one go: longer than any reader's fade or cover after a change.
  static constexpr int32_t kSettlingFrames = 16384;

  /// elastique: render through the élastique reader (else the jump-based reader).
  ScratchDeck(std::shared_ptr<DirectAccessSource> source, double outputRate, bool elastique, int32_t deck,
              EngineListener* listener, Device* device);
  ~ScratchDeck() override;
  ScratchDeck(const ScratchDeck&) = delete;
  ScratchDeck& operator=(const ScratchDeck&) = delete;

  void stateChanged(Property* property) override;

  // ---- set-up ------------------------------------------------------------------------------------
  /// The device's output rate.
  void setSampleRate(double rate);
  /// The loader knows the track's rate and length: the reader, engine and limits take them and a new
  /// beat map and beat detector are made. Loader thread; waits while a block renders.
  void trackLoaded(double trackRate);

  // ---- block ---------------------------------------------------------------------------------------
  /// Renders count frames (audio thread); applies the queued requests first.
  void render(double* left, double* right, int32_t count);
  /// Applies the queued requests now, unless a block renders at this moment (false: the next block
  /// applies them). For the audio thread before its block, and for callers that render no blocks.
  bool applyRequests();

  // ---- transport and positions -------------------------------------------------------------------
  void play();
  void stop();
  bool isPlaying() const { return _published.playing.load(std::memory_order_relaxed); }
  /// Track frame; positions outside [minimum position, track length] are checked and still taken.
  void seekTo(int32_t newPosition, bool wrapIntoLoop);
  /// The reported track frame, at most the track length.
  int32_t getPosition() const { return _published.position.load(std::memory_order_relaxed); }
  /// One second of track before its start, in track frames (negative).
  double getMinPosition() const { return _published.minPosition.load(std::memory_order_relaxed); }
  /// Moves the deck, and what it plays, to track frame through a short cross-fade (tempo alignment).
  void alignPosition(int32_t frame);
  /// Track frames.
  void setLoopPoints(int32_t in, int32_t out);
  void setLoopActive(bool active);
  bool isLoopActive() const { return _published.loopActive.load(std::memory_order_relaxed); }
  /// The position's passes through the loop's end, forwards less backwards (a jump is none).
  int64_t loopPasses() const { return _published.loopPasses.load(std::memory_order_relaxed); }

  // ---- speed, pitch and key lock -----------------------------------------------------------------
  /// The speed without key lock (the pitch follows); applyNow applies it before the next block
  /// rather than at its start. Below 0.0001 the deck freezes.
  void setResampleSpeed(double speed, bool applyNow);
  /// The key-lock tempo; keepBase leaves the tempo that external control returns to.
  void setTempo(double tempo, bool keepBase);
  void setPitch(double pitch);
  /// A pitch that keeps the track position (the sampler's sync step).
  void setPitchRatio(double pitch);
  void setFrozen(bool on);
  void resetSpeedState();
  void setKeylock(bool on);
  void setReferenceSpeed(double) {}
  void setOption(int32_t) {}
  /// The reverse effect: the audible position runs at referenceSpeed backwards while the track
  /// keeps playing behind it.
  void startSpeedOverride(double referenceSpeed);
  void endSpeedOverride();
  bool isSpeedOverrideActive() const { return _published.overrideActive.load(std::memory_order_relaxed); }

  // ---- nudging and seeking -----------------------------------------------------------------------
  /// A nudge that ramps the speed to ratio over the nudge ramp time (key lock).
  void nudgeRamp(double ratio);
  /// A nudge through the stretch factor (no key lock); ignored while one runs.
  void nudgeStretch(double ratio);
  void endNudge();
  bool isNudging() const { return _published.nudging.load(std::memory_order_relaxed); }
  void startSeekForward();
  void startSeekBackward();
  void stopSeekForward();
  void stopSeekBackward();
  bool isSeeking() const { return _published.seeking.load(std::memory_order_relaxed); }

  // ---- wheel, platter and motion mode ------------------------------------------------------------
  /// 0 vinyl, 1 CDJ, 2 hybrid; other values change no wheel flag.
  void setMotionMode(int32_t mode);
  void touchWheel(bool withPlatter);
  void releaseWheel();
  /// A jog or scratch move of delta seconds of track.
  void scratchMove(double delta);
  /// An external platter's speed (1.0 normal).
  void setWheelSpeed(bool active, double speed);
  void setPlatterRunning(bool running);
  /// The motor ramp of a platter; times in seconds.
  void setWheelMotion(bool active, double rampUp, double rampDown);
  void setQuantizeTo16th(bool on);
  /// The master deck's bar phase and tempo, for the paused CDJ deck's segment restarts.
  void setMasterTiming(double barPhase, double bpm, bool valid);
  bool isWheelHeld() const { return _published.wheelHeld.load(std::memory_order_relaxed); }
  bool isFreeRunning() const { return _published.freeRunning.load(std::memory_order_relaxed); }
  bool isScratchActive() const { return _published.scratchActive.load(std::memory_order_relaxed); }
  /// The last timecode update was unstable (a jump or a bad signal).
  bool isReportingTimecodeJump() const { return _published.jump.load(std::memory_order_relaxed); }

  // ---- timecode ----------------------------------------------------------------------------------
  void beginExternalControl();
  void endExternalControl();
  /// One timecode update: position in track frames, speed (1.0 nominal) with its scale, the
  /// decoder's signal ratio, the time the update covers, relative mode, relative tracking held off
  /// for this update, a resync asked for.
  void applyExternalControl(double position, double speed, double scale, double ratio, double elapsed, bool relative,
                            bool holdTracking, bool forceResync);
  void requestRelativeResync(bool suppress);

  // ---- beat grid (the track's beat detector; the values noted without one) -----------------------
  /// A decoded slice for the beat detection (loader thread); the engine takes the detected tempo.
  void analyseBlock(float* left, float* right, int32_t count, DirectAccessSource* loader, bool last);
  /// Beat at or before position, its index in the bar and the fraction; all 0 without a detector.
  void getBeatInfo(int32_t position, int32_t* beat, int32_t* number, double* fraction) const;
  double getDetectedBpm() const;                                // -1
  double getBpm() const;                                        // -1
  double getBpmAt(int32_t position) const;                      // -1
  double getBeatLengthAt(int32_t position, bool* valid) const;  // 0
  int32_t getBeatIndexAt(int32_t position) const;               // 0
  int32_t getFirstBarPosition() const;                          // 0
  double getBarOffset() const;                                  // 0
  int32_t getAnchorCount() const;                               // 0
  /// Seconds of track as frames (the track's rate without a detector).
  int32_t secondsToPosition(double seconds) const;
  void resetTempo();
  /// A tempo taken as the track's (samples).
  void setTrackBpm(double bpm);
  /// A corrected tempo in place of the detected one; 0 returns to the detected one.
  void setBpmOverride(double bpm);
  /// The tempo times factor, the grid rebuilt from anchor.
  void setTempoMultiplier(double factor, int32_t anchor);
  void setBarOffset(int32_t offset);
  /// The first bar's position; -1 automatic.
  void setBeatGridOffset(int32_t firstBarPosition);
  void setBeatAnchor(int32_t position, bool set);
  void moveBeatAnchor(int32_t from, int32_t to);
  /// Fills up to capacity values with (position, number, anchor flag) records; count = records.
  void serializeBeatMap(int32_t* values, int32_t capacity, int32_t* count) const;
  void setReferenceBpm(double) {}
  /// The detector's record of the analysis file, in the loader's file version; false when it is
  /// damaged (the detector logged why) or there is no detector or track to read it for.
  bool readBeatData(juce::InputStream& in);
  bool writeBeatData(juce::OutputStream& out);

  // ---- for tests (audio-thread state: read while no block renders) -------------------------------
  const DeckEngine& engine() const { return *_engine; }
  double stretch() const { return _stretch; }
  double appliedResampleSpeed() const { return _appliedResample; }
  double appliedTempo() const { return _appliedTempo; }
  double nudgeFactor() const { return _nudgeFactor; }
  double seekSpeed() const { return _seekSpeed; }
  bool isFrozen() const { return _frozen; }
  bool isReaderScratching() const { return _readerScratching; }
  /// Frames key lock played late since the deck was made (its reader's count; any thread).
  int64_t keyLockLateFrames() const;
  double powerCutGain() const { return _powerCutGain; }
  int32_t powerCutState() const { return _powerCutState; }
  int32_t fadeState() const { return _fadeState; }
  double smoothedExternalSpeed() const { return _smoothedExternalSpeed; }
  /// Requests dropped because the queue was full.
  int64_t droppedRequests() const { return _dropped.load(std::memory_order_relaxed); }

private:
  struct Request;
  enum class Fade : int32_t { Sounding = 0, Silent = 1, FadingIn = 2, FadingOut = 3 };
  enum class Gate : int32_t { Open = 0, Closed = 1, Closing = 2, Opening = 3 };

  void _push(const Request& request);
  /// Takes the busy flag without waiting (audio thread); false when another thread holds it.
  bool _tryEnter();
  void _leave();
  void _drain();
  void _apply(const Request& request);
  void _publish();

  // Audio thread (or the holder of the busy flag) from here on.
  void _play();
  void _stop();
  void _seekTo(int32_t newPosition, bool wrapIntoLoop);
  void _alignPosition(int32_t frame);
  void _setLoopPoints(int32_t in, int32_t out);
  void _setSampleRate(double rate);
  void _setResampleSpeed(double speed, bool applyNow);
  void _setTempo(double tempo, bool keepBase);
  /// The reader's stretch factor; at 1 the reader plays the track through its basic path.
  void _setReaderStretch(double factor, int32_t shift);
  void _setPitch(double pitch);
  void _setPitchRatio(double pitch);
  void _setFrozen(bool on);
  void _freeze();
  void _setKeylock(bool on);
  void _startSpeedOverride(double referenceSpeed);
  void _endSpeedOverride();
  void _nudgeRamp(double ratio);
  void _nudgeStretch(double ratio);
  void _endNudge();
  void _startSeek(bool backward);
  void _stopSeek(bool backward);
  void _setMotionMode(int32_t mode);
  void _touchWheel(bool withPlatter);
  void _releaseWheel();
  void _scratchMove(double delta);
  void _setWheelSpeed(bool active, double speed);
  void _beginExternalControl();
  void _endExternalControl();
  void _applyExternalControl(const Request& update);
  /// Whether the timecode speed is unstable; keeps the speed histories.
  bool _analyseSpeed(double speed, double ratio);
  void _resetSpeedHistory();

  void _audibility();
  void _fadeIn();
  void _fadeOut();
  /// The stretch factor from the tempo, seek speed, nudge ratio and pitch, with resampling speed
  /// offset added to the applied resampling speed for the tempo factor (the jog bend).
  void _applyStretch();
  void _applyEngineSpeed(double resampleOffset = 0.0);
  void _applyTempo();
  void _updateLimits();
  void _updatePowerCutSteps();
  void _beforeFrames(int32_t count, bool* endJogAfterFrames);
  void _afterFrames(int32_t count);
  /// Whether this block of count frames is silence at rest that needs no frame rendered (see
  /// kSettlingFrames); counts the frames at rest otherwise.
  bool _rests(int32_t count, double threshold);
  double _trackLength() const;

  const int32_t _deck;
  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;
  std::shared_ptr<DirectAccessSource> _source;
  std::unique_ptr<GenericTimeStretchReader> _reader;
  const bool _elastique;
  std::unique_ptr<DeckEngine> _engine;
  ilx::RefPtr<Property> _nudgeTimeProperty, _decreaseProperty, _increaseProperty, _thresholdProperty,
      _lowFilterProperty, _elastiqueNudgeProperty;

  // The beat detector and its map: replaced only by trackLoaded (loader thread, holding the busy
  // flag), published through _detector (release; readers acquire). A replaced detector is kept until
  // the deck goes, so a query that loaded the old pointer on another thread never reads freed memory.
  BeatDetectionContext _detectionContext;  // read from the state map at construction
  std::shared_ptr<BeatDetector> _beatDetector;
  std::shared_ptr<BeatMap> _beatMap;
  std::vector<std::shared_ptr<BeatDetector>> _retiredDetectors;
  std::atomic<BeatDetector*> _detector{nullptr};

  // Tuning values: written by stateChanged (state map's thread), read by the audio thread (relaxed).
  std::atomic<double> _nudgeRampTime{0.25};
  std::atomic<double> _powerCutHalfLife{0.1};
  std::atomic<double> _powerCutRiseTime{0.01};
  std::atomic<double> _powerCutThreshold{0.05};
  std::atomic<float> _lowFilter{0.02f};
  std::atomic<float> _quarterLowFilter{0.005f};
  std::atomic<float> _elastiqueNudgeThreshold{0.012f};

  // Requests to the audio thread: pushed by any thread, drained by the audio thread.
  std::unique_ptr<Velk::RequestQueue<Request, kRequestCapacity>> _requests;
  std::atomic<int64_t> _dropped{0};
  // 0 free, 1 a block renders (audio thread, taken without waiting), 2 trackLoaded sets up.
  std::atomic<int32_t> _busy{0};

  // What the audio thread publishes for other threads (relaxed single values).
  struct Published {
    std::atomic<bool> playing{false}, loopActive{false}, overrideActive{false}, nudging{false}, seeking{false};
    std::atomic<bool> wheelHeld{false}, freeRunning{true}, scratchActive{false}, jump{false};
    std::atomic<int32_t> position{0};
    std::atomic<int64_t> loopPasses{0};
    std::atomic<double> minPosition{0.0};
  } _published;

  // ---- audio thread ----------------------------------------------------------------------------------
  double _outputRate;
  double _trackRate = 0.0;
  double _position = 0.0;
  double _stretch = 1.0;
  double _tempo = 1.0, _appliedTempo = 1.0, _baseTempo = 1.0;
  double _resampleTarget = 1.0, _appliedResample = 1.0;
  double _pitch = 1.0;
  double _nudgeFactor = 1.0, _nudgeTarget = 1.0;
  bool _nudgeRampActive = false;
  int32_t _rampCounter = 0, _rampLength = 1000;
  double _nudgeRatio = 1.0;
  bool _stretchNudgeActive = false;
  bool _seeking = false, _seekPending = false, _seekBackward = false;
  double _seekSpeed = 1.0;
  int32_t _seekFrames = 0;
  double _minPosition = 0.0, _maxPosition = 0.0;
  int32_t _loopIn = 0, _loopOut = 0;
  bool _playing = false, _wheelHeld = false, _cdjMode = false, _externalControl = false, _keylock = false;
  bool _frozen = false;
  bool _readerScratching = false;
  // The direction last handed to the reader (which starts forwards): told again only when it turns.
  bool _readerReverse = false;
  double _jogOffset = 0.0;
  bool _jogHolding = false;
  int32_t _jogBlockCounter = 0;
  bool _platterOverride = false;
  double _platterFactor = 1.0;
  // Frames rendered at rest at _restingPosition since the deck last changed.
  int32_t _restingFrames = 0;
  double _restingPosition = 0.0;
  int32_t _fadeState = int32_t(Fade::Silent);
  int32_t _fadeCounter = 0, _fadeLength = 44;
  double _lowPassLeft = 0.0, _lowPassRight = 0.0;
  int32_t _powerCutState = int32_t(Gate::Open);
  double _powerCutGain = 1.0;
  double _decayFactor = 1.0, _riseStep = 1.0;
  double _decayFor[2] = {-1.0, -1.0};  // half-life and rate the decay factor was made for
  double _riseFor[2] = {-1.0, -1.0};

  // Timecode following.
  bool _hasMoved = false, _jumpFlag = false;
  double _lastExternalSpeed = -1.0, _smoothedExternalSpeed = -1.0;
  double _ratioHistory[kRatioHistory];
  int32_t _ratioIndex = 0;
  double _speedHistory[kSpeedHistory] = {};
  int32_t _speedCount = 0, _speedHead = 0;
  double _speedSum = 0.0;
};
