/*
 * Runs a phaser and then a tempo-timed delay line for each channel over the same audio. Master
 * settings arrive through stateChanged and are stored for applyParameters, which sets up the
 * phaser and, once a tempo is known, the delay lines. process lets the base class do its pass
 * first, then sends the result through _delayPass in pieces. The tap interval sets both the
 * delay's feedback and its share in the mix.
 */
#include "engine/effects/PhaserDelay.h"

#include <algorithm>

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectTexts.h"

namespace {

constexpr const char* kDepthPath = "/Engine/Master/PhaserDepth";
constexpr const char* kPhaserDelayResonancePath = "/Engine/Master/PhaserResonance";
constexpr const char* kStereoDepthPath = "/Engine/Master/PhaserStereoDepth";
constexpr const char* kSweepPath = "/Engine/Master/PhaserSweep";
constexpr const char* kPhaserDelayGainPath = "/Constants/AdditionalGainPhaser";
constexpr double kPhaserDelayOutputGain = 1.6;
// The knob's share handed on as the (unused) LFO rate.
constexpr double kRatePerKnob = 0.1;
// The delay line's feedback per unit of tap interval.
constexpr double kDelayFeedback = 0.5 * 4.0 / 3.0;

}  // namespace

// The wet buffers are sized once to the largest piece _delayPass receives, so the audio thread has
// no need to grow them.
PhaserDelay::PhaserDelay(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<PhaserDelayUnits>(deckIndex, placeIndex, sampleRate, listener),
      _wetLeft(Effect::kMaxFrames),
      _wetRight(Effect::kMaxFrames) {
  for (const char* path : {kDepthPath, kPhaserDelayResonancePath, kStereoDepthPath, kSweepPath, kPhaserDelayGainPath})
    _states.observe(listener, path);
  // After the observation: the gain constant applies from its next change on.
  setOutputGain(kPhaserDelayOutputGain);
  // A tap interval of 0 gives the delay no feedback and no share in the mix until a tap replaces
  // it.
  setTapInterval(0.0);
  setButtonLabel(QStringLiteral("LFO"));
  setButtonToolTip(QStringLiteral("Enable LFO"));
  updateParameterNames();
  updateValueText();
}

// ---- engine thread -----------------------------------------------------------------------------------

void PhaserDelay::stateChanged(Property* property) {
  const std::string& path = property->path();
  if (path == kPhaserDelayGainPath) {
    if (const std::optional<double> gain = Velk::numberOf(property))
      setOutputGain(*gain);
    // The gain goes straight to setOutputGain and is no unit parameter, so it skips the mark at
    // the end.
    return;
  }
  // Only the sweep is read in its range's units; the other settings stay normalized, 0 to 1.
  const std::optional<double> level = Velk::levelOf(property, path == kSweepPath);
  if (!level)
    return;
  if (path == kDepthPath)
    _depth.store(*level, std::memory_order_relaxed);
  else if (path == kPhaserDelayResonancePath)
    _resonance.store(*level, std::memory_order_relaxed);
  else if (path == kStereoDepthPath)
    _stereoDepth.store(*level, std::memory_order_relaxed);
  else if (path == kSweepPath)
    _sweep.store(*level, std::memory_order_relaxed);
  else
    return;
  // Reached only after one of the four values was stored, so the mark follows the value it
  // announces.
  markParametersChanged();
}

void PhaserDelay::updateParameterNames() {
  const QString name = buttonState() ? QStringLiteral("LFO") : QStringLiteral("Freq");
  setKnobLabel(name);
  setKnobToolTip(name);
}

void PhaserDelay::updateValueText() {
  const double k = knobValue();
  setKnobValueText(buttonState() ? Velk::hertzToHundredths(1.0 / DXEPhaser::lfoPeriodOf(k))
                                 : Velk::wholeHertz(DXEPhaser::sweepFrequencyOf(k)));
}

// ---- audio thread ------------------------------------------------------------------------------------

void PhaserDelay::setTempo(double bpm) {
  // Zero and negative tempos are ignored, which keeps the last valid one. A new tempo changes the
  // delay time at the next applyParameters, where the time is computed.
  if (bpm > 0.0 && bpm != _tempo)
    _tempo = bpm;
}

void PhaserDelay::applyParameters() {
  const double k = knobValue();
  PhaserDelayUnits& units = unit();
  units.phaser.setParameters(k, buttonState(), _sweep.load(std::memory_order_relaxed),
                             _depth.load(std::memory_order_relaxed), _resonance.load(std::memory_order_relaxed),
                             k * kRatePerKnob, _stereoDepth.load(std::memory_order_relaxed));
  // Guards the division below; without a tempo the lines and the delay amount keep their previous
  // values.
  if (_tempo > 0.0) {
    // At 120 bpm the time is 0.5 / 960 * 60000 = 31.25 ms, a sixteenth of the 500 ms beat. A tap
    // interval of 0.75 gives a feedback of 0.5.
    const double tap = tapInterval();
    // A sixteenth of a beat.
    const double milliseconds = 0.5 / (_tempo * 8.0) * 60000.0;
    for (DXEDelay* line : {&units.left, &units.right}) {
      line->setFeedback(tap * kDelayFeedback);
      line->setDelayTime(milliseconds);
    }
    _delayAmount = tap;
  }
}

void PhaserDelay::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                               int count) {
  // Only the phaser runs here; the delay needs the finished result of the base pass and therefore
  // follows in process.
  unit().phaser.process(inLeft, inRight, outLeft, outRight, count);
  VELK_DENORMAL_CHECK();
}

