// The signal path's block: one deck's audio for one host block, on the audio thread. It allocates,
// locks and logs nothing (checks and denormal sites only count themselves).
#include <algorithm>
#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Device.h"
#include "engine/core/DenormalCheck.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Equalizer.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {

// Keeps the equaliser and effects behind the gain stage out of the denormal range.
constexpr double kAntiDenormal = 1e-30;

/// x * (from + i * step) + offset for every sample i; step 0 when from equals to.
void rampGain(double* left, double* right, int frames, double from, double to, double offset) {
  if (from == to) {
    for (int i = 0; i < frames; ++i) {
      left[i] = left[i] * from + offset;
      right[i] = right[i] * from + offset;
    }
    return;
  }
  const double step = (to - from) / frames;
  for (int i = 0; i < frames; ++i) {
    const double gain = from + i * step;
    left[i] = left[i] * gain + offset;
    right[i] = right[i] * gain + offset;
  }
}

}  // namespace

void SignalPath::process(double* left, double* right, const float* controlLeft, const float* controlRight, int frames) {
  // Longer blocks than the buffers hold run as consecutive pieces.
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kMaxFrames);
    _processChunk(left + done, right + done, controlLeft ? controlLeft + done : nullptr,
                  controlRight ? controlRight + done : nullptr, n);
    done += n;
  }
}

void SignalPath::_processChunk(double* left, double* right, const float* controlLeft, const float* controlRight,
                               int frames) {
  _SourceUse use(*this);
  TimeStretchableAudioSource* source = _checked(use);
  if (!source)
    return;  // the pair keeps what the Device put into it
  VELK_DENORMAL_CHECK();
  // The rack takes its places and settings here and keeps them to the chunk's end.
  const EffectsRackBlock rackBlock(_effectsRack.get());

  const int position = source->getPosition();
  const int samplesToBar = source->getNextBarPosition() - position;
  const bool clockMode = _clockMode.load(std::memory_order_relaxed);
  const bool external = _externalControl.load(std::memory_order_relaxed);

  if (_effectsRack) {
    // Effects tempo: under external control only while the timecode runs near its nominal speed.
    const double timecodeSpeed = _timecodeSpeed.load(std::memory_order_relaxed);
    const double smoothed = _smoothedTimecodeSpeed.load(std::memory_order_relaxed);
    if (clockMode || !external || (timecodeSpeed >= 0.9 && timecodeSpeed <= 1.1))
      _effectsRack->setTempo(getCurrentBpm());
    else if (timecodeSpeed > 0.85 && timecodeSpeed < 1.15 && smoothed > 0.9 && smoothed < 1.1)
      _effectsRack->setTempo(getEffectiveBpm());

    // Transport: the beat at which the current bar starts, and the beats into the bar.
    const double beatsIntoBar = source->getBarPhase(false, nullptr) * 4.0;
    const double barBeat = source->getBeatIndexAt(position) - std::floor(beatsIntoBar);
    _effectsRack->setTransport(position, barBeat + beatsIntoBar, barBeat, isPlaying());

    const int loopIn = source->getLoopIn();
    const int loopOut = source->getLoopOut();
    const bool inLoop = source->isLoopActive() && loopIn <= position && position <= loopOut;
    const double barLength = 4.0 * source->getCurrentBeatLength(nullptr);
    // Without a beat length a loop has no length in bars.
    _effectsRack->setLoopInfo(inLoop, barLength > 0.0 ? (loopOut - loopIn) / barLength : 0.0);
    _effectsRack->setBeatPhase(getBarPhase(false, nullptr));
  }

  // Source stage.
  if (clockMode) {
    source->readBlock(_tempStreamL.data(), _tempStreamR.data(), frames);  // the track runs on unheard
  } else if (!external) {
    _noControlInput.store(false, std::memory_order_relaxed);
    source->readBlock(left, right, frames);
  } else if (!controlLeft || !controlRight) {
    if (!_noControlInput.exchange(true, std::memory_order_relaxed))
      applySpeed(1.0, 0, true);
    std::fill(left, left + frames, 0.0);
    std::fill(right, right + frames, 0.0);
  } else {
    _noControlInput.store(false, std::memory_order_relaxed);
    _followTimecode(*source, position, left, right, controlLeft, controlRight, frames);
  }
  VELK_DENORMAL_CHECK();

  // Gain, ramped over the block.
  const double targetGain = _targetGain.load(std::memory_order_relaxed);
  rampGain(left, right, frames, _currentGain.load(std::memory_order_relaxed), targetGain, kAntiDenormal);
  _currentGain.store(targetGain, std::memory_order_relaxed);
  VELK_DENORMAL_CHECK();

  const bool defaultMode = !_effectsRack || _effectsRack->isEffectRackDefaultMode();
  const bool activeEffect = _effectsRack && _effectsRack->hasActiveEffect();
  if (!defaultMode && _equalizer)
    _equalizer->process(left, right, frames);  // the equaliser before the insert effects
  VELK_DENORMAL_CHECK();
  if (activeEffect) {
    std::copy(left, left + frames, _sInputL.data());
    std::copy(right, right + frames, _sInputR.data());
    _effectsRack->process(_sInputL.data(), _sInputR.data(), frames);
    std::copy(_sInputL.data(), _sInputL.data() + frames, left);
    std::copy(_sInputR.data(), _sInputR.data() + frames, right);
    VELK_DENORMAL_CHECK();
  }
  if (defaultMode && _equalizer)
    _equalizer->process(left, right, frames);  // the equaliser on the effected signal
  VELK_DENORMAL_CHECK();

  // Cue send, before the fader.
  if (Device* device = _lockDevice())
    device->addToCueBus(_deckIndex, _pfl.load(std::memory_order_relaxed), left, right, frames, samplesToBar,
                        getCurrentBpm(), clockMode);

  // Fader: unity passes the pair unchanged.
  const double currentVolume = _currentVolume.load(std::memory_order_relaxed);
  const double targetVolume = _targetVolume.load(std::memory_order_relaxed);
  if (!(currentVolume == targetVolume && targetVolume == 1.0))
    rampGain(left, right, frames, currentVolume, targetVolume, 0.0);
  _currentVolume.store(targetVolume, std::memory_order_relaxed);
  VELK_DENORMAL_CHECK();

  _meter(left, right, frames);

  if (!defaultMode && activeEffect) {
    _effectsRack->processSendEffects(left, right, frames);
    VELK_DENORMAL_CHECK();
  }
}

