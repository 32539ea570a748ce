/*
 * Creates the preference properties and passes changes of some of them on to the engine; the rest
 * are only created and held here. The constructor builds them and reads the stored tempo range,
 * and stateChanged then picks the action by comparing the changed property with the members. The
 * musical style and the two tempo limits drive each other: choosing a style writes both limits,
 * and editing a limit selects the custom style. The remembered range in _lowLimit and _highLimit
 * tells the node's own writes from a user's edits and so keeps this from going round in circles.
 */
#include "engine/nodes/PreferencesControl.h"

#include <QtGlobal>

#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"

namespace {

// A list entry with its lowest and highest tempo, in whole beats per minute.
struct MusicalStyle {
  const char* name;
  int32_t low;
  int32_t high;
};

// The entries of MusicalStyle, in order, with the tempo range each one stands for.
constexpr MusicalStyle kStyles[PreferencesControl::kStyleCount] = {
    {"All Styles", 60, 250},
    {"Hip-Hop / Urban", 70, 118},
    {"Reggae / Dancehall", 60, 130},
    {"Trip-Hop / Downtempo", 70, 120},
    {"Electronica / Acid-Jazz", 69, 139},
    {"House / Deep-House", 110, 133},
    {"Club / NRG", 120, 145},
    {"Progressive House", 118, 140},
    {"Trance", 125, 150},
    {"Progressive Trance", 120, 144},
    {"Psy-Trance", 125, 155},
    {"Dark-Psy", 140, 180},
    {"Drum & Bass / Jungle", 150, 220},
    {"IDM / Glitch", 80, 150},
    {"Electro", 110, 140},
    {"Breakbeat", 90, 140},
    {"Dub", 60, 110},
    {"Dubstep", 60, 130},
    {"Pop / Top40", 80, 155},
    {"Rock", 90, 210},
    {"Industrial", 80, 150},
    {"Emo", 80, 150},
    {"Hardcore", 135, 230},
    {"Custom", 60, 250},
};

// Has to match the name in the table letter for letter, since the entry is found by its text.
constexpr const char* kCustomStyle = "Custom";

// Keeps the table's order, so an index into the list property is also an index into kStyles.
QStringList styleNames() {
  QStringList names;
  for (const MusicalStyle& style : kStyles)
    names << style.name;
  return names;
}

const QStringList kSensitivities{"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The value is normalized: 0 stands for 60, 0.5 for 155 and 1 for 250.
State tempoLimit(float value) {
  return NormalizedFloatTranslator::createInitialState(value, value, 60.0f, 250.0f, 1.0f, "%.1f");
}
// The normalized 0.5 is the middle of -1 to 1, so both offsets start at 0.
State phaseOffset() {
  return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -1.0f, 1.0f, -1.0f, "%.3f");
}

}  // namespace

