#include "engine/effects/Brake.h"

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/PassThrough.h"

namespace {

// The brake shares its gain constant with the repeat effect.
constexpr const char* kBrakeGainPath = "/Constants/AdditionalGainRepeat";
// Seconds: the longest brake and the rings' length.
constexpr double kMaximumTime = 10.0;
// The brake time is kMaximumTime × e^(kTimeSpread × (knob − 1)): 0.05 s at knob 0.
constexpr double kTimeSpread = 5.29832;
constexpr double kInitialKnob = 0.25;
// Fades in and out last one millisecond.
constexpr double kFadesPerSecond = 1000.0;

double brakeTime(double knob) {
  return kMaximumTime * std::exp(kTimeSpread * (knob - 1.0));
}

}  // namespace

Brake::Brake(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : PublishedUnitsEffect<BrakeRings>(deckIndex, placeIndex, sampleRate, listener) {
  setKnob(0, kInitialKnob);
  setMix(1.0);
  publishUnits();
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    _gainConstant = map->getProperty(kBrakeGainPath);
    if (_gainConstant)
      _gainConstant->addObserver(this);
  }
  // After the observation: the gain constant applies from its next change on.
  setOutputGain(1.0);
  setKnobLabel(QStringLiteral("Speed"));
  setKnobToolTip(QStringLiteral("Speed"));
  setButtonLabel(QStringLiteral("Brake!"));
  setButtonToolTip(QStringLiteral("Brake"));
  updateValueText();
}

Brake::~Brake() {
  if (_gainConstant)
    _gainConstant->removeObserver(this);
}

// ---- engine thread -----------------------------------------------------------------------------------

std::shared_ptr<BrakeRings> Brake::makeUnits() {
  const double rate = sampleRate();
  const size_t frames = rate > 0.0 ? static_cast<size_t>(rate * kMaximumTime) : 0;
  auto rings = std::make_shared<BrakeRings>();
  rings->left.assign(frames, 0.0);
  rings->right.assign(frames, 0.0);
  return rings;
}

void Brake::setSampleRate(double rate) {
  Effect::setSampleRate(rate);
  publishUnits();
  markParametersChanged();
}

void Brake::stateChanged(Property* property) {
  ilx::RefPtr<StringTranslator> text = property ? property->translatorAs<StringTranslator>() : nullptr;
  if (text && property == _gainConstant.get())
    setOutputGain(text->toFloat());
}

void Brake::updateValueText() {
  // Two decimals, halves upward.
  const double hundredths = std::floor(brakeTime(knobValue()) * 100.0 + 0.5);
  setKnobValueText(QString::number(hundredths / 100.0, 'f', 2) + QStringLiteral(" s"));
}

// ---- audio thread ------------------------------------------------------------------------------------

bool Brake::takePublishedUnits() {
  if (!PublishedUnitsEffect<BrakeRings>::takePublishedUnits())
    return false;
  // New rings are empty: recording and playback start again at their start.
  _length = static_cast<int>(units().left.size());
  _write = 0;
  _read = 0.0;
  return true;
}

void Brake::applyParameters() {
  _brakeTime = brakeTime(knobValue());
  if (changedButton() == -1)
    return;
  // A press brakes with the brake time just set; a release crossfades back to the live sound.
  const double rate = sampleRate();
  if (buttonState()) {
    _mode = _Mode::Braking;
    _read = _write;  // playback starts with the first frame the next block records
    _speed = 1.0;
    _speedStep = 1.0 / (rate * (_brakeTime + 0.001));
    _stopGain = 1.0;
    _stopFadeStep = kFadesPerSecond / rate;
  } else {
    _mode = _Mode::Releasing;
    _crossfade = 0.0;
    _crossfadeStep = kFadesPerSecond / rate;
  }
}

void Brake::_play(double& left, double& right) {
  const BrakeRings& rings = units();
  const int i = static_cast<int>(_read);
  const int j = i + 1 < _length ? i + 1 : 0;
  const double f = _read - i;
  left = f * rings.left[j] + (1.0 - f) * rings.left[i];
  right = f * rings.right[j] + (1.0 - f) * rings.right[i];
  _read += _speed;
  if (_read >= _length)
    _read -= _length;
  _speed -= _speedStep;
  if (_speed <= 0.0) {
    _speed = 0.0;
    left *= _stopGain;
    right *= _stopGain;
    _stopGain = std::max(_stopGain - _stopFadeStep, 0.0);
  }
}

void Brake::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  if (_length <= 0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  BrakeRings& rings = units();
  for (int i = 0; i < count; ++i) {
    rings.left[_write] = inLeft[i];
    rings.right[_write] = inRight[i];
    if (++_write >= _length)
      _write = 0;
  }
  for (int i = 0; i < count; ++i) {
    if (_mode == _Mode::PassThrough) {
      outLeft[i] = inLeft[i];
      outRight[i] = inRight[i];
      continue;
    }
    _play(outLeft[i], outRight[i]);
    if (_mode == _Mode::Releasing) {
      const double x = _crossfade;
      outLeft[i] = (1.0 - x) * outLeft[i] + x * inLeft[i];
      outRight[i] = (1.0 - x) * outRight[i] + x * inRight[i];
      _crossfade += _crossfadeStep;
      if (_crossfade >= 1.0) {
        _crossfade = 1.0;
        _mode = _Mode::PassThrough;
      }
    }
  }
  VELK_DENORMAL_CHECK();
}
