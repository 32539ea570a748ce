#include "engine/controls/FxControl.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

#include "common/state/StateMap.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/DeckChannel.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/effects/EffectTypeName.h"
#include "engine/facade/MixerChannelWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The change kind of a value recalled by a snapshot: the snapshot brings the slot's other values.
constexpr int kRecalled = 4;
// A first tap waits this long for its second; longer intervals are cut to it.
constexpr double kTapWindow = 1.0;
// Two taps within the same clock value still make an interval.
constexpr double kShortestTap = 0.001;

// The effect types offered, in the order of "Effect" after its empty entry (Re-Order and Feedback
// are not offered).
constexpr int kOfferedTypes[] = {3, 1, 2, 6, 4, 5, 7, 9, 10, 8, 11, 13, 14};

enum class Button { Toggles, Held, Taps, Unchanged };

// What choosing an effect sets: its switch, mix, send mode and knob (normalized; the knob is also
// the knob's default), how its button acts, and whether the user may change those four. A chosen
// effect is heard at once: effects that colour the sound start half wet, those that replace it
// (filter, gate, reverse, brake, repeat, compressor) fully wet; a slot that starts dry would stay
// silent until the mix is found, and a locked one (Reverse) never sounds.
struct Profile {
  const char* name;
  bool enable;
  float mix;
  bool send;
  float knob;
  Button button;
  bool editable;
};

constexpr Profile kProfiles[] = {
    {"Delay", true, 0.5f, true, 0.0f, Button::Taps, true},
    {"Reverb", true, 0.5f, true, 0.0f, Button::Toggles, true},
    {"Flanger", true, 0.5f, false, 0.0f, Button::Toggles, true},
    {"Phaser", true, 0.5f, false, 0.0f, Button::Toggles, true},
    {"Dual-Filter", true, 1.0f, false, 0.5f, Button::Toggles, true},
    {"Distortion", true, 0.5f, false, 0.0f, Button::Toggles, true},
    {"Strobe", true, 1.0f, false, 0.0f, Button::Toggles, true},
    {"Reverse", true, 1.0f, false, 0.0f, Button::Held, false},
    {"Beat-Reverse", true, 1.0f, false, 0.0f, Button::Toggles, true},
    {"Brake", true, 1.0f, false, 0.05f, Button::Toggles, true},
    {"Repeat", false, 1.0f, false, 0.0f, Button::Held, true},
    {"Resonator", true, 0.5f, false, 0.0f, Button::Toggles, true},
    {"Compressor", true, 1.0f, false, 0.0f, Button::Toggles, true},
};
// A name the table does not know (the rack decides what it makes of it).
constexpr Profile kOtherEffect = {"", true, 0.5f, false, 0.0f, Button::Unchanged, true};

const Profile& profileOf(const QString& name) {
  const QByteArray latin = name.toLatin1();
  for (const Profile& profile : kProfiles)
    if (std::strcmp(profile.name, latin.constData()) == 0)
      return profile;
  return kOtherEffect;
}

}  // namespace

FxControl::FxControl(Node* parent, int deck, int place, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
                     Clock clock)
    : VelkNode(parent, numberedName("FX", place), stateMap, listener),
      _deckIndex(deck),
      _placeIndex(place),
      _timer(timer),
      _clock(std::move(clock)) {
  if (!_clock && timer)
    _clock = [timer] { return timer->time(); };
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  QStringList effects{QString()};
  for (int type : kOfferedTypes)
    effects << Velk::effectTypeName(type);
  // name, initial state, observe, force, listed
  _effect = createProperty("Effect", StringListTranslator::createInitialState(0, 0, effects), true, false, true);
  _currentEffectIndex = std::max(0, Velk::selectedEntry(_effect.get()));
  _enable = createProperty("Enable", Velk::initialSwitch(), true, false, true);
  _mix = createProperty("Mix", Velk::initialPercent(), true, false, true);
  _sendMode = createProperty("SendMode", TwoStateTranslator::createInitialState(false, false, "Insert", "Send"), true,
                             false, true);
  _chained = createProperty("Chained", TwoStateTranslator::createInitialState(false, false, "Not Chained", "Chained"),
                            false, false, false);
  _paramKnob = createProperty("ParamKnob", Velk::initialPercent(), true, false, true);
  _paramButton = createProperty("ParamButton", Velk::initialHold("Off", "On"), true, false, true);
  _paramButtonShift = createProperty("ParamButtonShift", Velk::initialHold("Off", "On"), true, false, false);
  _paramButtonState = createProperty("ParamButtonState", Velk::initialSwitch(), true, false, false);
  _paramKnobValue = createProperty("ParamKnobValue", Velk::initialText(), true, true, true);
  _paramKnobLabel = createProperty("ParamKnobLabel", Velk::initialText(), true, true, true);
  _paramKnobToolTip = createProperty("ParamKnobToolTip", Velk::initialText(), true, true, true);
  _paramButtonLabel = createProperty("ParamButtonLabel", Velk::initialText(), true, true, true);
  _paramButtonToolTip = createProperty("ParamButtonToolTip", Velk::initialText(), true, true, true);
  if (parent)
    _clearFxRack = Velk::observeState(stateMap, parent->getPath() + "/ClearFxRack", this);
}

