// The mixing section of the master node: crossfader, its styles and sides, cueing and listening,
// cue and master levels, meters and limiters.
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "common/state/translators/MeterTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/MasterControl.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"

namespace {

// Cueing through the crossfader can only be switched on with the crossfader at one of its ends.
constexpr float kCrossfaderEndLow = 0.02f;
constexpr float kCrossfaderEndHigh = 0.98f;

// Entries read from a list go through this check before they are stored as a deck, because they
// are later used as subscripts into per-deck arrays such as _deckPhaseBeats.
bool isDeckIndex(int index) {
  return index >= 0 && index < MasterControl::kDeckCount;
}

/// The level in hundredths, at most 1.
double meterLevel(double level) {
  // NaN differs even from itself, so without this the callers' comparison with the last level
  // shown would never find a repeat.
  if (std::isnan(level))
    return 0.0;
  // Adding 0.5 before the floor rounds to the nearest step: 0.456 becomes 46.1, then 46, then
  // 0.46. Only the top is clamped.
  return std::floor(std::min(level, 1.0) * 100.0 + 0.5) * 0.01;
}

void writeMeter(Property* property, double level) {
  // A null property, or one without a meter translator, is skipped silently.
  if (ilx::RefPtr<MeterTranslator> meter = property ? property->translatorAs<MeterTranslator>() : nullptr)
    meter->setValue(static_cast<float>(level), 0, 0);
}

}  // namespace

// Returns true when the property belongs to this deck's mixing controls, even if nothing had to be
// done, and false otherwise. A deck is on the left side, the right side or neither: switching one
// side on switches the other off, while switching a side off leaves the other alone.
bool MasterControl::_deckMixingChanged(Property* property, int deck) {
  MasterSectionWrapper* master = _master();
  const bool on = Velk::switchState(property);
  if (property == _deckCrossfaderLeft[deck].get()) {
    master->setDeckCrossfaderLeft(deck, on);
    if (on && Velk::switchState(_deckCrossfaderRight[deck].get()))
      Velk::setSwitch(_deckCrossfaderRight[deck].get(), false);
  } else if (property == _deckCrossfaderRight[deck].get()) {
    master->setDeckCrossfaderRight(deck, on);
    if (on && Velk::switchState(_deckCrossfaderLeft[deck].get()))
      Velk::setSwitch(_deckCrossfaderLeft[deck].get(), false);
  } else if (property == _deckPfl[deck].get()) {
    // Only switching a cue on solos the deck. The switch-offs made by _soloPfl come back here with
    // on false and end there.
    if (on && _cueExclusiveOn.load(std::memory_order_relaxed))
      _soloPfl(deck);
  } else {
    return property == _deckTimecodeChannel[deck].get();  // read when a deck claims its input
  }
  return true;
}

