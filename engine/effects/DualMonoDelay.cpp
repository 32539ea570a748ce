#include "engine/effects/DualMonoDelay.h"

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/DebugLine.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"

namespace {

constexpr const char* kDelayGainPath = "/Constants/AdditionalGainDelay";
constexpr const char* kQuantizePath = "/Constants/DelayQuantizeValue";
// The knob's range 0..1 gives feedback 0..4/3.
constexpr double kFeedbackPerKnob = 1.3333333333333333;
constexpr double kPercentPerKnob = 133.33333333333331;
constexpr double kMaxDelayMs = 2730.0;
// A tempo closer than this to the one in use is not followed.
constexpr double kTempoTolerance = 1.0;
// A tap interval that is no tap (set at construction and after a tap was used).
constexpr double kNoTap = -1.0;

}  // namespace

DualMonoDelay::DualMonoDelay(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener,
                             int tripletMode)
    : DualMonoEffect<DXEDelay>(deckIndex, placeIndex, sampleRate, listener), _triplet(tripletMode != 0) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    // Registering reports a constant's value at once when it has one.
    _gainConstant = map->getProperty(kDelayGainPath);
    if (_gainConstant)
      _gainConstant->addObserver(this);
    _quantizeConstant = map->getProperty(kQuantizePath);
    if (_quantizeConstant)
      _quantizeConstant->addObserver(this);
  }
  // After the observation: the gain constant applies from its next change on.
  setTapInterval(kNoTap);
  setOutputGain(1.0);
  setKnobLabel(QStringLiteral("FBK"));
  setKnobToolTip(QStringLiteral("Feedback"));
  setButtonLabel(QStringLiteral("Tap"));
  setButtonToolTip(QStringLiteral("Tap Tempo"));
  updateValueText();
}

DualMonoDelay::~DualMonoDelay() {
  if (_gainConstant)
    _gainConstant->removeObserver(this);
  if (_quantizeConstant)
    _quantizeConstant->removeObserver(this);
}

// ---- engine thread -----------------------------------------------------------------------------------

void DualMonoDelay::setTripletMode(int mode) {
  _triplet.store(mode != 0, std::memory_order_relaxed);
  markParametersChanged();
}

void DualMonoDelay::stateChanged(Property* property) {
  ilx::RefPtr<StringTranslator> text = property ? property->translatorAs<StringTranslator>() : nullptr;
  if (!text)
    return;
  if (property == _gainConstant.get()) {
    setOutputGain(text->toFloat());
  } else if (property == _quantizeConstant.get()) {
    _quantize.store(text->toFloat(), std::memory_order_relaxed);
    markParametersChanged();
  }
}

void DualMonoDelay::updateValueText() {
  setKnobValueText(QString::number(static_cast<int>(knobValue() * kPercentPerKnob)) + QLatin1Char('%'));
}

void DualMonoDelay::idle() {
  if (!_ratioToReport.exchange(false, std::memory_order_acquire))
    return;
  const double ratio = _reportedRatio.load(std::memory_order_relaxed);
  if (EngineListener* target = listener())
    target->effectValueChanged(deckIndex(), placeIndex(), ratio);
  VELK_DEBUG_LINE(QStringLiteral("sending tempo ratio: ") + QString::number(ratio));
}

// ---- audio thread ------------------------------------------------------------------------------------

void DualMonoDelay::setTempo(double bpm) {
  if (bpm > 0.0 && std::fabs(bpm - _tempo) > kTempoTolerance) {
    _tempo = bpm;
    _dirty = true;
  }
}

void DualMonoDelay::applyParameters() {
  _dirty = false;
  if (_tempo <= 0.0)
    return;  // the units keep their settings; a tap stays pending
  const bool triplet = _triplet.load(std::memory_order_relaxed);
  const double tap = exchangeTapInterval(kNoTap);
  if (tap > 0.0) {
    const double notesPerBar = _quantize.load(std::memory_order_relaxed) * (triplet ? 1.5 : 1.0);
    const double unit = 4.0 * 60000.0 / (_tempo * notesPerBar);
    // Halves round to the even neighbour; a tap under half a unit still gives one unit, since a
    // length of 0 would make a one-sample comb.
    const double units = std::max(std::nearbyint(tap / unit), 1.0);
    _tempoRatio = _tempo / (60000.0 / (unit * units));
    _reportedRatio.store(_tempoRatio, std::memory_order_relaxed);
    _ratioToReport.store(true, std::memory_order_release);
  }
  const double feedback = knobValue() * kFeedbackPerKnob;
  left().setFeedback(feedback);
  right().setFeedback(feedback);

  // Outside triplet mode a triplet length falls back to the nearest quarter beat, while lengths on
  // the half-beat grid stay.
  double ratio = _tempoRatio;
  if (!triplet && std::round(60.0 * ratio) == 10.0 * std::round(6.0 * ratio))
    ratio = std::round(4.0 * ratio) / 4.0;
  const double milliseconds = std::min(ratio / _tempo * 60000.0, kMaxDelayMs);
  left().setDelayTime(milliseconds);
  right().setDelayTime(milliseconds);
}

void DualMonoDelay::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                                 int count) {
  if (_dirty)
    applyParameters();
  if (_tempo > 0.0) {
    left().process(inLeft, outLeft, count);
    right().process(inRight, outRight, count);
  } else {
    std::copy(inLeft, inLeft + count, outLeft);
    std::copy(inRight, inRight + count, outRight);
  }
  VELK_DENORMAL_CHECK();
}