void SignalPath::_meter(const double* left, const double* right, int frames) {
  double level = 0.0;
  if (_useRmsMeters.load(std::memory_order_relaxed)) {
    // The louder channel's root mean square.
    double sumLeft = 0.0, sumRight = 0.0;
    for (int i = 0; i < frames; ++i) {
      sumLeft += left[i] * left[i];
      sumRight += right[i] * right[i];
    }
    level = frames > 0 ? std::sqrt(std::max(sumLeft, sumRight) / frames) : 0.0;
  } else {
    // The peak magnitude of both channels: a negative excursion is as loud as a positive one.
    for (int i = 0; i < frames; ++i)
      level = std::max(level, std::max(std::fabs(left[i]), std::fabs(right[i])));
  }
  _measuredLevel.store(level, std::memory_order_relaxed);
}

bool SignalPath::hasPositionJumped() {
  return _positionJumped.load(std::memory_order_relaxed) && !_clockMode.load(std::memory_order_relaxed);
}

void SignalPath::clearChangeFlags() {
  _positionJumped.store(false, std::memory_order_relaxed);
  _clockModeChanged.store(false, std::memory_order_relaxed);
}

SignalPathInterface::DeckReadings SignalPath::readings() {
  DeckReadings readings;
  readings.fader = _targetVolume.load(std::memory_order_relaxed);
  readings.clockMode = _clockMode.load(std::memory_order_relaxed);
  readings.reacquiring = _skipPending.load(std::memory_order_relaxed) ||
                         _skipRecovering.load(std::memory_order_relaxed) ||
                         _skipConfirmed.load(std::memory_order_relaxed);
  return readings;
}
