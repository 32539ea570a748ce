/*
 * Builds the mixer states of one deck and joins them to its audio channel in both directions.
 * After the constructor has created the deck's own states and observed three shared settings,
 * stateChanged passes a new value to the channel or keeps it in an atomic for the notification
 * callbacks. Levels travel the other way: the meter and clip callbacks write display states, while
 * levelsChanged collects a peak for _applyAutoGain. That method does not call the channel; it
 * moves the EqGain state, whose branch in stateChanged is the one that calls setEqGain.
 */
#include "engine/controls/MixerControl.h"

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/DeckChannel.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/MixerChannelWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The automatic gain aims the loudest level of a track at this level, then adds the chosen offset.
constexpr double kAutoGainTarget = 0.5;
// The gain knob's range in dB, either side of its centre.
constexpr double kGainRangeDb = 12.0;
// Below this peak the track is silent so far: the gain it would need means nothing.
constexpr float kSilentPeak = 1e-4f;

// The limits need not be symmetric: the gain uses -12 to +12 dB, the three equaliser bands -26 to
// +6. Those given for EqGain must agree with kGainRangeDb, because _applyAutoGain turns dB into a
// knob position with that constant and does not ask the state for its limits.
State band(float minimumDb, float maximumDb) {
  return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, minimumDb, maximumDb, 0.1f, "%.2f dB",
                                                       NormalizedFloatTranslator::Centred);
}

// A missing state or one with another kind of translator is skipped, so the meter callbacks may
// run on a node built without a state map.
void writeMeter(Property* property, double level) {
  if (ilx::RefPtr<MeterTranslator> meter = property ? property->translatorAs<MeterTranslator>() : nullptr)
    meter->setValue(static_cast<float>(level), 0, 0);
}

}  // namespace

MixerControl::MixerControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap)
    : VelkNode(parent, "Mixer", stateMap, listener), _deckIndex(deck) {
  // Registration happens even when there is no state map, so notifications can arrive while every
  // state pointer is still null.
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  // name, initial state, observe, force, listed
  _volumeClipped = createProperty("VolumeClipped", Velk::initialSwitch(), true, true, true);
  _volume = createProperty("Volume",
                           NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, 0.0f, 1.0f, 0.0f, "%.2f dB",
                                                                         NormalizedFloatTranslator::Decibel),
                           true, true, true);
  // Both meters are created unobserved: this node is the one that writes them, and stateChanged
  // has no branch for them.
  _volumeMeterCombined =
      createProperty("VolumeMeterCombined", MeterTranslator::createInitialState(), false, true, false);
  _volumeMeter = createProperty("VolumeMeter", MeterTranslator::createInitialState(), false, true, false);
  _eqGain = createProperty("EqGain", band(-12.0f, 12.0f), true, true, true);
  _eqHigh = createProperty("EqHigh", band(-26.0f, 6.0f), true, true, true);
  _eqMid = createProperty("EqMid", band(-26.0f, 6.0f), true, true, true);
  _eqLow = createProperty("EqLow", band(-26.0f, 6.0f), true, true, true);
  _gainKill = createProperty("GainKill", Velk::initialSwitch(), true, true, true);
  _eqHighKill = createProperty("EqHighKill", Velk::initialSwitch(), true, true, true);
  _eqMidKill = createProperty("EqMidKill", Velk::initialSwitch(), true, true, true);
  _eqLowKill = createProperty("EqLowKill", Velk::initialSwitch(), true, true, true);
  _line = createProperty("Line", Velk::initialSwitch(), true, true, true);
  _pfl = createProperty("PFL", Velk::initialSwitch(), true, true, true);

  _effectsMode = _observe("/Engine/Preferences/EffectsMode");
  // MeterMode and AutoGain never reach the channel; stateChanged only stores them for the meter
  // and level callbacks.
  _meterMode = _observe("/Engine/Master/MeterMode");
  _autoGain = _observe("/Engine/Preferences/AutoGain");
}

MixerControl::~MixerControl() = default;

Property* MixerControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

// ---- the state handler -----------------------------------------------------------------------------

