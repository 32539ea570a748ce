/*
 * Plays one deck's track. Control calls become records in a lock-free queue; whoever holds the
 * busy flag drains them in order, so the engine, which knows where the deck is, and the reader,
 * which turns that place into samples, are changed by one thread at a time. Positions inside are
 * in stretched frames (track frames divided by the stretch), so a new stretch moves position,
 * limits and loop points together. A block drains, picks its speed, reads and steps its frames,
 * applies low-pass, fade and power-cut gate, then publishes a snapshot in atomics for other
 * threads. Beat-grid calls skip the queue and reach the detector through an atomic pointer.
 */
#include "engine/sources/deck/ScratchDeck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "common/analysis/BeatDetector.h"
#include "common/analysis/BeatMap.h"
#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/audio/Device.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckEngine.h"
#include "engine/sources/stretch/ElastiqueReader.h"
#include "engine/sources/stretch/TimeStretchReader.h"

namespace {

const char* const kNudgeTimePath = "/Constants/NudgeRampDuration";
const char* const kDecreasePath = "/Engine/Master/PowerCutDecreaseTime";
const char* const kIncreasePath = "/Engine/Master/PowerCutIncreaseTime";
const char* const kThresholdPath = "/Engine/Master/PowerCutSpeedThreshold";
const char* const kLowFilterPath = "/Constants/LowFilterTimeCodeSpeed";
const char* const kElastiqueNudgePath = "/Constants/LowFilterNudgeSpeedElastique";
/// The longest run of frames the engine steps at once in a block.
constexpr int32_t kAheadFrames = 128;

// Process-wide values every deck shares, taken from the first deck that uses each (negative: not
// yet taken). Any audio thread; compare-and-swap once, relaxed reads after.
std::atomic<float> sharedElastiqueNudgeThreshold{-1.0f};
std::atomic<float> sharedTimecodeLowFilter{-1.0f};

// Gives the shared value, offering mine if none is taken yet. When two decks race, the failed
// exchange loads the winner's value into current, so both go on with the same number. Once taken,
// a later change to a deck's own constant does not reach it.
float takeShared(std::atomic<float>& shared, float mine) {
  float current = shared.load(std::memory_order_relaxed);
  if (current < 0.0f && shared.compare_exchange_strong(current, mine, std::memory_order_relaxed))
    return mine;
  return current;
}

// Frames in a fade: 0.001 s at 44100 Hz gives 44. A track rate of 0 gives 32, so the gain's
// division by the length is never by zero.
int32_t fadeLength(double trackRate, double seconds) {
  const int32_t length = int32_t(seconds * trackRate);
  return length < 1 ? 32 : length;
}

}  // namespace

// One flat record for all kinds, so that the queue can copy it without allocating. What a to e, i,
// j and x to z mean depends on the kind: the public method that pushes and the case in _apply must
// agree on it.
struct ScratchDeck::Request {
  // A new kind needs a case in _apply as well; the switch there has no default, so a kind without
  // one would be dropped in silence.
  enum Kind : int32_t {
    SampleRate,
    Play,
    Stop,
    SeekTo,
    Align,
    LoopPoints,
    LoopActive,
    ResampleSpeed,
    Tempo,
    Pitch,
    PitchRatio,
    Frozen,
    ResetSpeed,
    Keylock,
    StartOverride,
    EndOverride,
    NudgeRamp,
    NudgeStretch,
    EndNudge,
    StartSeek,
    StopSeek,
    MotionMode,
    Touch,
    Release,
    ScratchMove,
    WheelSpeed,
    PlatterRunning,
    WheelMotion,
    Quantize,
    MasterTiming,
    BeginExternal,
    EndExternal,
    External,
    Resync,
    TrackBpm
  };
  Request() = default;
  explicit Request(Kind kind, double a = 0.0, double b = 0.0, int32_t i = 0, int32_t j = 0, bool x = false)
      : kind(kind), a(a), b(b), i(i), j(j), x(x) {}

  Kind kind = Play;
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0;
  int32_t i = 0, j = 0;
  bool x = false, y = false, z = false;
};

// Sets up reader and engine, then takes the tunable constants from the state map if the listener
// has one; without a map the members keep their defaults.
ScratchDeck::ScratchDeck(std::shared_ptr<DirectAccessSource> source, double outputRate, bool elastique, int32_t deck,
                         EngineListener* listener, Device* device)
    : _deck(deck),
      _listener(listener),
      _device(device),
      _source(std::move(source)),
      _elastique(elastique),
      _requests(std::make_unique<Velk::RequestQueue<Request, kRequestCapacity>>()),
      _outputRate(outputRate) {
  // Ratios of 1.0 count as steady, so the unfilled part of the ring does not make _analyseSpeed
  // report an unstable record.
  std::fill(std::begin(_ratioHistory), std::end(_ratioHistory), 1.0);
  if (elastique)
    _reader = std::make_unique<ElastiqueReader>(_source, device ? std::max(1, device->timeStretchMode()) : 1, device);
  else
    _reader = std::make_unique<TimeStretchReader>(_source, listener);
  _reader->setForceBasic(_stretch == 1.0);
  _engine = std::make_unique<DeckEngine>(deck, listener, device);
  _engine->setOutputSampleRate(outputRate);
  // Writes limits and loop points into the engine, so the engine has to exist by now.
  _updateLimits();
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    _detectionContext = BeatDetectionContext::fromStateMap(map);
    _nudgeTimeProperty = map->getProperty(kNudgeTimePath);
    _decreaseProperty = map->getProperty(kDecreasePath);
    _increaseProperty = map->getProperty(kIncreasePath);
    _thresholdProperty = map->getProperty(kThresholdPath);
    _lowFilterProperty = map->getProperty(kLowFilterPath);
    _elastiqueNudgeProperty = map->getProperty(kElastiqueNudgePath);
    // stateChanged tells the properties apart by comparing pointers with the members, so all six
    // members are set before the first call. Calling it by hand loads the present value; the
    // observer brings later ones.
    for (Property* property : {_nudgeTimeProperty.get(), _decreaseProperty.get(), _increaseProperty.get(),
                               _thresholdProperty.get(), _lowFilterProperty.get(), _elastiqueNudgeProperty.get()}) {
      if (!property)
        continue;
      stateChanged(property);
      property->addObserver(this);
    }
  }
  // Comes after the constants are read, since the gate's steps are worked out from them.
  _updatePowerCutSteps();
  // Gives the getters of other threads a valid snapshot before the first block has run.
  _publish();
}

// The source's thread is stopped before the reader, which was built on the same source, is
// released.
ScratchDeck::~ScratchDeck() {
  if (_source)
    _source->stopThread(-1);
  _reader->release();
}