// Returns true for each property this section handles, including changes it deliberately ignores,
// and false for any other.
bool MasterControl::_mixingChanged(Property* property) {
  MasterSectionWrapper* master = _master();
  const float v = Velk::controllerValue(property);
  const bool on = Velk::switchState(property);
  if (property == _crossfader.get()) {
    _crossfaderChanged(v);
  } else if (property == _crossFaderPfl.get()) {
    _crossfaderPflChanged(on);
  } else if (property == _crossfaderCurve.get()) {
    master->setCrossfaderCurve(v);
    // The position is sent again once the new curve is set, so the engine receives both in this
    // order.
    master->setCrossfader(Velk::controllerValue(_crossfader.get()));
  } else if (property == _crossfaderStyleFreq.get()) {
    _styleButtonChanged(property, Filter, on);
  } else if (property == _crossfaderStyleDuck.get()) {
    _styleButtonChanged(property, Duck, on);
  } else if (property == _crossfaderStyleCut.get()) {
    _styleButtonChanged(property, Cut, on);
  } else if (property == _crossfaderStyleMorph.get()) {
    _styleButtonChanged(property, Morph, on);
  } else if (property == _crossfaderStyleInverted.get()) {
    master->setCrossfaderOption(on);
  } else if (property == _crossfaderStyleSelect.get()) {
    // This test comes before the start-up one so that the list update made by
    // _applyCrossfaderStyle does not use up _skipFirstStyleSelect.
    if (_inStyleSelectUpdate)
      return true;
    if (_skipFirstStyleSelect) {
      _skipFirstStyleSelect = false;  // the start-up pass
      return true;
    }
    _styleSelected(Velk::selectedEntry(property));
  } else if (property == _crossfaderMorphType.get()) {
    // The type is remembered even while another style is active. Applying then sends that other
    // style again, and the new type counts once Morph is chosen. The three types below work the
    // same way.
    _morphType = Velk::selectedEntry(property);
    _applyCrossfaderStyle();
  } else if (property == _crossfaderDuckType.get()) {
    _duckType = Velk::selectedEntry(property);
    _applyCrossfaderStyle();
  } else if (property == _crossfaderCutType.get()) {
    _cutType = Velk::selectedEntry(property);
    _applyCrossfaderStyle();
  } else if (property == _crossfaderFilterType.get()) {
    _filterType = Velk::selectedEntry(property);
    _applyCrossfaderStyle();
  } else if (property == _crossfaderInverted.get()) {
    // This acts as a push button: only switching it on swaps the sides, and switching it off does
    // nothing.
    if (on)
      _invertCrossfader();
  } else if (property == _crossfaderTransformLeft.get() || property == _crossfaderTransformRight.get()) {
    if (on)
      master->setCrossfaderTransform(property == _crossfaderTransformLeft.get());
    else
      master->clearCrossfaderTransform();
  } else if (property == _cueExclusive.get()) {
    // Switching exclusive cueing on leaves existing cues as they are; it takes effect the next
    // time a deck's cue is switched on.
    _cueExclusiveOn.store(on, std::memory_order_relaxed);
  } else if (property == _deckSwitchLeft.get() || property == _deckSwitchRight.get()) {
    // An entry that is no deck keeps the previous choice. A valid one is only stored here, so the
    // combined knob cues the new deck at its next update.
    const int index = Velk::selectedEntry(property);
    if (!isDeckIndex(index))
      return true;
    (property == _deckSwitchLeft.get() ? _deckSwitchLeftIndex : _deckSwitchRightIndex) = index;
  } else if (property == _combinedPfl.get()) {
    if (_skipFirstCombinedPfl) {
      _skipFirstCombinedPfl = false;
      return true;
    }
    // The mode is read afresh because its own handler drops its first report, so the stored copy
    // may not match the switch yet. The mode's branch reads the knob for the same reason.
    _headphoneMasterMode = Velk::switchState(_headPhoneMasterMode.get());
    _combinedPflValue = v;
    _updateCombinedPfl();
  } else if (property == _headPhoneMasterMode.get()) {
    if (_skipFirstHeadphoneMode) {
      _skipFirstHeadphoneMode = false;
      return true;
    }
    _combinedPflValue = Velk::controllerValue(_combinedPfl.get());
    _headphoneMasterMode = on;
    qDebug("headphone: %d", on ? 1 : 0);
    _updateCombinedPfl();
  } else if (property == _cueSplit.get()) {
    master->setCueSplit(on);
  } else if (property == _cueMix.get()) {
    master->setCueMix(v);
    qDebug("cue mix: %g", static_cast<double>(v));
  } else if (property == _cueVolume.get()) {
    master->setCueVolume(v);
  } else if (property == _masterVolume.get()) {
    master->setMasterVolume(v);
  } else {
    return false;
  }
  return true;
}

// While the crossfader cues, the cue switch's editability is left alone, so that cueing can be
// ended from any position. Otherwise the switch is unlocked only beyond the limits: 0.01 counts as
// an end, 0.02 itself does not.
void MasterControl::_crossfaderChanged(float position) {
  _master()->setCrossfader(position);
  if (Velk::switchState(_crossFaderPfl.get()))
    return;
  const bool atEnd = position < kCrossfaderEndLow || position > kCrossfaderEndHigh;
  Velk::setEditable(_crossFaderPfl.get(), atEnd);
}