PreferencesControl::PreferencesControl(Node* parent, EngineListener* listener, StateMap* stateMap)
    : VelkNode(parent, "Preferences", stateMap, listener) {
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;  // a node outside any tree has no properties
  // Holds the properties this node does not react to; stateChanged has no branch for them.
  auto other = [this](Property* property) { _readByOthers.emplace_back(property); };

  _skipProtection = _createTwoState("SkipProtection", false, "No", "Yes");
  _relativeModeBehaviour = _createTwoState("RelativeModeBehviour", false, "Normal", "Absolute Rotation Angle");
  other(_createTwoState("AutoRelativeSpeed", true, "Off", "Automatic"));
  other(_createTwoState("AutoSetupKnownDevices", true, "Off", "On", false));
  other(_createTwoState("CueExclusive", true, "No", "Yes"));
  other(_createTwoState("ResetSpeedOnFileLoad", true, "No", "Yes"));
  // Index 6 selects "-6", as "Off" takes index 0.
  other(_createList("AutoGain", 6, {"Off", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8"}));
  other(_createList("Tooltips", 0, {"Full", "Adjust", "Off"}));
  other(_createTwoState("TransportMode", false, "Normal", "Reverse"));
  _syncMode = _createList("SyncMode", 0, {"Bar", "Beat", "Tempo"});
  other(_createTwoState("QuantizeTo16th", true, "No", "Yes"));
  other(_createTwoState("LoopOutMode", true, "16th", "Smart"));
  other(_createTwoState("QuickloopSize", false, "Bar", "Beat"));
  other(_createTwoState("QuickloopMode", false, "Cut And Grow", "Direct"));
  other(_createTwoState("EffectsMode", false, "Default", "Chain"));
  other(_createTwoState("SearchITunes", true, "No", "Yes"));
  other(_createTwoState("SearchIPod", true, "No", "Yes"));
  other(_createList("WarnDeckPlaying", 0, {"Ask", "Enable", "Disable"}));
  // Index 0 is "All Styles", whose range of 60 to 250 agrees with the initial limits below.
  _musicalStyle = _createList("MusicalStyle", 0, styleNames());
  // name, initial state, observe, force, list as child
  _bpmLowLimit = createProperty("BPMLowLimit", tempoLimit(0.0f), true, false, true);
  _bpmHighLimit = createProperty("BPMHighLimit", tempoLimit(1.0f), true, false, true);
  _resetSampleCounter =
      createProperty("ResetSampleCounter", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Reset"),
                     true, true, false);
  _sampleCounter = createProperty("SampleCounter", IntegerTranslator::createInitialState(0), true, false, true);
  // Index 4 selects "5", the middle of the nine steps.
  other(_createList("ScratchSensivity", 4, kSensitivities));
  other(_createList("NudgeSensivity", 4, kSensitivities));
  _mcOutputPhaseOffset = createProperty("MCOutputPhaseOffset", phaseOffset(), true, false, true);
  _mcInputPhaseOffset = createProperty("MCInputPhaseOffset", phaseOffset(), true, false, true);
  _midiStopBehaviour = _createTwoState("MIDIStopBehaviour", false, "Stop", "Freewheel");
  other(_createTwoState("SendMIDIBeatFlash", true, "Off", "On", false));
  other(_createList("PlatterSpeedTolerance", 0, {"Low", "Medium", "High", "Very High"}, false));

  // The remembered range starts as the stored one, so that the start-up's re-notification (which
  // reaches the limits before the style) finds the limits unchanged and keeps the stored style. On a
  // first start this is the full range, 60 to 250.
  _lowLimit = _limitOf(_bpmLowLimit.get());
  _highLimit = _limitOf(_bpmHighLimit.get());
}

PreferencesControl::~PreferencesControl() = default;

Property* PreferencesControl::_createTwoState(const char* name, bool on, const char* offText, const char* onText,
                                              bool observe) {
  return createProperty(name, TwoStateTranslator::createInitialState(on, on, offText, onText), observe, false, true);
}

Property* PreferencesControl::_createList(const char* name, int index, const QStringList& entries, bool observe) {
  return createProperty(name, StringListTranslator::createInitialState(index, index, entries), observe, false, true);
}

int PreferencesControl::_limitOf(const Property* property) {
  ilx::RefPtr<NormalizedFloatTranslator> limit = property->translatorAs<NormalizedFloatTranslator>();
  // Adding 0.5 before the cut rounds to the nearest whole number, so a limit of 118 that comes
  // back from its normalized form as 117.9999 still compares equal to 118. This holds for positive
  // values, which the range from 60 guarantees. Without a translator the result is 0, which no
  // real limit can have.
  return limit ? static_cast<int>(limit->unnormalizedValue() + 0.5f) : 0;
}

// Changes only the remembered range; stateChanged writes it to the properties. An index outside
// the table leaves the range as it was.
void PreferencesControl::applyMusicalStyle(int index) {
  if (index < 0 || index >= kStyleCount)
    return;
  _lowLimit = kStyles[index].low;
  _highLimit = kStyles[index].high;
}

void PreferencesControl::_selectCustomStyle() {
  // This notifies stateChanged for the style, which returns at once for the custom entry, so the
  // limit just edited survives.
  if (ilx::RefPtr<StringListTranslator> style = _musicalStyle->translatorAs<StringListTranslator>())
    style->setIndex(style->indexOf(kCustomStyle));
}

// With "House / Deep-House" chosen, 110 and 133 are remembered. The node's own write of 110
// compares equal and is ignored, whereas a user's change of the upper limit to 128 differs from
// 133 and selects "Custom".
void PreferencesControl::_limitEdited(const Property* property, int& remembered) {
  const int limit = _limitOf(property);
  if (limit == remembered)
    return;  // the notification of a range this node wrote itself
  // Stored before the style changes, so that a repeated notification of the same limit ends at the
  // comparison above.
  remembered = limit;
  _selectCustomStyle();
}

void PreferencesControl::stateChanged(Property* property) {
  EngineWrapper* engine = lockEngineWrapper();
  if (!engine || !engine->hasDevice())
    return;  // too early: the start-up notifies every preference again once the Device exists
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // flags, reloads and learned expressions leave the value as it was

  // Properties are told apart by identity. One that matches no branch, such as those kept for
  // others, falls through without effect.
  if (property == _skipProtection.get()) {
    engine->setSkipProtection(Velk::switchState(property));
  } else if (property == _relativeModeBehaviour.get()) {
    // Off is "Normal" and passes 0; on is "Absolute Rotation Angle" and passes 1.
    engine->setAllDecksSourceOption(Velk::switchState(property) ? 1 : 0);
  } else if (property == _syncMode.get()) {
    // -1 stands for a missing list or an index outside it, and must not reach the engine as a
    // mode.
    const int mode = Velk::selectedEntry(property);
    if (mode >= 0)
      engine->setSyncMode(mode);
    else
      qWarning("PreferencesControl: SyncMode selects no entry; the sync mode is left as it is");
  } else if (property == _musicalStyle.get()) {
    ilx::RefPtr<StringListTranslator> style = property->translatorAs<StringListTranslator>();
    if (!style)
      return;
    // The index is not checked here because applyMusicalStyle does so; for one outside the table,
    // the writes below repeat the remembered limits.
    const int index = style->index();
    // The custom entry's range in the table is 60 to 250; applying it would overwrite the limits
    // whose edit has just selected this entry.
    if (index == style->indexOf(kCustomStyle))
      return;
    // Both remembered limits must be in place before the first write. Going from "Trance" (125 to
    // 150) to "Dubstep" (60 to 130), the write of 60 notifies back and has to meet a remembered
    // 60; against the old 125 it would count as an edit and switch the style to "Custom".
    applyMusicalStyle(index);
    // Either write notifies back here; the limits then equal the remembered ones and keep the style.
    if (ilx::RefPtr<NormalizedFloatTranslator> low =
            _bpmLowLimit ? _bpmLowLimit->translatorAs<NormalizedFloatTranslator>() : nullptr)
      low->setUnnormalized(static_cast<float>(_lowLimit));
    if (ilx::RefPtr<NormalizedFloatTranslator> high =
            _bpmHighLimit ? _bpmHighLimit->translatorAs<NormalizedFloatTranslator>() : nullptr)
      high->setUnnormalized(static_cast<float>(_highLimit));
  } else if (property == _bpmLowLimit.get()) {
    _limitEdited(property, _lowLimit);
  } else if (property == _bpmHighLimit.get()) {
    _limitEdited(property, _highLimit);
  } else if (property == _resetSampleCounter.get()) {
    // Only the press resets the counter; the release arrives with the state off and does nothing.
    if (Velk::switchState(property) && _sampleCounter)
      if (ilx::RefPtr<IntegerTranslator> counter = _sampleCounter->translatorAs<IntegerTranslator>())
        counter->setValue(0);
  } else if (property == _mcInputPhaseOffset.get()) {
    // The engine gets the offset in its own range of -1 to 1, not the normalized value: 0.75 is
    // passed on as 0.5.
    if (ilx::RefPtr<NormalizedFloatTranslator> offset = property->translatorAs<NormalizedFloatTranslator>())
      engine->setMidiClockInputPhaseOffset(offset->unnormalizedValue());
  } else if (property == _mcOutputPhaseOffset.get()) {
    if (ilx::RefPtr<NormalizedFloatTranslator> offset = property->translatorAs<NormalizedFloatTranslator>())
      engine->setMidiClockOutputPhaseOffset(offset->unnormalizedValue());
  } else if (property == _midiStopBehaviour.get()) {
    // On is "Freewheel", so that choice turns the suppression on and "Stop" turns it off.
    engine->setSuppressMidiClockStart(Velk::switchState(property));
  }
}