// Copies a changed constant into its atomic, from where the audio thread takes it up later: the
// gate times, for instance, turn into per-frame steps at the next block's _updatePowerCutSteps.
// The present value serves as the fallback of readFloat.
void ScratchDeck::stateChanged(Property* property) {
  if (!property || !property->stateMap())
    return;
  const char* path = property->path().c_str();
  ConstantsReader constants(property->stateMap(), "");
  // Leaves the target as it is when the property has no such translator.
  auto readNormalized = [&](std::atomic<double>& target) {
    if (ilx::RefPtr<NormalizedFloatTranslator> number = property->translatorAs<NormalizedFloatTranslator>())
      target.store(number->unnormalizedValue(), std::memory_order_relaxed);
  };
  if (property == _nudgeTimeProperty.get()) {
    _nudgeRampTime.store(constants.readFloat(path, float(_nudgeRampTime.load())), std::memory_order_relaxed);
  } else if (property == _decreaseProperty.get()) {
    readNormalized(_powerCutHalfLife);
  } else if (property == _increaseProperty.get()) {
    readNormalized(_powerCutRiseTime);
  } else if (property == _thresholdProperty.get()) {
    readNormalized(_powerCutThreshold);
  } else if (property == _lowFilterProperty.get()) {
    const float filter = constants.readFloat(path, _lowFilter.load());
    _lowFilter.store(filter, std::memory_order_relaxed);
    // The tolerance for slow drift in _analyseSpeed: with a filter of 0.02 the averaged speed may
    // differ by 0.005 before it is taken over.
    _quarterLowFilter.store(filter / 4.0f, std::memory_order_relaxed);
  } else if (property == _elastiqueNudgeProperty.get()) {
    _elastiqueNudgeThreshold.store(constants.readFloat(path, _elastiqueNudgeThreshold.load()),
                                   std::memory_order_relaxed);
  }
}

// ---- hand-over -------------------------------------------------------------------------------------

void ScratchDeck::_push(const Request& request) {
  // A full queue loses the new request, not the oldest one, and the caller does not wait; the
  // count keeps a trace of it where the assertion is not active.
  if (!_requests->push(request)) {
    _dropped.fetch_add(1, std::memory_order_relaxed);
    VELK_RT_ASSERT(!"scratch deck request queue full");
  }
}