void MasterControl::_crossfaderPflChanged(bool on) {
  _master()->setCueCrossfaderStyle(on);
  Velk::setEditable(_crossfaderCurve.get(), !on);
  // A repeated "on" must stop here, or the position used for cueing would overwrite the mix
  // position being kept.
  if (on == _lastCrossfaderPfl)
    return;
  _lastCrossfaderPfl = on;
  if (on) {
    // The mix position waits while the crossfader cues.
    Velk::setControllerValue(_crossfaderMasterValue.get(), Velk::controllerValue(_crossfader.get()));
    return;
  }
  // Read this before the mix position is restored, since the check at the end needs to know where
  // cueing stopped.
  const float cuedAt = Velk::controllerValue(_crossfader.get());
  // Restoring the position can run _crossfaderChanged, which sets the cue switch's editability
  // itself, so the check below has to come after it.
  Velk::setControllerValue(_crossfader.get(), Velk::controllerValue(_crossfaderMasterValue.get()));
  // Cueing ended away from the ends: it cannot be switched on again until the crossfader reaches
  // one.
  if (cuedAt >= kCrossfaderEndLow && cuedAt <= kCrossfaderEndHigh)
    Velk::setEditable(_crossFaderPfl.get(), false);
}

// The style buttons are a radio group in which all off means Standard.
void MasterControl::_styleButtonChanged(Property* button, int style, bool on) {
  // An "off" from a button whose style is no longer active is only the echo of the loop below.
  // With Filter active, pressing Duck stores Duck first; Filter's button then goes off, finds Duck
  // stored and returns. If the style were stored after the loop, that echo would fall back to
  // Standard.
  if (!on && _crossfaderStyle != style)
    return;
  _crossfaderStyle = on ? style : Standard;
  _applyCrossfaderStyle();
  for (Property* other :
       {_crossfaderStyleFreq.get(), _crossfaderStyleDuck.get(), _crossfaderStyleCut.get(), _crossfaderStyleMorph.get()})
    if (other != button)
      Velk::setSwitch(other, false);
}

void MasterControl::_styleSelected(int index) {
  // The list runs Standard, Filter, Duck, Cut, Morph; the chosen button's handler does the rest.
  switch (index) {
    // Standard has no button of its own. Switching the active button off makes _styleButtonChanged
    // select it.
    case 0:
      if (_crossfaderStyle != Standard)
        for (Property* button : {_crossfaderStyleFreq.get(), _crossfaderStyleDuck.get(), _crossfaderStyleCut.get(),
                                 _crossfaderStyleMorph.get()})
          Velk::setSwitch(button, false);
      break;
    case 1:
      if (_crossfaderStyle != Filter)
        Velk::setSwitch(_crossfaderStyleFreq.get(), true);
      break;
    case 2:
      if (_crossfaderStyle != Duck)
        Velk::setSwitch(_crossfaderStyleDuck.get(), true);
      break;
    case 3:
      if (_crossfaderStyle != Cut)
        Velk::setSwitch(_crossfaderStyleCut.get(), true);
      break;
    case 4:
      if (_crossfaderStyle != Morph)
        Velk::setSwitch(_crossfaderStyleMorph.get(), true);
      break;
    default:
      break;  // no entry selected
  }
}

// Turns the style and its type into one algorithm number, then brings the curve's editability and
// the style list into line. The list has its own numbering: Cut with type 2 sends algorithm 7 but
// selects list entry 3.
void MasterControl::_applyCrossfaderStyle() {
  // The Device's crossfader algorithms: 0 standard, 1 high-low, 2 mid, 3 and 4 the vocoder pair,
  // 5 to 7 the beat cuts, 8 duck, 9 multi-duck.
  int algorithm = -1;
  int selectIndex = 0;
  switch (_crossfaderStyle) {
    case Cut:
      // A cut type outside 0 to 2 leaves the algorithm at -1, so nothing is sent and the engine
      // keeps its previous one, while the list still shows Cut.
      if (_cutType >= 0 && _cutType <= 2)
        algorithm = 5 + _cutType;
      selectIndex = 3;
      break;
    case Filter:
      // Any type other than 0, even no selection, gives the second algorithm; Duck and Morph do
      // likewise.
      algorithm = _filterType == 0 ? 1 : 2;
      selectIndex = 1;
      break;
    case Duck:
      algorithm = _duckType == 0 ? 9 : 8;  // the duck list runs the other way
      selectIndex = 2;
      break;
    case Morph:
      algorithm = _morphType == 0 ? 3 : 4;
      selectIndex = 4;
      break;
    default:
      algorithm = 0;
      break;
  }
  if (algorithm >= 0)
    _master()->setCrossfaderStyle(algorithm);
  Velk::setEditable(_crossfaderCurve.get(), _crossfaderStyle == Standard);
  // The flag marks the list change as our own, so _mixingChanged does not treat it as a user's
  // choice.
  _inStyleSelectUpdate = true;
  Velk::setSelectedEntry(_crossfaderStyleSelect.get(), selectIndex);
  _inStyleSelectUpdate = false;
}

