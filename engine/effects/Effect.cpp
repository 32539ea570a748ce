#include "engine/effects/Effect.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/assert/RealTimeAssert.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"

namespace {

// The GUI's texts are 8-bit and at most this long.
constexpr int kMaxTextLength = 31;
// A mix level this close to its target takes it at once.
constexpr double kMixSnap = 0.001;
// Blocks up to this long cover this share of the remaining mix distance per frame.
constexpr int kMixRampFrames = 1000;
// The longest tap interval taken, in milliseconds: a minute between two taps.
constexpr double kMaxTapMilliseconds = 60000.0;

// The scratch buffers every effect of every rack shares: input left and right, output left and
// right, kMaxFrames each, in one allocation. _count and the allocation change on the engine thread
// under the mutex (a rack's construction and destruction); the audio thread only loads the pointer
// (acquire), which is set before the first rack exists and cleared after the last one is gone.
struct SharedBuffers {
  std::mutex lock;
  int count = 0;
  std::unique_ptr<double[]> storage;
  std::atomic<double*> base{nullptr};
};

SharedBuffers& sharedBuffers() {
  static SharedBuffers buffers;
  return buffers;
}

}  // namespace

// ---- the shared scratch buffers --------------------------------------------------------------------

void Effect::acquireSharedBuffers() {
  SharedBuffers& buffers = sharedBuffers();
  std::lock_guard<std::mutex> guard(buffers.lock);
  if (buffers.count++ == 0) {
    buffers.storage.reset(new double[4 * static_cast<size_t>(kMaxFrames)]());
    buffers.base.store(buffers.storage.get(), std::memory_order_release);
  }
}

void Effect::releaseSharedBuffers() {
  SharedBuffers& buffers = sharedBuffers();
  std::lock_guard<std::mutex> guard(buffers.lock);
  if (buffers.count == 0)
    return;
  if (--buffers.count == 0) {
    buffers.base.store(nullptr, std::memory_order_release);
    buffers.storage.reset();
  }
}

// ---- construction ----------------------------------------------------------------------------------

Effect::Effect(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : _deckIndex(deckIndex), _placeIndex(placeIndex), _listener(listener), _sampleRate(sampleRate) {
  setKnobLabel(QString());
  setButtonLabel(QString());
}

Effect::~Effect() = default;

EngineListener* Effect::listener() const {
  return _listener.get();
}

// ---- parameters (engine thread) --------------------------------------------------------------------

void Effect::setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>&) {}

void Effect::setSampleRate(double rate) {
  if (rate == sampleRate())
    return;
  _sampleRate.store(rate, std::memory_order_relaxed);
  reset();
}

void Effect::setEnabled(bool on) {
  _switch(on);
}

void Effect::setEnabledQuiet(bool on) {
  _switch(on);
}

void Effect::_switch(bool on) {
  if (on == _enabled.load(std::memory_order_relaxed))
    return;
  if (on) {
    reset();
    markParametersChanged();
  }
  // After the new DSP is published: see _enabled.
  _enabled.store(on, std::memory_order_seq_cst);
}

void Effect::setSendMode(bool send) {
  _sendMode.store(send, std::memory_order_relaxed);
  markParametersChanged();
  updateValueText();
}

void Effect::setTap(double milliseconds) {
  if (!std::isfinite(milliseconds))
    return;
  _tap.store(std::clamp(milliseconds, 0.0, kMaxTapMilliseconds), std::memory_order_relaxed);
  markParametersChanged();
}

void Effect::setTripletMode(int) {}

void Effect::setBypassed(bool bypassed) {
  _bypassed.store(bypassed, std::memory_order_relaxed);
}

std::optional<double> Effect::acceptedKnob(double value) {
  if (!std::isfinite(value))
    return std::nullopt;
  return std::clamp(value, 0.0, 1.0);
}

void Effect::setKnob(int knob, double value) {
  const std::optional<double> accepted = acceptedKnob(value);
  if (!accepted)
    return;
  _knob.store(*accepted, std::memory_order_relaxed);
  _changedKnob.store(knob, std::memory_order_release);
  markParametersChanged();
  updateValueText();
}

void Effect::setButton(int button, bool state) {
  _button.store(state, std::memory_order_relaxed);
  _changedButton.store(button, std::memory_order_release);
  markParametersChanged();
  updateParameterNames();
  updateValueText();
}

void Effect::setMix(double level) {
  if (!std::isfinite(level))
    return;
  _mixTarget.store(std::clamp(level, 0.0, 1.0), std::memory_order_relaxed);
  markParametersChanged();
  updateValueText();
}

void Effect::setForcedActive(bool on) {
  _forcedActive.store(on, std::memory_order_relaxed);
}

bool Effect::isActive() const {
  return (_enabled.load(std::memory_order_relaxed) && !_bypassed.load(std::memory_order_relaxed)) ||
         _forcedActive.load(std::memory_order_relaxed);
}

void Effect::housekeep() {
  if (_resetRequested.exchange(false, std::memory_order_relaxed)) {
    reset();
    markParametersChanged();
  }
  _fence.collect();
  idle();
}

void Effect::idle() {}

void Effect::updateParameterNames() {}

// ---- texts for the GUI (engine thread) -------------------------------------------------------------

void Effect::_send(void (EngineListener::*notify)(int, int, const char*), const QString& text) {
  if (_placeIndex == -1)
    return;
  EngineListener* target = listener();
  if (!target)
    return;
  const QByteArray bytes = text.toLatin1().left(kMaxTextLength);
  (target->*notify)(_deckIndex, _placeIndex, bytes.constData());
}

void Effect::setKnobLabel(const QString& text) {
  _send(&EngineListener::effectKnobLabelChanged, text);
}