// Takes the busy flag if it is free, without waiting. 0 is free, 1 is a thread that drains or
// renders, 2 is a track being loaded. The acquire here pairs with the release in _leave, so the
// new holder sees all that the last one wrote to the plain members.
bool ScratchDeck::_tryEnter() {
  int32_t expected = 0;
  return _busy.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void ScratchDeck::_leave() {
  _busy.store(0, std::memory_order_release);
}

// Lets requests take effect without rendering a block. False means that another thread holds the
// deck; the requests then stay queued for a later drain.
bool ScratchDeck::applyRequests() {
  if (!_tryEnter())
    return false;
  _drain();
  _publish();
  _leave();
  return true;
}

// Call only with the busy flag held, because the queue allows one consumer at a time. Requests
// pushed while the loop runs are taken too, in the order of the queue.
void ScratchDeck::_drain() {
  Request request;
  while (_requests->pop(request))
    _apply(request);
}

// Copies the state that other threads may ask for. The fields are separate relaxed atomics, so a
// thread that reads two of them may get one from this block and one from the block before.
void ScratchDeck::_publish() {
  const bool externalHeld = _engine->isExternallyDriven() || _wheelHeld;
  _published.playing.store(_playing, std::memory_order_relaxed);
  _published.loopActive.store(_engine->isLoopActive(), std::memory_order_relaxed);
  _published.overrideActive.store(_engine->isSpeedOverrideActive(), std::memory_order_relaxed);
  _published.nudging.store(_nudgeRampActive || _stretchNudgeActive, std::memory_order_relaxed);
  _published.seeking.store(_seeking, std::memory_order_relaxed);
  // Under timecode the jump flag stands in for a held wheel, and the deck counts as free running
  // only once the record has moved and its speed is steady.
  _published.wheelHeld.store(_externalControl ? _jumpFlag : externalHeld, std::memory_order_relaxed);
  _published.freeRunning.store(_externalControl ? !_jumpFlag && _hasMoved : !externalHeld, std::memory_order_relaxed);
  _published.scratchActive.store(_engine->isScratching(), std::memory_order_relaxed);
  _published.jump.store(_jumpFlag, std::memory_order_relaxed);
  // Back from stretched to track frames: an engine position of 80000 at a stretch of 1.25 is
  // reported as 100000. The room the engine has past the track's end is cut off here.
  const double reported = std::trunc(_engine->getReportedPosition() * _stretch);
  _published.position.store(int32_t(std::min(reported, _trackLength())), std::memory_order_relaxed);
  _published.loopPasses.store(_engine->loopPasses(), std::memory_order_relaxed);
  _published.minPosition.store(_minPosition * _stretch, std::memory_order_relaxed);
}

// Runs one request on the thread that holds the busy flag. The private methods called here change
// engine, reader and members without further locking.
void ScratchDeck::_apply(const Request& r) {
  switch (r.kind) {
    case Request::SampleRate:
      _setSampleRate(r.a);
      break;
    case Request::Play:
      _play();
      break;
    case Request::Stop:
      _stop();
      break;
    case Request::SeekTo:
      _seekTo(r.i, r.x);
      break;
    case Request::Align:
      _alignPosition(r.i);
      break;
    case Request::LoopPoints:
      _setLoopPoints(r.i, r.j);
      break;
    case Request::LoopActive:
      _engine->setLoopActive(r.x);
      _reader->setLoopActive(r.x);
      // A loop change is news to the reader, so a resting deck has to render its settling frames
      // again before it may skip blocks.
      _restingFrames = 0;
      break;
    case Request::ResampleSpeed:
      _setResampleSpeed(r.a, r.x);
      break;
    case Request::Tempo:
      _setTempo(r.a, r.x);
      break;
    case Request::Pitch:
      _setPitch(r.a);
      break;
    case Request::PitchRatio:
      _setPitchRatio(r.a);
      break;
    case Request::Frozen:
      _setFrozen(r.x);
      break;
    case Request::ResetSpeed:
      // Not applied at once: the target is set and _beforeFrames hands it to the engine at the
      // start of the next block. The call also ends a freeze, which a new tempo or pitch would
      // not.
      _setResampleSpeed(1.0, false);
      _setTempo(1.0, false);
      _setPitch(1.0);
      break;
    case Request::Keylock:
      _keylock = r.x;
      _engine->setKeylock(r.x);
      break;
    case Request::StartOverride:
      _startSpeedOverride(r.a);
      break;
    case Request::EndOverride:
      _endSpeedOverride();
      break;
    case Request::NudgeRamp:
      _nudgeRamp(r.a);
      break;
    case Request::NudgeStretch:
      _nudgeStretch(r.a);
      break;
    case Request::EndNudge:
      _endNudge();
      break;
    case Request::StartSeek:
      _startSeek(r.x);
      break;
    case Request::StopSeek:
      _stopSeek(r.x);
      break;
    case Request::MotionMode:
      _setMotionMode(r.i);
      break;
    case Request::Touch:
      _touchWheel(r.x);
      break;
    case Request::Release:
      _releaseWheel();
      break;
    case Request::ScratchMove:
      _scratchMove(r.a);
      break;
    case Request::WheelSpeed:
      _setWheelSpeed(r.x, r.a);
      break;
    case Request::PlatterRunning:
      _engine->setPlatterRunning(r.x);
      break;
    case Request::WheelMotion:
      _engine->setMotorRamp(r.x, r.a, r.b);
      break;
    case Request::Quantize:
      _engine->setQuantizeTo16th(r.x);
      break;
    case Request::MasterTiming:
      _engine->setMasterTiming(r.a, r.b, r.x);
      break;
    case Request::BeginExternal:
      _beginExternalControl();
      break;
    case Request::EndExternal:
      _endExternalControl();
      break;
    case Request::External:
      _applyExternalControl(r);
      break;
    case Request::Resync:
      _engine->requestRelativeResync(r.x);
      break;
    case Request::TrackBpm:
      _engine->setTrackBpm(r.a);
      break;
  }
}

// ---- public requests -------------------------------------------------------------------------------

void ScratchDeck::setSampleRate(double rate) {
  _push(Request(Request::SampleRate, rate));
}

void ScratchDeck::play() {
  _push(Request(Request::Play));
}

void ScratchDeck::stop() {
  _push(Request(Request::Stop));
}

// Takes track frames. The move happens at the next drain, so the published position still shows
// the old place right after this call.
void ScratchDeck::seekTo(int32_t newPosition, bool wrapIntoLoop) {
  _push(Request(Request::SeekTo, 0.0, 0.0, newPosition, 0, wrapIntoLoop));
}

void ScratchDeck::alignPosition(int32_t frame) {
  _push(Request(Request::Align, 0.0, 0.0, frame));
}

void ScratchDeck::setLoopPoints(int32_t in, int32_t out) {
  _push(Request(Request::LoopPoints, 0.0, 0.0, in, out));
}

void ScratchDeck::setLoopActive(bool active) {
  _push(Request(Request::LoopActive, 0.0, 0.0, 0, 0, active));
}

// With applyNow false the speed waits for the next block's _beforeFrames, where a turning platter
// or a jog still goes first.
void ScratchDeck::setResampleSpeed(double speed, bool applyNow) {
  _push(Request(Request::ResampleSpeed, speed, 0.0, 0, 0, applyNow));
}

// keepBase changes the running tempo but not the base tempo to which the deck returns after
// timecode control.
void ScratchDeck::setTempo(double tempo, bool keepBase) {
  _push(Request(Request::Tempo, tempo, 0.0, 0, 0, keepBase));
}

void ScratchDeck::setPitch(double pitch) {
  _push(Request(Request::Pitch, pitch));
}

void ScratchDeck::setPitchRatio(double pitch) {
  _push(Request(Request::PitchRatio, pitch));
}

void ScratchDeck::setFrozen(bool on) {
  _push(Request(Request::Frozen, 0.0, 0.0, 0, 0, on));
}

void ScratchDeck::resetSpeedState() {
  _push(Request(Request::ResetSpeed));
}

void ScratchDeck::setKeylock(bool on) {
  _push(Request(Request::Keylock, 0.0, 0.0, 0, 0, on));
}

void ScratchDeck::startSpeedOverride(double referenceSpeed) {
  _push(Request(Request::StartOverride, referenceSpeed));
}

void ScratchDeck::endSpeedOverride() {
  _push(Request(Request::EndOverride));
}

void ScratchDeck::nudgeRamp(double ratio) {
  _push(Request(Request::NudgeRamp, ratio));
}

void ScratchDeck::nudgeStretch(double ratio) {
  _push(Request(Request::NudgeStretch, ratio));
}

void ScratchDeck::endNudge() {
  _push(Request(Request::EndNudge));
}

void ScratchDeck::startSeekForward() {
  _push(Request(Request::StartSeek));
}

// The flag in x means backward, both here and in stopSeekBackward.
void ScratchDeck::startSeekBackward() {
  _push(Request(Request::StartSeek, 0.0, 0.0, 0, 0, true));
}

void ScratchDeck::stopSeekForward() {
  _push(Request(Request::StopSeek));
}

void ScratchDeck::stopSeekBackward() {
  _push(Request(Request::StopSeek, 0.0, 0.0, 0, 0, true));
}

void ScratchDeck::setMotionMode(int32_t mode) {
  _push(Request(Request::MotionMode, 0.0, 0.0, mode));
}

void ScratchDeck::touchWheel(bool withPlatter) {
  _push(Request(Request::Touch, 0.0, 0.0, 0, 0, withPlatter));
}

void ScratchDeck::releaseWheel() {
  _push(Request(Request::Release));
}

void ScratchDeck::scratchMove(double delta) {
  _push(Request(Request::ScratchMove, delta));
}

void ScratchDeck::setWheelSpeed(bool active, double speed) {
  _push(Request(Request::WheelSpeed, speed, 0.0, 0, 0, active));
}

void ScratchDeck::setPlatterRunning(bool running) {
  _push(Request(Request::PlatterRunning, 0.0, 0.0, 0, 0, running));
}

void ScratchDeck::setWheelMotion(bool active, double rampUp, double rampDown) {
  _push(Request(Request::WheelMotion, rampUp, rampDown, 0, 0, active));
}

void ScratchDeck::setQuantizeTo16th(bool on) {
  _push(Request(Request::Quantize, 0.0, 0.0, 0, 0, on));
}

void ScratchDeck::setMasterTiming(double barPhase, double bpm, bool valid) {
  _push(Request(Request::MasterTiming, barPhase, bpm, 0, 0, valid));
}

void ScratchDeck::beginExternalControl() {
  _push(Request(Request::BeginExternal));
}

void ScratchDeck::endExternalControl() {
  _push(Request(Request::EndExternal));
}

// Position is in track frames; it is divided by the stretch only when the request is applied,
// because the same request may change the stretch first.
void ScratchDeck::applyExternalControl(double position, double speed, double scale, double ratio, double elapsed,
                                       bool relative, bool holdTracking, bool forceResync) {
  Request r(Request::External, position, speed, 0, 0, relative);
  r.c = scale;
  r.d = ratio;
  r.e = elapsed;
  r.y = holdTracking;
  r.z = forceResync;
  _push(r);
}

void ScratchDeck::requestRelativeResync(bool suppress) {
  _push(Request(Request::Resync, 0.0, 0.0, 0, 0, suppress));
}

// ---- set-up ----------------------------------------------------------------------------------------

void ScratchDeck::_setSampleRate(double rate) {
  _outputRate = rate;
  _engine->setOutputSampleRate(rate);
  _updatePowerCutSteps();
}

// Prepares the deck for a new track and waits until the audio thread is out of it, so it must not
// be called from a thread that already holds the busy flag.
void ScratchDeck::trackLoaded(double trackRate) {
  // The reader's and detector's set-up allocates: it runs here, on the loader's thread, while the
  // audio thread stays out (its blocks render silence meanwhile).
  for (;;) {
    // Set anew in each round, because a failed exchange overwrites it with the value it found.
    int32_t expected = 0;
    if (_busy.compare_exchange_strong(expected, 2, std::memory_order_acquire))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  _trackRate = trackRate;
  _reader->setSampleRate(trackRate);
  // Reader and engine get the rate first, then the limits, which reach one second of that rate
  // beyond both ends of the track.
  _engine->setSourceSampleRate(trackRate);
  _updateLimits();
  const int32_t length = _source ? _source->length() : 0;
  if (trackRate > 0.0) {
    auto map = std::make_shared<BeatMap>(length / trackRate, int32_t(trackRate), false);
    auto detector = std::make_shared<BeatDetector>(trackRate, length, map, _detectionContext);
    _reader->setBeatMap(map);
    _reader->setBeatDetector(detector);
    // The old detector is kept alive, not freed: another thread may have loaded its raw pointer
    // from _detector just before and still be calling it.
    if (_beatDetector)
      _retiredDetectors.push_back(_beatDetector);
    _beatDetector = detector;
    _beatMap = map;
    // Published last and with release order, so that a thread which loads the pointer with acquire
    // sees a detector that is fully built and joined to its map.
    _detector.store(detector.get(), std::memory_order_release);
  }
  _resetSpeedHistory();
  _restingFrames = 0;
  _publish();
  _leave();
}

double ScratchDeck::_trackLength() const {
  return _source ? double(_source->length()) : 0.0;
}

// Limits run from one second before the track to one second after it, in stretched frames. With
// 441000 frames at 44100 Hz and a stretch of 2 they are -22050 and 242550, and a loop point at
// 88200 becomes 44100. Run it again after a change of stretch, track rate, length or loop points,
// or the engine compares positions in the wrong scale.
void ScratchDeck::_updateLimits() {
  _minPosition = -_trackRate / _stretch;
  _maxPosition = (_trackRate + _trackLength()) / _stretch;
  _engine->setMinPosition(_minPosition);
  _engine->setMaxPosition(_maxPosition);
  _engine->setLoopPoints(int32_t(_loopIn / _stretch), int32_t(_loopOut / _stretch));
}

// Turns the gate's times into per-frame steps. A half-life of 0.01 s at 48000 Hz halves the gain
// over 480 frames; a rise time of 0.01 s adds 1/480 per frame. It runs in each block with a loaded
// track or without, so the values used last are remembered and the pow is worked out only when one
// has changed.
void ScratchDeck::_updatePowerCutSteps() {
  const double halfLife = _powerCutHalfLife.load(std::memory_order_relaxed);
  if (halfLife != _decayFor[0] || _outputRate != _decayFor[1]) {
    _decayFor[0] = halfLife;
    _decayFor[1] = _outputRate;
    // A half-life of no length closes the gate at once.
    _decayFactor = halfLife > 0.0 ? std::pow(0.5, 1.0 / (halfLife * _outputRate)) : 0.0;
  }
  const double riseTime = _powerCutRiseTime.load(std::memory_order_relaxed);
  if (riseTime != _riseFor[0] || _outputRate != _riseFor[1]) {
    _riseFor[0] = riseTime;
    _riseFor[1] = _outputRate;
    _riseStep = riseTime > 0.0 ? 1.0 / (riseTime * _outputRate) : 1.0;
  }
}

// ---- transport -------------------------------------------------------------------------------------

void ScratchDeck::_play() {
  _playing = true;
  _engine->play();
  // Reads _playing, so the flag has to be set before.
  _audibility();
}

void ScratchDeck::_stop() {
  _playing = false;
  _engine->stop();
  _audibility();
}

// Takes track frames, from one second before the track up to its length. The division truncates:
// 100001 at a stretch of 1.25 becomes 80000, which is published as 100000.
void ScratchDeck::_seekTo(int32_t newPosition, bool wrapIntoLoop) {
  VELK_RT_ASSERT(newPosition >= _minPosition * _stretch);
  VELK_RT_ASSERT(newPosition <= _trackLength());
  _position = std::trunc(newPosition / _stretch);
  _engine->setPosition(_position, wrapIntoLoop);
  // Read back because the engine may settle on another place than asked for, for instance when it
  // wraps into the loop.
  _position = _engine->getPosition();
}

// Moves the deck to a track frame by a shift instead of a seek: frame 1000 at a stretch of 2 with
// the deck at 480 gives a shift of 20. The reader follows by what the engine reports as applied,
// except during a speed override, when it has a stretch of its own.
void ScratchDeck::_alignPosition(int32_t frame) {
  const int32_t shift = int32_t(std::trunc(frame / _stretch - _position));
  _position += shift;
  const int32_t applied = _engine->shiftPosition(shift, true, false);
  if (!_engine->isSpeedOverrideActive())
    _reader->alignPosition(applied);
  _restingFrames = 0;
}

// The points are kept in track frames and scaled anew for each stretch, so rounding does not add
// up over many tempo changes.
void ScratchDeck::_setLoopPoints(int32_t in, int32_t out) {
  _loopIn = in;
  _loopOut = out;
  _updateLimits();
}

// ---- speeds ----------------------------------------------------------------------------------------

void ScratchDeck::_applyStretch() {
  // In this mode a stopped deck does not seek by stretch; _afterFrames multiplies its steps by the
  // seek speed instead, and doing both would count it twice.
  const double seek = _cdjMode && !_playing ? 1.0 : _seekSpeed;
  const double e = seek * _appliedTempo * _nudgeRatio / _pitch;
  // Outside 0.01 to 10 the last stretch stays in force. The range test is negated so that a value
  // that is not a number is turned away too.
  if (e == _stretch || !(e >= double(0.01f) && e <= 10.0))
    return;
  // The track position (position × stretch) stays where it is.
  const int32_t shift = int32_t(std::trunc(_stretch / e * _position - _position));
  _position += shift;
  _stretch = e;
  if (!_engine->isSpeedOverrideActive())
    _setReaderStretch(e, shift);
  // Asked before _updateLimits rescales the loop points; afterwards the old position would be held
  // against the new loop.
  const bool inside = _engine->isInsideLoop();
  _updateLimits();
  _engine->shiftPosition(shift, false, inside);
  _engine->setTempoFactor(_appliedResample * _stretch);
}

void ScratchDeck::_applyEngineSpeed(double resampleOffset) {
  double v = (_appliedResample + resampleOffset) * _nudgeFactor * _pitch;
  if (_seeking && _seekBackward)
    v = -v;
  _engine->setSpeed(v);
  _engine->setTempoFactor(_appliedResample * _stretch);
}

void ScratchDeck::_applyTempo() {
  if (_tempo == _appliedTempo)
    return;
  _appliedTempo = _tempo;
  _applyStretch();
}

// Target and applied speed are set together, so the next block finds no difference that would undo
// the freeze.
void ScratchDeck::_freeze() {
  _resampleTarget = _appliedResample = double(0.1f);
  _applyEngineSpeed();
  _engine->setFrozen(true, _keylock);
  _frozen = true;
}

void ScratchDeck::_setResampleSpeed(double speed, bool applyNow) {
  if (std::fabs(speed) < 0.0001) {
    _freeze();
    return;
  }
  // Comes before the comparison with the target, because with key lock the end of a freeze sets
  // target and applied speed to 1.0.
  if (_frozen)
    _setFrozen(false);
  if (speed == _resampleTarget)
    return;
  _resampleTarget = std::max(speed, 0.01);
  if (applyNow) {
    _appliedResample = _resampleTarget;
    _applyEngineSpeed();
  }
}

// A tempo of 0 freezes the deck and is then kept as 0.01, so the stretch has no zero in it. Tempos
// above 10 are ignored.
void ScratchDeck::_setTempo(double tempo, bool keepBase) {
  if (tempo == 0.0 && !_frozen)
    _freeze();
  tempo = std::max(tempo, double(0.01f));
  if (tempo == _tempo || tempo > 10.0)
    return;
  _tempo = tempo;
  if (!keepBase)
    _baseTempo = tempo;
  _applyTempo();
}

void ScratchDeck::_setReaderStretch(double factor, int32_t shift) {
  _reader->setStretchFactor(factor, shift);
  // At a factor of 1 there is nothing to stretch (no key lock, no key shift): the track plays as it
  // is, through the basic reader, and an élastique reader's stretcher costs nothing.
  _reader->setForceBasic(factor == 1.0);
  _restingFrames = 0;
}

// Changes the pitch and keeps the tempo: at pitch 2 the engine runs twice as fast over a stretch
// half as large, so the track passes at the same rate.
void ScratchDeck::_setPitch(double pitch) {
  if (pitch == _pitch || !(pitch >= 0.1 && pitch <= 10.0))
    return;
  _pitch = pitch;
  _engine->shiftPosition(0, true, false);
  _applyStretch();
  _applyEngineSpeed();
  _updateLimits();
}

// Unlike _setPitch, this speeds up the track along with the pitch, until another factor makes
// _applyStretch work the pitch in.
void ScratchDeck::_setPitchRatio(double pitch) {
  if (pitch == _pitch || !(pitch >= 0.1 && pitch <= 10.0))
    return;
  // The stretch keeps its value until a factor changes, so the track position stays.
  _pitch = pitch;
  _applyEngineSpeed();
}

void ScratchDeck::_setFrozen(bool on) {
  if (on) {
    _freeze();
    return;
  }
  if (!_frozen)
    return;
  // With key lock the deck goes on at normal speed. Without it the slow speed of the freeze
  // remains until a new resample speed arrives.
  if (_keylock) {
    _resampleTarget = _appliedResample = 1.0;
    _applyEngineSpeed();
  }
  _engine->setFrozen(false, _keylock);
  _frozen = false;
}

// Gives the reader a stretch made from the reference speed while _stretch keeps the normal one.
// The shift converts the engine's position between the two: position 80000 at stretch 1.25 and n
// of 1.0 give 20000. Until the override ends, render reads at the engine's position instead of
// _position.
void ScratchDeck::_startSpeedOverride(double referenceSpeed) {
  if (_engine->isSpeedOverrideActive())
    return;
  const double s = _externalControl ? _lastExternalSpeed : referenceSpeed;
  const double n = s * _seekSpeed / _pitch * _nudgeRatio;
  const double p = _engine->getPosition();
  const int32_t shift = int32_t(std::trunc(p * _stretch / n - p));
  _setReaderStretch(n, shift);
  _engine->startSpeedOverride(_appliedResample * _nudgeFactor * _pitch, shift);
}

// Returns the reader to the normal product of factors and takes the deck's position over from the
// engine, which led during the override. If n equals _stretch, the shift comes out as 0.
void ScratchDeck::_endSpeedOverride() {
  if (!_engine->isSpeedOverrideActive())
    return;
  _engine->endSpeedOverride(0.0);
  const double n = _seekSpeed / _pitch * _nudgeRatio * _appliedTempo;
  const double p = _engine->getPosition();
  _setReaderStretch(n, int32_t(std::trunc(p * _stretch / n - p)));
  _position = p;
}

// ---- nudging and seeking ---------------------------------------------------------------------------

void ScratchDeck::_nudgeRamp(double ratio) {
  _nudgeFactor = 1.0;
  _rampCounter = 0;
  _nudgeTarget = ratio;
  _rampLength = int32_t(_nudgeRampTime.load(std::memory_order_relaxed) * _outputRate);
  _nudgeRampActive = true;
}

// Nudges through the stretch, so the engine's speed stays the same. While one is active another
// ratio is ignored; _endNudge has to come first.
void ScratchDeck::_nudgeStretch(double ratio) {
  if (_stretchNudgeActive)
    return;
  _nudgeRatio = ratio;
  _applyStretch();
  _stretchNudgeActive = true;
}

void ScratchDeck::_endNudge() {
  if (_nudgeRampActive) {
    _nudgeRampActive = false;
    _nudgeFactor = 1.0;
    _applyEngineSpeed();
  }
  if (_stretchNudgeActive) {
    _stretchNudgeActive = false;
    _nudgeRatio = 1.0;
    _applyStretch();
  }
}

// Starts at double speed, and _afterFrames raises it from there. With the wheel held only the wish
// and its direction are kept for _releaseWheel.
void ScratchDeck::_startSeek(bool backward) {
  _seekBackward = backward;
  if (_wheelHeld) {
    _seekPending = true;
    return;
  }
  _seeking = true;
  _seekSpeed = 2.0;
  _seekFrames = 0;
  _applyStretch();
  _applyEngineSpeed();
}

void ScratchDeck::_stopSeek(bool backward) {
  _seekSpeed = 1.0;
  _seeking = _seekPending = _seekBackward = false;
  if (backward)
    _seekFrames = 0;
  // While the wheel is held a seek is only pending and its speed not in use, so there is nothing
  // to take back for a forward stop.
  if (backward || !_wheelHeld) {
    _applyStretch();
    _applyEngineSpeed();
  }
}

// ---- wheel -----------------------------------------------------------------------------------------

void ScratchDeck::_setMotionMode(int32_t mode) {
  // Mode 0 turns both engine modes off, 1 turns both on and 2 turns on the jog mode alone. Other
  // numbers keep the mode but still clear the ratio history.
  if (mode >= 0 && mode <= 2) {
    _engine->setJogMode(mode != 0);
    _engine->setCdjMode(mode == 1);
    _cdjMode = mode == 1;
  }
  std::fill(std::begin(_ratioHistory), std::end(_ratioHistory), 1.0);
  _audibility();
}

// Has no effect during a speed override: the wheel then does not count as held either.
void ScratchDeck::_touchWheel(bool withPlatter) {
  if (_engine->isSpeedOverrideActive())
    return;
  if (_seeking) {
    // The seek waits, in its direction, until the wheel is released.
    const bool backward = _seekBackward;
    _seekSpeed = 1.0;
    // Cleared before the speed is applied, so that the engine runs forward again although the
    // direction stays stored as backward.
    _seeking = false;
    _seekBackward = backward;
    _seekPending = true;
    _applyStretch();
    _applyEngineSpeed();
  }
  _wheelHeld = true;
  _engine->touch(withPlatter);
  _audibility();
}

void ScratchDeck::_releaseWheel() {
  // Has to be cleared before _startSeek, which would otherwise put the waiting seek off once more.
  _wheelHeld = false;
  if (_seekPending) {
    _seekPending = false;
    _startSeek(_seekBackward);
  }
  _engine->release();
  _audibility();
}

// With key lock, or when the engine is not scratching, the engine deals with the move. Otherwise
// the move becomes a speed offset of ten times the delta, which _beforeFrames applies: a delta of
// 0.02 turns a speed of 1.0 into 1.2.
void ScratchDeck::_scratchMove(double delta) {
  if (_keylock || !_engine->isScratching()) {
    _engine->wheelMove(delta);
    return;
  }
  _engine->touchBriefly();
  // Each move starts the jog's timing anew, so the jog ends a set time after the last move and not
  // after the first.
  _jogBlockCounter = 0;
  const double a = 10.0 * delta;
  if (_elastique) {
    const double g =
        takeShared(sharedElastiqueNudgeThreshold, _elastiqueNudgeThreshold.load(std::memory_order_relaxed));
    // Small changes are passed over for this reader: with a threshold of 0.1 the new offset must
    // differ by more than 0.01, so 0.2 to 0.205 keeps 0.2.
    if (std::fabs(_jogOffset - a) > g * g)
      _jogOffset = a;
  } else {
    _jogOffset = a;
  }
  if (!_readerScratching)
    _reader->setScratching(true);
  _readerScratching = true;
  _jogHolding = false;
}

// With key lock the engine takes the platter's speed; without it the speed becomes a factor on the
// resample target, which _beforeFrames applies. The path not in use is set back to 1.0, so the
// speed does not count twice.
void ScratchDeck::_setWheelSpeed(bool active, double speed) {
  if (!active) {
    _platterOverride = false;
    _engine->setPlatterSpeed(false, 1.0);
    _platterFactor = 1.0;
    if (_readerScratching)
      _reader->setScratching(false);
    _readerScratching = false;
    return;
  }
  if (_keylock) {
    _engine->setPlatterSpeed(true, speed);
    _platterFactor = 1.0;
    return;
  }
  _engine->setPlatterSpeed(false, 1.0);
  _platterFactor = speed;
  _platterOverride = true;
  if (!_readerScratching)
    _reader->setScratching(true);
  _readerScratching = true;
}

// ---- audibility ------------------------------------------------------------------------------------

void ScratchDeck::_audibility() {
  if (_cdjMode || _externalControl || _playing || _wheelHeld)
    _fadeIn();
  else
    _fadeOut();
}

// When a fade-out is under way only the direction turns. Counter and length stay, so a gain of
// 40/88 climbs on from there instead of jumping to 0, which would click.
void ScratchDeck::_fadeIn() {
  if (_fadeState == int32_t(Fade::Silent)) {
    _fadeLength = fadeLength(_trackRate, 0.001);
    _fadeCounter = 0;
    _fadeState = int32_t(Fade::FadingIn);
  } else if (_fadeState == int32_t(Fade::FadingOut)) {
    _fadeState = int32_t(Fade::FadingIn);
  }
}

// The counter starts one below the length, so the first faded frame already has a gain just under
// 1, such as 87/88.
void ScratchDeck::_fadeOut() {
  if (_fadeState == int32_t(Fade::Sounding)) {
    _fadeLength = fadeLength(_trackRate, 0.002);
    _fadeCounter = _fadeLength - 1;
    _fadeState = int32_t(Fade::FadingOut);
  } else if (_fadeState == int32_t(Fade::FadingIn)) {
    _fadeState = int32_t(Fade::FadingOut);
  }
}

// ---- the block -------------------------------------------------------------------------------------

void ScratchDeck::_beforeFrames(int32_t count, bool* endJogAfterFrames) {
  if (_platterOverride) {
    const double speed = _platterFactor * _resampleTarget;
    if (speed != _appliedResample) {
      _appliedResample = speed;
      _applyEngineSpeed();
    }
    return;
  }
  if (_readerScratching) {
    const double blocksPer100Ms = 100.0 / (count * 1000.0 / _trackRate);
    ++_jogBlockCounter;
    // Blocks in 100 ms: 441 frames at 44100 Hz last 10 ms, which gives 10. The jog is applied in
    // the first block after a move, runs for 10 blocks, then holds for 10 more before the speed
    // returns to the target. Very long blocks give 0 or 1, and the jog then ends in the second
    // block.
    const int32_t n = int32_t(blocksPer100Ms);
    if (!_jogHolding) {
      if (_jogBlockCounter < 2)
        _applyEngineSpeed(_jogOffset);
      if (_jogBlockCounter >= n) {
        _jogBlockCounter = 0;
        _jogHolding = true;
      }
    } else if (_jogBlockCounter >= n) {
      _appliedResample = _resampleTarget;
      _applyEngineSpeed();
      _readerScratching = false;
      _jogOffset = 0.0;
      *endJogAfterFrames = true;
    }
    return;
  }
  if (_appliedResample != _resampleTarget) {
    _appliedResample = _resampleTarget;
    _applyEngineSpeed();
  }
}

// Fills count frames of both channels and does not wait or fail: when the deck is taken or has no
// track, the output is silence. Each return after _tryEnter must publish and leave, or the deck
// would stay locked and silent.
void ScratchDeck::render(double* left, double* right, int32_t count) {
  if (!_tryEnter()) {
    std::fill(left, left + count, 0.0);
    std::fill(right, right + count, 0.0);
    return;
  }
  VELK_DENORMAL_CHECK();
  _drain();
  if (count <= 0) {
    // No frames: no block length to count the jog's 100 ms in.
    _publish();
    _leave();
    return;
  }
  _updatePowerCutSteps();
  bool endJog = false;
  _beforeFrames(count, &endJog);
  if (_trackRate == 0.0) {
    std::fill(left, left + count, 0.0);
    std::fill(right, right + count, 0.0);
    _publish();
    _leave();
    return;
  }
  const double threshold = _powerCutThreshold.load(std::memory_order_relaxed);
  // A block that ends a jog is not skipped, because the reader still has to hear after the frames
  // that the scratch is over.
  if (!endJog && _rests(count, threshold)) {
    std::fill(left, left + count, 0.0);
    std::fill(right, right + count, 0.0);
    _publish();
    _leave();
    return;
  }
  Device* device = _device.get();
  const bool lowPass = device && device->isQualityNormal();
  std::optional<DirectAccessSource::BlockReads> reads(_source.get());
  // In plain play the engine steps a run of frames at once; each frame still reads where the step
  // before it left the deck. The steps leave the denormal checks to the block's own around the
  // frames. Once a run's positions are known, the reader renders the rest of it in one go: nothing
  // in the run turns the reader or changes the speed, and no position in it reaches the end.
  double ahead[kAheadFrames];
  int32_t aheadCount = 0, aheadUsed = 0;
  for (int32_t i = 0; i < count;) {
    // The ramp moves once per frame and the engine gets a new speed each time, so these frames are
    // stepped singly. The last step is one short of the target, such as 23999/24000 of the way,
    // and the factor stays there until the nudge ends.
    const bool ramping = _nudgeRampActive && _rampCounter < _rampLength;
    if (ramping) {
      _nudgeFactor = 1.0 + (_nudgeTarget - 1.0) * _rampCounter / _rampLength;
      ++_rampCounter;
      _applyEngineSpeed();
    }
    // Reads before it steps, so each output frame belongs to the place the deck was at before the
    // step.
    _reader->process(_engine->isSpeedOverrideActive() ? _engine->getPosition() : _position, left + i, right + i);
    if (_engine->isMovingBackwards() != _readerReverse) {
      _readerReverse = !_readerReverse;
      _reader->setReverse(_readerReverse);
    }
    // Plans a new run once the last one is used up, at most 128 frames and no further than the
    // block. A single frame, a ramp or an engine that does not step evenly gives 0, and the deck
    // moves by one frame.
    if (aheadUsed == aheadCount) {
      const int32_t n = std::min(kAheadFrames, count - i);
      aheadUsed = 0;
      aheadCount = n > 1 && !ramping && _engine->advancesAlike(n, _maxPosition - 0.001) ? n : 0;
      if (aheadCount > 0)
        _engine->advance(ahead, aheadCount);
    }
    if (aheadUsed < aheadCount)
      _position = ahead[aheadUsed++];
    else
      _engine->advance(&_position, 1);
    // The small margin makes a position that stops just short of the limit through rounding count
    // as the end.
    if (_playing && _position >= _maxPosition - 0.001)
      _stop();
    int32_t end = i + 1;
    // Frame i has been read and ahead[0] is the place of the next one. In a run of 4, the three
    // left over are read at ahead[0] to ahead[2], and ahead[3] becomes the position for the frame
    // after the run. If the direction differs from the reader's, the run goes on frame by frame so
    // that the reader can be turned first.
    if (aheadUsed == 1 && aheadCount > 1 && _engine->isMovingBackwards() == _readerReverse) {
      const int32_t rest = aheadCount - 1;
      _reader->processRun(ahead, rest, left + end, right + end);
      _position = ahead[rest];
      aheadUsed = aheadCount;
      end += rest;
    }
    const double speed = std::fabs(_engine->getEffectiveSpeed());
    // The filter's state stays in registers through the run (a member would go through memory at
    // every frame, as the output could alias it).
    double lowPassLeft = _lowPassLeft, lowPassRight = _lowPassRight;
    for (; i < end; ++i) {
      double l = left[i], r = right[i];
      if (lowPass) {
        // Slow scratches sound duller. The fades come after the filter: at speed 0 it holds its last
        // value, which a fade before it would never silence.
        const double a = std::min(speed, 1.0) * std::min(speed, 1.0);
        // The weight a is the speed squared, capped at 1: at half speed a quarter of the new
        // sample joins three quarters of the held one, and from full speed on the sound passes
        // unchanged. The tiny constant keeps the feedback from fading into denormal numbers, which
        // are slow to compute.
        l = a * l + (1.0 - a) * lowPassLeft + 1e-30;
        r = a * r + (1.0 - a) * lowPassRight + 1e-30;
        lowPassLeft = l;
        lowPassRight = r;
      }
      switch (Fade(_fadeState)) {
        case Fade::Sounding:
          break;
        case Fade::Silent:
          l = r = 0.0;
          break;
        case Fade::FadingIn: {
          const double gain = double(_fadeCounter) / _fadeLength;
          l *= gain;
          r *= gain;
          if (++_fadeCounter >= _fadeLength)
            _fadeState = int32_t(Fade::Sounding);
          break;
        }
        case Fade::FadingOut: {
          const double gain = double(_fadeCounter) / _fadeLength;
          l *= gain;
          r *= gain;
          if (--_fadeCounter < 1)
            _fadeState = int32_t(Fade::Silent);
          break;
        }
      }
      // The power-cut gate silences a deck that is slower than the threshold. Closing halves the
      // gain at a fixed rate and opening raises it in a straight line; each may turn into the
      // other midway and keeps the gain, so there is no jump. A speed equal to the threshold
      // changes no state.
      switch (Gate(_powerCutState)) {
        case Gate::Open:
          if (speed < threshold) {
            _powerCutGain = 1.0;
            _powerCutState = int32_t(Gate::Closing);
          }
          break;
        case Gate::Closed:
          l = r = 0.0;
          if (speed > threshold) {
            _powerCutGain = 0.0;
            _powerCutState = int32_t(Gate::Opening);
          }
          break;
        case Gate::Closing:
          l *= _powerCutGain;
          r *= _powerCutGain;
          _powerCutGain *= _decayFactor;
          // The decay alone would not reach 0, so the gate counts as closed at a millionth, after
          // about 20 half-lives. _rests relies on this state being reached.
          if (_powerCutGain < 1e-6) {
            _powerCutGain = 0.0;
            _powerCutState = int32_t(Gate::Closed);
          }
          if (speed > threshold)
            _powerCutState = int32_t(Gate::Opening);
          break;
        case Gate::Opening:
          l *= _powerCutGain;
          r *= _powerCutGain;
          _powerCutGain += _riseStep;
          if (_powerCutGain >= 1.0) {
            _powerCutGain = 1.0;
            _powerCutState = int32_t(Gate::Open);
          }
          if (speed < threshold)
            _powerCutState = int32_t(Gate::Closing);
          break;
      }
      left[i] = l;
      right[i] = r;
    }
    _lowPassLeft = lowPassLeft;
    _lowPassRight = lowPassRight;
  }
  // Ends the block's reads as soon as the frames are done, ahead of the closing steps.
  reads.reset();
  VELK_DENORMAL_CHECK();
  // Told only now, so that the whole block was still read as a scratch.
  if (endJog)
    _reader->setScratching(false);
  _afterFrames(count);
  VELK_DENORMAL_CHECK();
  _publish();
  _leave();
}

// Tells whether the block can be silence without running the frames. It also counts the settling
// frames, so it must be called once per block and before the frames.
bool ScratchDeck::_rests(int32_t count, double threshold) {
  // Frame by frame such a block would read the same place, step nowhere at speed 0, keep the fade
  // silent and the closed gate closed: silence, and nothing changes but the readers' own fades and
  // covers, which end within the settling frames. So after those it is silence in one go. What
  // tells the reader something new (a stretch, a loop, an alignment, a track) starts the settling
  // again; requests that leave the reader alone, like the master timing sent every block, do not.
  const bool ramping = _nudgeRampActive && _rampCounter < _rampLength;
  const double position = _engine->isSpeedOverrideActive() ? _engine->getPosition() : _position;
  // The threshold must not be negative: a speed of 0 would then lie above it and the frame loop
  // would open the gate again.
  const bool still = !_playing && !_seeking && !ramping && !_readerScratching && !_readerReverse &&
                     _fadeState == int32_t(Fade::Silent) && _powerCutState == int32_t(Gate::Closed) &&
                     threshold >= 0.0 && _engine->isStill();
  // A new place, like a seek on a stopped deck, starts the count from 0, so the reader gets to run
  // there before blocks are skipped.
  if (!still || position != _restingPosition) {
    _restingFrames = 0;
    _restingPosition = position;
    return false;
  }
  if (_restingFrames >= kSettlingFrames)
    return true;
  _restingFrames += count;
  return false;
}

// Carries a seek on after the frames: moves a stopped deck by hand and speeds the seek up.
void ScratchDeck::_afterFrames(int32_t count) {
  if (!_seeking)
    return;
  if (!_playing) {
    // In stretched frames, which hold the seek speed already through the stretch. Only in the mode
    // where _applyStretch leaves it out is it multiplied in: 512 frames at a seek speed of 2 make
    // 1024.
    int32_t n = int32_t(_appliedResample * _nudgeFactor * _pitch * count);
    if (_cdjMode)
      n = int32_t(n * _seekSpeed);
    if (_seekBackward)
      n = -n;
    _engine->shiftPosition(n, true, false);
    _position = std::clamp(_position + n, _minPosition, _maxPosition);
  }
  if (_seekSpeed < 10.0) {
    _seekFrames += count;
    // Rises by 0.16 for each full tenth of a second: 2.16 after 4800 frames at 48000 Hz, and 10
    // after 5 seconds. Going in steps keeps the stretch, and the position shift that comes with
    // it, from changing in each block.
    const double s = std::min(std::trunc(10.0 * _seekFrames / _outputRate) * 0.16 + 2.0, 10.0);
    if (s != _seekSpeed) {
      _seekSpeed = s;
      _applyStretch();
    }
  }
}

// ---- timecode --------------------------------------------------------------------------------------

void ScratchDeck::_beginExternalControl() {
  _externalControl = true;
  _hasMoved = false;
  _engine->beginExternalControl();
  _fadeIn();
}

void ScratchDeck::_endExternalControl() {
  _externalControl = false;
  // The record's speed was laid on the tempo with the base kept, so the deck returns to the tempo
  // set before or meanwhile.
  _setTempo(_baseTempo, true);
  _engine->endExternalControl();
  _audibility();
}

void ScratchDeck::_resetSpeedHistory() {
  std::fill(std::begin(_speedHistory), std::end(_speedHistory), 0.0);
  _speedSum = 0.0;
  _speedCount = 0;
  _speedHead = 0;
}

// Smooths the record's speed and returns true when it is too unsteady to follow: a ratio outside
// 0.75 to 1.25, or a speed more than 0.1 from the last. One bad ratio counts until kRatioHistory
// later calls have overwritten it, and calls come only when the speed changes.
bool ScratchDeck::_analyseSpeed(double speed, double ratio) {
  const double absRatio = std::fabs(ratio);
  _ratioHistory[_ratioIndex] = absRatio;
  _ratioIndex = (_ratioIndex + 1) % kRatioHistory;
  // -1.0 marks that no speed has been smoothed yet.
  if (_smoothedExternalSpeed == -1.0)
    _smoothedExternalSpeed = speed;
  const bool overriding = _engine->isSpeedOverrideActive();
  const float lowFilter = takeShared(sharedTimecodeLowFilter, _lowFilter.load(std::memory_order_relaxed));
  // A large step is followed at once, and the history is dropped so that old speeds do not pull
  // the average back.
  if (std::fabs(_smoothedExternalSpeed - speed) > lowFilter && !overriding) {
    _smoothedExternalSpeed = speed;
    _resetSpeedHistory();
  }
  // In a full ring the head is the oldest entry; its value leaves the sum before the new speed
  // overwrites it.
  if (_speedCount == kSpeedHistory)
    _speedSum -= _speedHistory[_speedHead];
  _speedHistory[_speedHead] = speed;
  _speedSum += speed;
  _speedCount = std::min(_speedCount + 1, kSpeedHistory);
  _speedHead = (_speedHead + 1) % kSpeedHistory;
  // Slow drift is taken over only from a full history and only past the quarter filter, so the
  // key-lock split is not changed by small flutter.
  if (_speedCount == kSpeedHistory && !overriding) {
    const double average = _speedSum / kSpeedHistory;
    if (std::fabs(_smoothedExternalSpeed - average) > _quarterLowFilter.load(std::memory_order_relaxed))
      _smoothedExternalSpeed = average;
  }
  auto outside = [](double r) { return r < 0.75 || r > 1.25; };
  if (outside(absRatio) || std::fabs(speed - _lastExternalSpeed) > 0.1)
    return true;
  return std::any_of(std::begin(_ratioHistory), std::end(_ratioHistory), outside);
}

// Works out tempo and motion only when the speed has changed, but passes each update to the
// engine, since the record's position moves on at a constant speed too.
void ScratchDeck::_applyExternalControl(const Request& update) {
  const double position = update.a, speed = update.b, scale = update.c, ratio = update.d, elapsed = update.e;
  if (speed != _lastExternalSpeed) {
    const bool unstable = _analyseSpeed(speed, ratio);
    if (speed > 0.1)
      _hasMoved = true;
    // The key-lock split below follows the smoothed speed; without key lock the deck's motion
    // follows the record as it is.
    if (unstable || !_keylock)
      _smoothedExternalSpeed = speed;
    // An unsteady record gets the base tempo and normal motion, with the jump flag set for the
    // engine. Coming from standstill, the tempo and motion in force are left alone.
    if (unstable) {
      if (_lastExternalSpeed != 0.0) {
        _setTempo(_baseTempo, true);
        _resampleTarget = _appliedResample = 1.0;
        _applyEngineSpeed();
      }
      _jumpFlag = true;
    } else {
      // The deck follows the record at the pitch of its motion; with key lock the stretch takes
      // the record's speed and the motion is slowed by as much, so the pitch stays.
      const double u = _smoothedExternalSpeed * scale;
      // With key lock, a speed of 1.05 over a base of 1.0 gives tempo 1.05 and motion 0.952, whose
      // product is 1. Without key lock it is the base tempo and motion 1.0. At 0 the last split
      // stays, as its inverse does not exist.
      if (u != 0.0) {
        const bool split = _keylock;
        _setTempo((split ? std::fabs(u) : 1.0) + _baseTempo - 1.0, true);
        _resampleTarget = _appliedResample = split ? 1.0 / std::fabs(u) : 1.0;
        _applyEngineSpeed();
      }
      _jumpFlag = false;
    }
    _lastExternalSpeed = speed;
  }
  // Comes last because _setTempo above may have changed the stretch by which position and distance
  // are divided. The distance is 1.8 seconds of track: 75600 stretched frames at 44100 Hz and a
  // stretch of 1.05.
  _engine->applyExternalControl(position / _stretch, speed * scale, update.x, 1.8 * _trackRate / _stretch, _stretch,
                                elapsed, _jumpFlag, update.y, update.z);
}

// ---- beat grid -------------------------------------------------------------------------------------

void ScratchDeck::analyseBlock(float* left, float* right, int32_t count, DirectAccessSource* loader, bool last) {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  if (!detector)
    return;
  detector->feed(
      left, right, count, [loader] { return loader && loader->threadShouldExit(); }, last);
  _push(Request(Request::TrackBpm, detector->getBpm()));
}

void ScratchDeck::getBeatInfo(int32_t position, int32_t* beat, int32_t* number, double* fraction) const {
  *beat = 0;
  *number = 0;
  *fraction = 0.0;
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->getBeatInfo(position, beat, number, fraction);
}

int64_t ScratchDeck::keyLockLateFrames() const {
  return _reader->lateFrames();
}

// -1.0 stands for no detector, here and in getBpm and getBpmAt, while the position and beat
// getters answer 0.
double ScratchDeck::getDetectedBpm() const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getDetectedBpm() : -1.0;
}

double ScratchDeck::getBpm() const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getBpm() : -1.0;
}

