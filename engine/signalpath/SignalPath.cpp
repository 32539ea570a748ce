// The signal path's object: construction and destruction, the observed engine settings, the deck
// source with its replacement and release, the loads, the format and the engine-thread idle step.
#include "engine/signalpath/SignalPath.h"

#include <QtGlobal>
#include <chrono>
#include <cmath>

#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/Translator.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/audio/Device.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Equalizer.h"
#include "engine/signalpath/SignalPathParts.h"
#include "engine/signalpath/SkipProtectionTimer.h"
#include "engine/signalpath/timecode/TimecodeDecoderInterface.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {

double steadyMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The decoder's quality slope until "/Constants/VinylCutoffSharpness" arrives.
constexpr double kDefaultQualitySlope = 2.5;
// The needle-skip delay until "/Constants/SkipProtectionTime" arrives, and the fixed stop delay.
constexpr double kSkipProtectionSeconds = 0.8;
constexpr double kStopSeconds = 0.4;

}  // namespace

bool SignalPath::_controllerValue(const Property* property, float* value, bool unnormalized) {
  ilx::RefPtr<Translator> translator = property ? property->translator() : nullptr;
  auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
  if (!controller)
    return false;
  *value = unnormalized ? controller->unnormalizedValue() : controller->value();
  return true;
}

namespace {

ilx::RefPtr<StringTranslator> constantOf(const Property* property) {
  return property ? property->translatorAs<StringTranslator>() : nullptr;
}

}  // namespace

// ---- the deck source ------------------------------------------------------------------------------

SignalPath::_SourceUse::_SourceUse(const SignalPath& path) : _path(path) {
  // Counted before the pointer is read: see _sourceUsers.
  _path._sourceUsers.fetch_add(1, std::memory_order_seq_cst);
  _source = _path._source.load(std::memory_order_seq_cst);
}

SignalPath::_SourceUse::~_SourceUse() {
  _path._sourceUsers.fetch_sub(1, std::memory_order_release);
}

TimeStretchableAudioSource* SignalPath::_checked(const _SourceUse& use) const {
  // A path built without a source factory has no deck source by design (its subsystem is missing);
  // with one, a missing source cannot happen and is reported.
  if (!use && _parts) {
    static constexpr Velk::AssertSite kMissingSource{"deckSource_", __FILE__, __LINE__};
    Velk::RealTimeAssertTable::process().fail(kMissingSource);
    VELK_RT_ASSERT(false);
  }
  return use.get();
}

std::shared_ptr<TimeStretchableAudioSource> SignalPath::getDeckSource() const {
  return _deckSource;
}

int SignalPath::retiredSourceCount() {
  std::lock_guard<std::mutex> lock(_retiredLock);
  return static_cast<int>(_retired.size());
}

// ---- construction and destruction ------------------------------------------------------------------

SignalPath::SignalPath(int deck, EngineListener* listener, Device* device, LocationControl* rackArgument,
                       VelkTimer* timer, std::shared_ptr<SignalPathParts> parts)
    : _deckIndex(deck),
      _listener(listener),
      _device(device),
      _velkTimer(timer),
      _parts(std::move(parts)),
      _clockMs(&steadyMilliseconds),
      _tempStreamL(kMaxFrames),
      _tempStreamR(kMaxFrames),
      _sInputL(kMaxFrames),
      _sInputR(kMaxFrames) {
  if (_parts) {
    _equalizer = _parts->createEqualizer();
    _effectsRack = _parts->createEffectsRack(deck, listener, device, rackArgument);
  }
  _retired.reserve(8);
  _replaceSource(true);

  VELK_ASSERT(!_vinylController);
  const double rate = _sampleRate.load(std::memory_order_relaxed);
  _vinylController = _parts ? _parts->createTimecodeDecoder(kTimecodeChunk, rate)
                            : SignalPathParts::createRealTimecodeDecoder(kTimecodeChunk, rate);
  VELK_ASSERT(_vinylController != nullptr);
  if (_vinylController) {
    _vinylController->setQualitySlope(kDefaultQualitySlope);
    _vinylController->setEnabled(true);
  }
  // The free-wheel receiver and both skip-protection timers are registered once, here on the engine
  // thread (the timer refuses the audio thread); the timecode follower arms and disarms them by
  // atomic writes.
  if (_velkTimer)
    _velkTimer->addTimeReceiver(this);
  _skipTimer = std::make_unique<SkipProtectionTimer>(_velkTimer.get(), kSkipProtectionSeconds,
                                                     [this] { _onNeedleSkipTimeout(); });
  _stopTimer = std::make_unique<SkipProtectionTimer>(_velkTimer.get(), kStopSeconds, [this] { _onStopTimeout(); });
  updateTempoFollow();

  if (listener && listener->stateMap()) {
    _observe(_highEqFrequency, "/Engine/Master/HighEqFrequency");
    _observe(_highKillAttenuation, "/Engine/Master/HighKillAttenuation");
    _observe(_mediumKillAttenuation, "/Engine/Master/MediumKillAttenuation");
    _observe(_lowEqFrequency, "/Engine/Master/LowEqFrequency");
    _observe(_lowKillAttenuation, "/Engine/Master/LowKillAttenuation");
    _observe(_useRmsMetersSetting, "/Constants/UseRMSMeters");
    _observe(_skipProtectionTime, "/Constants/SkipProtectionTime");
    _observe(_vinylCutoffSharpness, "/Constants/VinylCutoffSharpness");
    _observe(_speedSmoothing, "/Constants/ExternalControlSpeedSmoothing");
    _observe(_freeWheelTimeout, "/Constants/FreeWheelTimeout");
  }
  // The crossovers are taken at construction and once more at their first change afterwards.
  _lowFrequencyTaken = false;
  _highFrequencyTaken = false;
}