void Effect::setKnobToolTip(const QString& text) {
  _send(&EngineListener::effectKnobToolTipChanged, text);
}

void Effect::setKnobValueText(const QString& text) {
  _send(&EngineListener::effectKnobValueTextChanged, text);
}

void Effect::setButtonLabel(const QString& text) {
  _send(&EngineListener::effectButtonLabelChanged, text);
}

void Effect::setButtonToolTip(const QString& text) {
  _send(&EngineListener::effectButtonToolTipChanged, text);
}

// ---- the block (audio thread) ----------------------------------------------------------------------

void Effect::beginBlock() {
  _fence.beginBlock();
  // The switch before the DSP: see _enabled.
  _block.enabled = _enabled.load(std::memory_order_seq_cst);
  const bool changed = _parametersChanged.exchange(false, std::memory_order_acq_rel);
  _block.bypassed = _bypassed.load(std::memory_order_relaxed);
  _block.send = _sendMode.load(std::memory_order_relaxed);
  _block.mixTarget = _mixTarget.load(std::memory_order_relaxed);
  _block.outputGain = _outputGain.load(std::memory_order_relaxed);
  _block.active = (_block.enabled && !_block.bypassed) || _forcedActive.load(std::memory_order_relaxed);
  // Only with an announcement: see _changedKnob.
  if (changed) {
    _block.changedKnob = _changedKnob.exchange(-1, std::memory_order_acq_rel);
    _block.changedButton = _changedButton.exchange(-1, std::memory_order_acq_rel);
  }
  const bool fresh = takePublishedUnits();
  if (changed || fresh)
    applyParameters();
  _block.changedKnob = -1;
  _block.changedButton = -1;
}

void Effect::endBlock() {
  _fence.endBlock();
}

bool Effect::takePublishedUnits() {
  return false;
}

void Effect::setTempo(double) {}

void Effect::setTransport(double, double, double, bool) {}

void Effect::setBeatPhase(double) {}

void Effect::setLoopInfo(bool inLoop, double loopLengthBars) {
  if (inLoop != _inLoop || loopLengthBars != _loopLength) {
    _inLoop = inLoop;
    _loopLength = loopLengthBars;
  }
}

void Effect::process(double* left, double* right, int count, bool defaultMode) {
  VELK_RT_ASSERT(left != nullptr);
  VELK_RT_ASSERT(right != nullptr);
  if (!left || !right)
    return;
  for (int done = 0; done < count; done += kMaxFrames)
    _processPiece(left + done, right + done, std::min(count - done, kMaxFrames), defaultMode);
}

void Effect::_processPiece(double* left, double* right, int count, bool defaultMode) {
  double* const buffers = sharedBuffers().base.load(std::memory_order_acquire);
  VELK_RT_ASSERT(buffers != nullptr);
  if (!buffers)
    return;
  double* const inLeft = buffers;
  double* const inRight = buffers + kMaxFrames;
  double* const outLeft = buffers + 2 * kMaxFrames;
  double* const outRight = buffers + 3 * kMaxFrames;

  // The mix ramp: count / 1000 of the remaining distance per block up to 1000 frames, the whole of
  // it over a longer block.
  const double distance = _block.mixTarget - _mixLevel;
  double step = 0.0;
  if (std::fabs(distance) < kMixSnap)
    _mixLevel = _block.mixTarget;
  else
    step = distance / std::max(count, kMixRampFrames);

  if (_block.active) {
    _replaced.add(Velk::replaceNonFinite(left, count) + Velk::replaceNonFinite(right, count));
    if (!_block.send) {
      std::copy(left, left + count, inLeft);
      std::copy(right, right + count, inRight);
      processBlock(inLeft, inRight, outLeft, outRight, count);
      _checkOutput(outLeft, outRight, inLeft, inRight, count);
      // Bypassed: it runs only because it is forced active, and leaves the audio and mix alone.
      if (!_block.bypassed) {
        const double gain = _block.enabled ? _block.outputGain : 1.0;
        for (int i = 0; i < count; ++i) {
          _mixLevel += step;
          left[i] = (1.0 - _mixLevel) * left[i] + _mixLevel * gain * outLeft[i];
          right[i] = (1.0 - _mixLevel) * right[i] + _mixLevel * gain * outRight[i];
        }
      }
    } else {
      for (int i = 0; i < count; ++i) {
        _mixLevel += step;
        inLeft[i] = _mixLevel * left[i];
        inRight[i] = _mixLevel * right[i];
      }
      processBlock(inLeft, inRight, outLeft, outRight, count);
      _checkOutput(outLeft, outRight, nullptr, nullptr, count);
      if (!_block.bypassed && _block.enabled) {
        const double gain = _block.outputGain;
        if (defaultMode) {
          for (int i = 0; i < count; ++i) {
            left[i] += gain * outLeft[i];
            right[i] += gain * outRight[i];
          }
        } else {
          for (int i = 0; i < count; ++i) {
            left[i] = gain * outLeft[i];
            right[i] = gain * outRight[i];
          }
        }
      }
    }
    // The blend of two huge but finite samples can still overflow.
    _replaced.add(Velk::replaceNonFinite(left, count) + Velk::replaceNonFinite(right, count));
  }
  VELK_DENORMAL_CHECK();
}

void Effect::_checkOutput(double* outLeft, double* outRight, const double* dryLeft, const double* dryRight, int count) {
  const int replaced =
      Velk::replaceNonFinite(outLeft, count, dryLeft) + Velk::replaceNonFinite(outRight, count, dryRight);
  if (replaced == 0)
    return;
  _replaced.add(replaced);
  _resetRequested.store(true, std::memory_order_relaxed);
}