double ScratchDeck::getBpmAt(int32_t position) const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getBpmAt(position) : -1.0;
}

// Without a detector the length is 0 and valid is not written, so a caller has to set it to false
// first. Callers also need to check for 0 before they divide.
double ScratchDeck::getBeatLengthAt(int32_t position, bool* valid) const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getBeatLengthAt(position, valid) : 0.0;
}

int32_t ScratchDeck::getBeatIndexAt(int32_t position) const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getBeatIndexAt(position) : 0;
}

int32_t ScratchDeck::getFirstBarPosition() const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getFirstBarPosition() : 0;
}

double ScratchDeck::getBarOffset() const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getBarOffset() : 0.0;
}

int32_t ScratchDeck::getAnchorCount() const {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  return detector ? detector->getAnchorCount() : 0;
}

// Falls back to the source's sample rate while no detector exists, and to 0 without a source.
int32_t ScratchDeck::secondsToPosition(double seconds) const {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    return detector->secondsToPosition(seconds);
  return int32_t(std::trunc((_source ? _source->sampleRate() : 0.0) * seconds));
}

void ScratchDeck::resetTempo() {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->resetTempo();
}

void ScratchDeck::setTrackBpm(double bpm) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->setGuessedBpm(bpm);
}

void ScratchDeck::setBpmOverride(double bpm) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->setCorrectedBpm(bpm);
}