FxControl::~FxControl() {
  // The engine tick may still walk the receivers while this node goes.
  if (_timer)
    _timer->removeTimeReceiver(this);
}

// ---- the state handler -----------------------------------------------------------------------------

void FxControl::stateChanged(Property* property) {
  MixerChannelWrapper* channel = Velk::deckChannel(*this, _deckIndex);
  if (!channel || !property)
    return;
  const int kind = Velk::changeKindOf(property);
  if (kind >= ChangeKind::EditableChanged)
    return;
  const double v = Velk::controllerValue(property);
  const bool on = Velk::switchState(property);
  if (property == _enable.get())
    channel->setEffectEnabled(_placeIndex, on);
  else if (property == _mix.get())
    channel->setEffectLevel(_placeIndex, v);
  else if (property == _sendMode.get())
    channel->setEffectSendMode(_placeIndex, on);
  else if (property == _clearFxRack.get()) {
    if (on)
      Velk::setSelectedEntry(_effect.get(), 0);
  } else if (property == _effect.get())
    _chooseEffect(*channel, kind);
  else if (property == _paramKnob.get())
    channel->setEffectKnob(_placeIndex, 0, v);
  else if (property == _paramButtonState.get()) {
    // The node writes this state itself after every button call; only a snapshot's recalled value
    // is news for the effect.
    if (kind == kRecalled)
      channel->setEffectButton(_placeIndex, 0, on);
  } else if (property == _paramButton.get())
    _pressButton(*channel, on);
  else if (property == _paramButtonShift.get()) {
    channel->setEffectButton(_placeIndex, 0, on);
    Velk::setSwitch(_paramButtonState.get(), on);
  }
}

void FxControl::_chooseEffect(MixerChannelWrapper& channel, int changeKind) {
  const QString name = Velk::selectedText(_effect.get());
  Velk::setSwitch(_paramButtonState.get(), false);
  channel.setEffectButton(_placeIndex, 0, 0);
  channel.setEffect(_placeIndex, name.toUtf8().constData());
  if (name.isEmpty()) {
    _emptySlot();
    return;
  }
  const Profile& profile = profileOf(name);
  _tapMode = profile.button == Button::Taps;
  if (profile.button != Button::Unchanged)
    _buttonToggles = profile.button == Button::Toggles;
  for (Property* state : {_enable.get(), _mix.get(), _sendMode.get(), _paramKnob.get()})
    Velk::setEditable(state, profile.editable);
  Velk::setEditable(_paramButton.get(), true);

  const int index = Velk::selectedEntry(_effect.get());
  if (index != _currentEffectIndex && !isRestoring()) {
    _currentEffectIndex = index;
    Velk::setSwitch(_enable.get(), profile.enable);
    if (changeKind != kRecalled) {
      Velk::setControllerValue(_mix.get(), profile.mix);
      Velk::setSwitch(_sendMode.get(), profile.send);
      if (ilx::RefPtr<NormalizedFloatTranslator> knob =
              _paramKnob ? _paramKnob->translatorAs<NormalizedFloatTranslator>() : nullptr)
        knob->setDefaultValue(profile.knob);
      Velk::setControllerValue(_paramKnob.get(), profile.knob);
      Velk::setSwitch(_paramButton.get(), false);
    }
    return;
  }
  // The same effect again, or a stored one: the slot keeps its values, and a restored effect is the
  // one whose profile the stored values came from.
  _currentEffectIndex = index;
  if (!_buttonToggles || name == QLatin1String("Brake"))
    Velk::setSwitch(_paramButton.get(), false);
}