SignalPath::~SignalPath() {
  // Before anything else goes: the timer calls updateTime and the skip callbacks until these return.
  if (_velkTimer)
    _velkTimer->removeTimeReceiver(this);
  _skipTimer.reset();
  _stopTimer.reset();
  std::shared_ptr<TimeStretchableAudioSource> last = _deckSource;
  if (last)
    last->stop();
  else if (_parts)
    VELK_ASSERT(false);
  _source.store(nullptr, std::memory_order_seq_cst);
  _deckSource.reset();
  _vinylController.reset();
  last.reset();
  std::lock_guard<std::mutex> lock(_retiredLock);
  _retired.clear();
}

void SignalPath::_observe(ilx::RefPtr<Property>& kept, const char* path) {
  EngineListener* listener = _lockListener();
  StateMap* map = listener ? listener->stateMap() : nullptr;
  if (!map)
    return;
  kept = map->getProperty(path);
  // Registering delivers the current value at once when the property has one.
  if (kept)
    kept->addObserver(this);
}

EngineListener* SignalPath::_lockListener() const {
  return _listener.get();
}

Device* SignalPath::_lockDevice() const {
  return _device.get();
}

void SignalPath::stateChanged(Property* property) {
  if (!property)
    return;
  if (property == _useRmsMetersSetting.get()) {
    if (ilx::RefPtr<StringTranslator> text = constantOf(property))
      _useRmsMeters.store(text->toBool(), std::memory_order_relaxed);
  } else if (property == _highEqFrequency.get()) {
    float hz = 0.0f;
    if (!_highFrequencyTaken && _equalizer && _controllerValue(property, &hz, true))
      _equalizer->setHighFrequency(hz);
    _highFrequencyTaken = true;
  } else if (property == _highKillAttenuation.get() || property == _mediumKillAttenuation.get()) {
    // Read when a kill is switched on.
  } else if (property == _lowEqFrequency.get()) {
    float hz = 0.0f;
    if (!_lowFrequencyTaken && _equalizer && _controllerValue(property, &hz, true))
      _equalizer->setLowFrequency(hz);
    _lowFrequencyTaken = true;
  } else if (property == _lowKillAttenuation.get()) {
    // Read when the low kill is switched on.
  } else if (property == _skipProtectionTime.get()) {
    if (ilx::RefPtr<StringTranslator> text = constantOf(property))
      _skipTimer->setDelay(text->toFloat());
  } else if (property == _vinylCutoffSharpness.get()) {
    if (ilx::RefPtr<StringTranslator> text = constantOf(property))
      if (_vinylController)
        _vinylController->setQualitySlope(text->toFloat());
  } else if (property == _speedSmoothing.get()) {
    if (ilx::RefPtr<StringTranslator> text = constantOf(property))
      _externalSpeedSmoothing.store(text->toFloat(), std::memory_order_relaxed);
  } else if (property == _freeWheelTimeout.get()) {
    if (ilx::RefPtr<StringTranslator> text = constantOf(property))
      _freeWheelTimeoutMs.store(text->toInt(), std::memory_order_relaxed);
  }
}

// ---- replacing the deck source ---------------------------------------------------------------------