// Scales the detected tempo, not the one in use, so repeated calls do not add up: 87 detected with
// a factor of 2 gives 174 however often it is called.
void ScratchDeck::setTempoMultiplier(double factor, int32_t anchor) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->setBpm(detector->getDetectedBpm() * factor, anchor);
}

void ScratchDeck::setBarOffset(int32_t offset) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->setBarOffset(offset);
}

void ScratchDeck::setBeatGridOffset(int32_t firstBarPosition) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->setFirstBarPosition(firstBarPosition);
}

void ScratchDeck::setBeatAnchor(int32_t position, bool set) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->setBeatAnchor(position, set);
}

void ScratchDeck::moveBeatAnchor(int32_t from, int32_t to) {
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->moveAnchor(from, to);
}

// The count is 0 without a detector and the values are then left unwritten.
void ScratchDeck::serializeBeatMap(int32_t* values, int32_t capacity, int32_t* count) const {
  *count = 0;
  if (BeatDetector* detector = _detector.load(std::memory_order_acquire))
    detector->getBeats(values, capacity, count);
}

// Reads stored analysis into the present detector, so a track with a valid rate must have been
// loaded before; without a detector or a source it returns false.
bool ScratchDeck::readBeatData(juce::InputStream& in) {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  if (!detector) {
    Velk::engineAssertFailed("beatDetector_ != 0", __FILE__, __LINE__);
    return false;
  }
  return _source && detector->readAnalysis(in, _source->getPeakFileVersion(), _source->sampleMode());
}

bool ScratchDeck::writeBeatData(juce::OutputStream& out) {
  BeatDetector* detector = _detector.load(std::memory_order_acquire);
  if (!detector) {
    Velk::engineAssertLog("beatDetector_ != 0", __FILE__, __LINE__, "No beatDetector!");
    return false;
  }
  return detector->writeAnalysis(out);
}