void FxControl::_emptySlot() {
  Velk::setSwitch(_enable.get(), false);
  Velk::setControllerValue(_mix.get(), 0.0f);
  Velk::setSwitch(_sendMode.get(), false);
  Velk::setControllerValue(_paramKnob.get(), 0.0f);
  for (Property* state : {_enable.get(), _mix.get(), _sendMode.get(), _paramKnob.get(), _paramButton.get()})
    Velk::setEditable(state, false);
  // The knob's value text stays: it shows what the knob was last set to.
  for (Property* text :
       {_paramKnobLabel.get(), _paramKnobToolTip.get(), _paramButtonLabel.get(), _paramButtonToolTip.get()})
    Velk::setText(text, QString());
  _currentEffectIndex = 0;
}

void FxControl::_pressButton(MixerChannelWrapper& channel, bool pressed) {
  if (!_buttonToggles) {
    if (_tapMode && pressed) {
      _tap(channel);
      Velk::setSwitch(_paramButtonState.get(), true);
      return;
    }
    channel.setEffectButton(_placeIndex, 0, pressed);
    Velk::setSwitch(_paramButtonState.get(), pressed);
    return;
  }
  if (!pressed)
    return;
  const bool state = !Velk::switchState(_paramButtonState.get());
  Velk::setSwitch(_paramButtonState.get(), state);
  channel.setEffectButton(_placeIndex, 0, state);
}

// ---- the tap ---------------------------------------------------------------------------------------

void FxControl::_tap(MixerChannelWrapper& channel) {
  if (!_clock)
    return;
  const double now = _clock();
  // A first tap whose second did not come within the window starts over, whether or not the engine
  // tick has ended it yet.
  if (!_tapPending.load() || now >= _tapDeadline.load()) {
    _tapStart.store(now);
    _tapDeadline.store(now + kTapWindow);
    _tapPending.store(true);
    if (_timer)
      _timer->addTimeReceiver(this);
    return;
  }
  double interval = std::min(now - _tapStart.load(), kTapWindow);
  if (interval <= 0.0)
    interval = kShortestTap;
  _tapPending.store(false);
  channel.setEffectTap(_placeIndex, interval * 1000.0);
}

void FxControl::updateTime(double, double, VelkTimer* timer) {
  const double deadline = _tapDeadline.load();
  if (deadline < 0.0 || !_clock || _clock() < deadline)
    return;
  _tapDeadline.store(-1.0);
  _tapPending.store(false);
  if (timer)
    timer->removeTimeReceiver(this);
}

// ---- notifications -----------------------------------------------------------------------------------

void FxControl::effectChainStateChanged(int deck, int place, bool notChained) {
  if (deck == _deckIndex && place == _placeIndex)
    Velk::setSwitch(_chained.get(), !notChained);
}

void FxControl::_setText(int deck, int place, Property* property, const char* text) {
  if (deck == _deckIndex && place == _placeIndex)
    Velk::setText(property, QString::fromLatin1(text ? text : ""));
}

void FxControl::effectKnobLabelChanged(int deck, int place, const char* text) {
  _setText(deck, place, _paramKnobLabel.get(), text);
}
void FxControl::effectKnobToolTipChanged(int deck, int place, const char* text) {
  _setText(deck, place, _paramKnobToolTip.get(), text);
}
void FxControl::effectKnobValueTextChanged(int deck, int place, const char* text) {
  _setText(deck, place, _paramKnobValue.get(), text);
}
void FxControl::effectButtonLabelChanged(int deck, int place, const char* text) {
  _setText(deck, place, _paramButtonLabel.get(), text);
}
void FxControl::effectButtonToolTipChanged(int deck, int place, const char* text) {
  _setText(deck, place, _paramButtonToolTip.get(), text);
}