void SignalPath::_replaceSource(bool saveAnalysis) {
  if (_deckSource) {
    _deckSource->setSaveAnalysis(saveAnalysis);
    _deckSource->detachFromDeck();
  }
  std::shared_ptr<TimeStretchableAudioSource> fresh;
  if (_parts) {
    Device* device = _lockDevice();
    // The Device answers the time-stretch mode for new sources through its own setting; the
    // "/Engine/Master/TimeStretchMode" state holds it.
    bool timeStretch = false;
    if (EngineListener* listener = _lockListener())
      if (StateMap* map = listener->stateMap())
        if (Property* mode = map->getProperty("/Engine/Master/TimeStretchMode")) {
          float value = 0.0f;
          timeStretch = _controllerValue(mode, &value, false) && value > 0.0f;
        }
    fresh = _parts->createDeckSource(_sampleRate.load(std::memory_order_relaxed), _deckIndex, timeStretch,
                                     _lockListener(), device);
  }
  {
    std::lock_guard<std::mutex> lock(_retiredLock);
    if (_deckSource)
      _retired.push_back(_deckSource);
    _deckSource = fresh;
    _source.store(fresh.get(), std::memory_order_seq_cst);
  }
  setExternalControl(_externalControl.load(std::memory_order_relaxed), true,
                     _relativeSpeedMode.load(std::memory_order_relaxed));
  if (_effectsRack)
    _effectsRack->setDeckSource(_deckSource);
  _applyMotionMode(_motionMode.load(std::memory_order_relaxed));
  _referenceRatio.store(1.0, std::memory_order_relaxed);
}