void PhaserDelay::process(double* left, double* right, int count, bool defaultMode) {
  Effect::process(left, right, count, defaultMode);
  VELK_DENORMAL_CHECK();
  if (!left || !right || !isActiveInBlock())
    return;
  // Splits a longer block because the wet buffers hold kMaxFrames; a block 10 frames longer makes
  // a second piece of 10. The lines keep their state between pieces.
  for (int done = 0; done < count; done += Effect::kMaxFrames)
    _delayPass(left + done, right + done, std::min(count - done, Effect::kMaxFrames), defaultMode);
  VELK_DENORMAL_CHECK();
}

void PhaserDelay::_delayPass(double* left, double* right, int count, bool defaultMode) {
  const double m = _delayAmount;
  const double gain = outputGainInBlock();
  const bool send = isSendInBlock();
  double* const wetLeft = _wetLeft.data();
  double* const wetRight = _wetRight.data();
  for (int i = 0; i < count; ++i) {
    // A send scales what enters the line, so echoes already inside ring on at their level when the
    // amount drops. An insert feeds the line at full level and scales its output instead.
    wetLeft[i] = send ? m * left[i] : left[i];
    wetRight[i] = send ? m * right[i] : right[i];
  }
  // Without a tempo the line has no length: the input is the wet signal.
  if (_tempo > 0.0) {
    unit().left.process(wetLeft, wetLeft, count);
    unit().right.process(wetRight, wetRight, count);
  }
  if (!send) {
    for (int i = 0; i < count; ++i) {
      // Crossfade with the gain on the wet part only: m 0.25, gain 1.6, input 0.5 and wet 0.2 give
      // 0.375 + 0.08 = 0.455.
      left[i] = (1.0 - m) * left[i] + wetLeft[i] * m * gain;
      right[i] = (1.0 - m) * right[i] + wetRight[i] * m * gain;
    }
  } else {
    // In the default mode a send keeps the input at full level and adds the delay on top;
    // otherwise the input drops by the delay's share.
    const double dry = defaultMode ? 1.0 : 1.0 - m;
    for (int i = 0; i < count; ++i) {
      // The wet signal already carries m from the line's input, so only the gain is applied.
      left[i] = dry * left[i] + gain * wetLeft[i];
      right[i] = dry * right[i] + gain * wetRight[i];
    }
  }
  VELK_DENORMAL_CHECK();
}