void MixerControl::stateChanged(Property* property) {
  MixerChannelWrapper* channel = Velk::deckChannel(*this, _deckIndex);
  if (!channel || !property)
    return;
  // An attribute (editability, takeover display, flashing) changed, not the value.
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  // Both readings are taken once for all branches: faders and MeterMode use the number, kills and
  // other switches the on/off value. AutoGain uses neither, as it is a list whose entry number
  // counts.
  const double v = Velk::controllerValue(property);
  const bool on = Velk::switchState(property);
  if (property == _volume.get())
    channel->setVolume(v);
  else if (property == _eqGain.get())
    channel->setEqGain(v);
  else if (property == _eqHigh.get())
    channel->setEqHigh(v);
  else if (property == _eqMid.get())
    channel->setEqMid(v);
  else if (property == _eqLow.get())
    channel->setEqLow(v);
  else if (property == _gainKill.get())
    channel->setGainKill(on);
  else if (property == _eqHighKill.get())
    channel->setEqHighKill(on);
  else if (property == _eqMidKill.get())
    channel->setEqMidKill(on);
  else if (property == _eqLowKill.get())
    channel->setEqLowKill(on);
  else if (property == _line.get())
    channel->setLine(on);
  else if (property == _pfl.get())
    channel->setPfl(on);
  else if (property == _meterMode.get())
    _meterModeCombined.store(v >= 0.5, std::memory_order_relaxed);
  else if (property == _effectsMode.get())
    channel->setEffectsChainMode(!on);
  else if (property == _autoGain.get()) {
    // Entry 0 switches the automatic gain off and leaves the last offset alone. Any other entry is
    // the number of dB to stay below the target: entry 3 stores -3.
    const int index = Velk::selectedEntry(property);
    _autoGainOn.store(index > 0, std::memory_order_relaxed);
    if (index > 0)
      _autoGainOffset.store(-index, std::memory_order_relaxed);
  }
}

// ---- notifications -----------------------------------------------------------------------------------

void MixerControl::trackLengthChanged(int deck, int, double) {
  // Only the peak is cleared. EqGain keeps the previous track's setting until a level of the new
  // track reaches kSilentPeak.
  if (deck == _deckIndex)
    _autoGainPeak.store(0.0f, std::memory_order_relaxed);
}

void MixerControl::levelsChanged(int deck, const float* levels, int count) {
  // Levels that arrive while the automatic gain is off are not counted, so switching it on in
  // mid-track starts from what was collected while it was on.
  if (deck != _deckIndex || !levels || !_autoGainOn.load(std::memory_order_relaxed))
    return;
  float peak = _autoGainPeak.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i)
    if (levels[i] > peak)  // a NaN never raises the peak
      peak = levels[i];
  _autoGainPeak.store(peak, std::memory_order_relaxed);
  // Runs for each block, not just for a new peak, so a changed offset takes effect with the next
  // block and a gain knob moved by hand is written over. With a fixed offset the gain can only
  // fall during a track, since the peak only rises.
  if (peak >= kSilentPeak)
    _applyAutoGain();
}

void MixerControl::_applyAutoGain() {
  const double peak = _autoGainPeak.load(std::memory_order_relaxed);
  // Peak 0.25 with offset -3 gives 6.02 - 3 = 3.02 dB, which is knob position 15.02 / 24 = 0.63.
  // Peak 0.05 with offset 0 asks for 20 dB and is held at 12, position 1.0. The limit thus also
  // keeps the position within 0 to 1.
  double gain = 20.0 * std::log10(kAutoGainTarget / peak) + _autoGainOffset.load(std::memory_order_relaxed);
  gain = std::max(-kGainRangeDb, std::min(kGainRangeDb, gain));
  // "EqGain" maps its knob linearly onto -12 .. +12 dB.
  if (ilx::RefPtr<NormalizedFloatTranslator> knob =
          _eqGain ? _eqGain->translatorAs<NormalizedFloatTranslator>() : nullptr)
    knob->setValue(static_cast<float>((gain + kGainRangeDb) / (2.0 * kGainRangeDb)), 0, 0);
}

void MixerControl::volumeClipped(int deck, bool clipped) {
  if (deck != _deckIndex)
    return;
  // Compared with the state itself, not with a remembered value, so repeated reports send nothing.
  if (Velk::switchState(_volumeClipped.get()) != clipped)
    Velk::setSwitch(_volumeClipped.get(), clipped);
}

void MixerControl::volumeMeter(int deck, double level) {
  if (deck != _deckIndex)
    return;
  if (level != _lastDeckMeter) {
    _lastDeckMeter = level;
    writeMeter(_volumeMeter.get(), level);
  }
  // MeterMode decides which callback feeds the combined meter: this one or masterLevelChanged.
  // Both share _lastCombinedMeter, so after a change of mode the new source is compared with what
  // the meter really shows.
  if (!_meterModeCombined.load(std::memory_order_relaxed) && level != _lastCombinedMeter) {
    _lastCombinedMeter = level;
    writeMeter(_volumeMeterCombined.get(), level);
  }
}

void MixerControl::masterLevelChanged(double level) {
  if (!_meterModeCombined.load(std::memory_order_relaxed))
    return;
  // Hundredths, so that small wobbles of the master level send no message.
  const double rounded = std::floor(std::min(level, 1.0) * 100.0 + 0.5) * 0.01;
  // 0.726 and 0.734 both become 0.73, and levels above 1 all become 1.0. Equal hundredths come
  // from the same arithmetic, so the exact comparison is enough.
  if (rounded != _lastCombinedMeter) {
    _lastCombinedMeter = rounded;
    writeMeter(_volumeMeterCombined.get(), rounded);
  }
}