// Swaps the sides of every deck and flips the inverted option, whose handler passes it to the
// engine. Decks on neither side stay there.
void MasterControl::_invertCrossfader() {
  bool wasRight[kDeckCount], wasLeft[kDeckCount];
  for (int deck = 0; deck < kDeckCount; ++deck) {
    // Both sides are recorded before any is written, because switching one side on makes the
    // handler switch the other off, and the old state would be lost.
    wasRight[deck] = Velk::switchState(_deckCrossfaderRight[deck].get());
    wasLeft[deck] = Velk::switchState(_deckCrossfaderLeft[deck].get());
  }
  for (int deck = 0; deck < kDeckCount; ++deck) {
    Velk::setSwitch(_deckCrossfaderLeft[deck].get(), wasRight[deck]);
    Velk::setSwitch(_deckCrossfaderRight[deck].get(), wasLeft[deck]);
  }
  Velk::setSwitch(_crossfaderStyleInverted.get(), !Velk::switchState(_crossfaderStyleInverted.get()));
}

// The combined knob cues the left deck on its left half and the right deck on its right half, with
// the cue mix largest at the centre.
void MasterControl::_updateCombinedPfl() {
  const float c = _combinedPflValue;
  const bool left = c <= 0.5f;
  _soloPfl(left ? _deckSwitchLeftIndex : _deckSwitchRightIndex);
  // The mix mirrors around the centre: 0.25 cues the left deck and 0.75 the right, both with a mix
  // of 0.25, and 0.5 gives the left deck the maximum of 0.5. Headphone master mode fixes the mix
  // at 1 but still lets the knob pick the deck.
  const float mix = _headphoneMasterMode ? 1.0f : (left ? c : 1.0f - c);
  // Writing the control rather than the engine keeps the cue mix knob in step; its handler sends
  // the value on.
  Velk::setControllerValue(_cueMix.get(), mix);
}

// Leaves the given deck as the only one cued; an index that matches no deck switches all cues off.
void MasterControl::_soloPfl(int deck) {
  // Only what differs is set, so the deck's own handler does not run this again.
  for (int each = 0; each < kDeckCount; ++each)
    if (Velk::switchState(_deckPfl[each].get()) != (each == deck))
      Velk::setSwitch(_deckPfl[each].get(), each == deck);
}

// ---- notifications -----------------------------------------------------------------------------------

void MasterControl::masterLevelChanged(double level) {
  const double shown = meterLevel(level);
  // Reports that round to the same hundredth, such as 0.501 and 0.504, write the meter once.
  if (shown == _lastMasterLevel)
    return;
  _lastMasterLevel = shown;
  writeMeter(_masterMeter.get(), shown);
}

void MasterControl::cueLevelChanged(double level) {
  const double shown = meterLevel(level);
  if (shown == _lastCueLevel)
    return;
  _lastCueLevel = shown;
  writeMeter(_cueMeter.get(), shown);
}

// Any non-zero value lights the limiter display.
void MasterControl::masterLimiterChanged(int limiting) {
  Velk::setSwitch(_masterLimiter.get(), limiting != 0);
}

void MasterControl::cueLimiterChanged(int limiting) {
  Velk::setSwitch(_cueLimiter.get(), limiting != 0);
}