void SignalPath::_releaseRetired() {
  std::vector<std::shared_ptr<TimeStretchableAudioSource>> released;
  {
    std::lock_guard<std::mutex> lock(_retiredLock);
    if (_sourceUsers.load(std::memory_order_seq_cst) != 0)
      return;  // a block (or another thread) may still read a retired source: next tick
    for (auto it = _retired.begin(); it != _retired.end();) {
      // A source someone else still holds (the effects rack, an operation's copy) waits on.
      if (it->use_count() == 1) {
        released.push_back(std::move(*it));
        it = _retired.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Destroyed here, outside the lock: a source writes its analysis file as it goes.
  released.clear();
}

// ---- loads -----------------------------------------------------------------------------------------

void SignalPath::load(const QString& path, int saveAnalysis) {
  _replaceSource(saveAnalysis != 0);
  _pendingSeek = -1;
  _endFreeWheel();
  _SourceUse source(*this);
  if (_checked(source))
    source->load(path, false, -1.0, true, false);
}

void SignalPath::endLoads() {
  std::vector<std::shared_ptr<TimeStretchableAudioSource>> sources;
  {
    std::lock_guard<std::mutex> lock(_retiredLock);
    sources = _retired;
  }
  sources.push_back(_deckSource);
  for (const std::shared_ptr<TimeStretchableAudioSource>& source : sources)
    if (source)
      source->endLoad();
}

void SignalPath::loadFromState(const QString& file) {
  _replaceSource(true);
  _pendingSeek = -1;
  _SourceUse source(*this);
  if (_checked(source))
    source->load(file, false, -1.0, true, false);
}

void SignalPath::loadSamplerFile(int /*sampler*/, const QString& path, bool loop) {
  {
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    // A deck that already plays a sampler's file keeps the track saved before.
    if (_savedTrackPath.isEmpty() && !source->getLoadOption()) {
      _savedLoopActive = source->isLoopActive();
      _savedTrackPath = source->getFileName();
      _savedTrackPosition = source->getPosition();
    }
  }
  _replaceSource(true);
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  source->load(path, false, -1.0, true, true);
  source->setLoopActive(loop, false);
}

void SignalPath::restoreDeckTrack() {
  _replaceSource(true);
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  source->setLoopActive(_savedLoopActive, false);
  source->load(_savedTrackPath, false, -1.0, true, false);
  // The saved position is applied once the new source has its track (an idle step), instead of
  // guessing how long decoding takes.
  _pendingSeek = _savedTrackPath.isEmpty() ? -1 : _savedTrackPosition;
  _savedTrackPath.clear();
  _savedLoopActive = false;
  _savedTrackPosition = 0;
}

void SignalPath::_applyPendingSeek() {
  if (_pendingSeek < 0)
    return;
  _SourceUse source(*this);
  if (source && source->isFullyDecoded()) {
    source->seekTo(_pendingSeek);
    _pendingSeek = -1;
  }
}

// ---- format ----------------------------------------------------------------------------------------

void SignalPath::setSampleRate(double sampleRate) {
  if (sampleRate == _sampleRate.load(std::memory_order_relaxed))
    return;
  _SourceUse source(*this);
  if (!_checked(source) && _parts)
    return;  // reported; the rate is applied again by the next call
  _sampleRate.store(sampleRate, std::memory_order_relaxed);
  if (source)
    source->setSampleRate(sampleRate);
  if (_equalizer)
    _equalizer->setSampleRate(sampleRate);
  if (_effectsRack)
    _effectsRack->setSampleRate(sampleRate);
  if (_vinylController)
    _vinylController->setSampleRate(sampleRate);
}

void SignalPath::setBlockSize(int frames) {
  if (frames == _blockSize.load(std::memory_order_relaxed))
    return;
  // The buffers hold kMaxFrames from construction on; the block splits longer blocks, so a new
  // block size never reallocates what the audio thread reads.
  _blockSize.store(frames, std::memory_order_relaxed);
  if (_effectsRack)
    _effectsRack->setBlockSize(static_cast<unsigned>(std::min(frames, kMaxFrames)));
}

// ---- the idle step ---------------------------------------------------------------------------------

void SignalPath::idle() {
  {
    _SourceUse source(*this);
    if (_checked(source)) {
      source->idle();
      notifyPositionAndTempo();
      notifyPlayStateIfChanged();
    }
    if (_effectsRack)
      _effectsRack->idle();
  }
  _applyPendingSeek();
  EngineListener* listener = _lockListener();

  // Meter.
  const double measured = _measuredLevel.load(std::memory_order_relaxed);
  float level = 0.0f;
  if (measured >= 0.00001) {
    const double v = 0.15 * _reportedLevel + 0.85 * measured;
    if (listener)
      listener->volumeClipped(_deckIndex, v > 1.0);
    level = std::floor(static_cast<float>(std::min(v, 1.0)) * 100.0f + 0.5f) * 0.01f;
  }
  if (static_cast<double>(level) != _reportedLevel) {
    _reportedLevel = level;
    if (listener)
      listener->volumeMeter(_deckIndex, level);
  }

  if (_externalControl.load(std::memory_order_relaxed)) {
    const double timecodeSpeed = _timecodeSpeed.load(std::memory_order_relaxed);
    if (_externalControlRequested.load(std::memory_order_relaxed) && listener)
      listener->calibrationDataChanged(_controlInput.load(std::memory_order_relaxed), timecodeSpeed,
                                       _timecodePosition.load(std::memory_order_relaxed),
                                       _decodeError.load(std::memory_order_relaxed));
    const bool freeWheel = _freeWheel.load(std::memory_order_relaxed);
    const double s = freeWheel ? _freeWheelSpeed.load(std::memory_order_relaxed) : timecodeSpeed;
    if (s != _reportedTimecodeSpeed) {
      _reportedTimecodeSpeed = s;
      if (listener)
        listener->externalSpeedChanged(_deckIndex, std::fabs(s));
    }
    if (timecodeSpeed > 0.1) {
      if (!isWheelHeld())
        _smoothedTimecodeSpeed.store(0.8 * _smoothedTimecodeSpeed.load(std::memory_order_relaxed) + 0.2 * timecodeSpeed,
                                     std::memory_order_relaxed);
      double reference = _externalReferenceSpeed.load(std::memory_order_relaxed);
      reference -= (reference - timecodeSpeed) * _externalSpeedSmoothing.load(std::memory_order_relaxed);
      _externalReferenceSpeed.store(reference, std::memory_order_relaxed);
      const double r = freeWheel ? _freeWheelSpeed.load(std::memory_order_relaxed) : reference;
      _SourceUse source(*this);
      if (listener)
        listener->speedUpdate(_deckIndex, 0, std::fabs(r), source ? source->getReferenceSpeed() : 1.0);
    } else {
      _externalReferenceSpeed.store(1.0, std::memory_order_relaxed);
    }
  }

  _releaseRetired();
}

// ---- the free-wheel time-out -----------------------------------------------------------------------

void SignalPath::updateTime(double time, double, VelkTimer*) {
  double deadline = _freeWheelDeadline.load(std::memory_order_relaxed);
  // The exchange keeps a deadline the follower set since the read.
  if (deadline > -1.0 && deadline < time &&
      _freeWheelDeadline.compare_exchange_strong(deadline, -1.0, std::memory_order_relaxed))
    _endFreeWheel();
}

void SignalPath::_endFreeWheel() {
  // Whoever ends the free-wheel first reports it; the others find it over.
  if (_freeWheel.exchange(false, std::memory_order_relaxed)) {
    if (EngineListener* listener = _lockListener())
      listener->externalControlChanged(_deckIndex, false);
  }
  _cancelFreeWheelTimeout();
}

void SignalPath::_cancelFreeWheelTimeout() {
  // Only disarms: this runs on the audio thread too, where the timer takes no registrations.
  _freeWheelDeadline.store(-1.0, std::memory_order_relaxed);
}
