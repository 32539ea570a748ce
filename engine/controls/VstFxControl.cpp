/*
 * Ties the states of one deck's plug-in effect to that deck's mixer channel, in both directions. A
 * state change enters stateChanged and becomes a channel call; reports about the plug-in come in
 * through the vst... methods and setVstLearned and are written back to the states. Choosing a
 * plug-in runs through _applyEffect, which unbinds the parameter slots, loads the plug-in and then
 * sends its settings. Separate LastUsed states remember the choice, its settings and the learned
 * parameters, so that a rebuilt plug-in list can restore them. Three flags (_restoring, _hostEnded
 * and a slot's updating) tell the handlers which writes come from this code itself, so each must
 * be set around the write it marks.
 */
#include "engine/controls/VstFxControl.h"

#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <algorithm>

#include "common/state/StateMap.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/DeckChannel.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/MixerChannelWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The name a plug-in is offered by: its file name up to the first dot.
QString pluginName(const QString& path) {
  QString name = QFileInfo(path).fileName();
  // Without a dot the full length is kept, because indexOf gives -1. "Reverb.x64.dll" becomes
  // "Reverb", so two builds of a plug-in can share a name; that is why the last used one is found
  // by path.
  name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
  return Velk::shownEntry(name);
}

// The raw selected index of a list state, also when it lies outside the entries.
int rawIndexOf(const Property* property) {
  // A null property or a translator of another type gives -1, which _applyEffect handles as an
  // invalid selection and turns into no plug-in.
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  return list ? list->index() : -1;
}

}  // namespace

VstFxControl::VstFxControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap,
                           WindowCheck windowCheck)
    : VelkNode(parent, "VstEffect", stateMap, listener), _deckIndex(deck), _windowCheck(std::move(windowCheck)) {
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  _startupProgress = stateMap->getProperty("/Engine/StartupProgress");
  // name, initial state, observe, force, listed
  _enable = createProperty("Enable", Velk::initialSwitch(), true, true, true);
  _visible = createProperty("Visible", Velk::initialSwitch(), true, true, true);
  _mix = createProperty("Mix", Velk::initialPercent(), true, true, true);
  _sendMode = createProperty("SendMode", Velk::initialSwitch(false, "Insert", "Send"), true, true, true);
  _effect = createProperty("Effect", StringListTranslator::createInitialState(0, 0, QStringList()), true, true, true);
  // The LastUsed states are created unobserved, so storing a setting does not come back into
  // stateChanged.
  _lastUsedEnabled = createProperty("LastUsedEnabled", Velk::initialSwitch(), false, false, true);
  _lastUsedEffectPath = createProperty("LastUsedEffectPath", Velk::initialText(), false, false, true);
  _lastUsedMix = createProperty("LastUsedMix", Velk::initialPercent(), false, false, true);
  _lastUsedSendMode =
      createProperty("LastUsedSendMode", Velk::initialSwitch(false, "Insert", "Send"), false, false, true);
  _lastUsedLearnedState = createProperty("LastUsedLearnedState", Velk::initialText(), false, false, true);
  for (int i = 0; i < kSlotCount; ++i) {
    // State names count from 1 and the arrays from 0: slot 0 belongs to ParamKnob1. The learned
    // document uses the array number.
    const std::string number = std::to_string(i + 1);
    _knobSlots[i].nameState = createProperty("ParamKnobName" + number, Velk::initialText(), true, false, true);
    _knobSlots[i].valueState = createProperty("ParamKnob" + number, Velk::initialPercent(), true, false, true);
  }
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string number = std::to_string(i + 1);
    _buttonSlots[i].isButton = true;
    _buttonSlots[i].nameState = createProperty("ParamButtonName" + number, Velk::initialText(), true, false, true);
    _buttonSlots[i].valueState = createProperty("ParamButton" + number, Velk::initialSwitch(), true, false, true);
  }
  // Nothing to control until a plug-in is chosen.
  for (Property* state : {_enable.get(), _visible.get(), _mix.get(), _sendMode.get()})
    Velk::setEditable(state, false);
  for (Slot* slot : _slots())
    Velk::setEditable(slot->valueState.get(), false);
  _learnPath = Velk::observeState(stateMap, "/Engine/AssignmentLearner/LearnPath", this);
  _availablePlugins = Velk::observeState(stateMap, "/Engine/VstManager/AvailablePlugins", this);
  // Must come last: it reads the available plug-ins and the last used path and writes the effect
  // list, so those states have to exist by now.
  _rebuildEffectList();
}

VstFxControl::~VstFxControl() {
  // These two were observed by absolute path outside createProperty, so the observer has to be
  // taken off here by hand. Both are null when there was no state map.
  for (Property* observed : {_learnPath.get(), _availablePlugins.get()})
    if (observed)
      observed->removeObserver(this);
}

// Collects pointers into the member arrays, knobs before buttons, so changes made through them
// reach the slots themselves.
std::vector<VstFxControl::Slot*> VstFxControl::_slots() {
  std::vector<Slot*> bank;
  for (Slot& slot : _knobSlots)
    bank.push_back(&slot);
  for (Slot& slot : _buttonSlots)
    bank.push_back(&slot);
  return bank;
}

// Tells whether a change may overwrite the remembered settings. Until startup progress reads
// exactly 1, and while the end of the host resets the selection, the states take values the user
// did not choose; storing those would lose what is to be restored.
bool VstFxControl::_mayStoreLastUsed() const {
  return !_hostEnded && _startupProgress && Velk::controllerValue(_startupProgress.get()) == 1.0f;
}

// ---- the state handler -----------------------------------------------------------------------------

void VstFxControl::stateChanged(Property* property) {
  if (!property)
    return;
  // Handled before the channel lookup and the change-kind filter, so the list is rebuilt even
  // while the deck has no channel.
  if (property == _availablePlugins.get()) {
    _rebuildEffectList();
    return;
  }
  MixerChannelWrapper* channel = Velk::deckChannel(*this, _deckIndex);
  if (!channel)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  const bool store = _mayStoreLastUsed();
  if (property == _enable.get()) {
    const bool on = Velk::switchState(property);
    channel->setEffectEnabled(kVstPlace, on);
    if (store)
      Velk::setSwitch(_lastUsedEnabled.get(), on);
  } else if (property == _visible.get()) {
    channel->setVstVisible(Velk::switchState(property));
  } else if (property == _effect.get()) {
    _applyEffect(*channel);
  } else if (property == _mix.get()) {
    const float v = Velk::controllerValue(property);
    channel->setEffectLevel(kVstPlace, v);
    if (store)
      Velk::setControllerValue(_lastUsedMix.get(), v);
  } else if (property == _sendMode.get()) {
    const bool send = Velk::switchState(property);
    channel->setEffectSendMode(kVstPlace, send);
    if (store)
      Velk::setSwitch(_lastUsedSendMode.get(), send);
  } else if (property == _learnPath.get()) {
    const QString path = Velk::textOf(property);
    const std::string wanted = path.toStdString();
    bool knob = false, button = false;
    // Full state paths are compared, and an empty path matches no slot. Clearing the learn path,
    // or pointing it at some other control, therefore ends in stopVstLearning.
    for (const Slot& slot : _knobSlots)
      knob = knob || (!path.isEmpty() && slot.valueState && slot.valueState->path() == wanted);
    for (const Slot& slot : _buttonSlots)
      button = button || (!path.isEmpty() && slot.valueState && slot.valueState->path() == wanted);
    if (knob)
      channel->learnVstKnob();
    else if (button)
      channel->learnVstButton();
    else
      channel->stopVstLearning();
  } else {
    for (Slot* slot : _slots()) {
      if (property != slot->valueState.get())
        continue;
      // Index -1 means no parameter is bound. The updating flag is set while _refreshSlot shows
      // the plug-in's own value; without this check that value would be sent straight back to the
      // plug-in.
      if (slot->index != -1 && !slot->updating) {
        if (slot->isButton)
          channel->setEffectButton(kVstPlace, slot->index, Velk::switchState(property));
        else
          channel->setEffectKnob(kVstPlace, slot->index, Velk::controllerValue(property));
      }
      return;
    }
  }
}

// ---- the plug-in choice ----------------------------------------------------------------------------

QStringList VstFxControl::_entryNames() const {
  QStringList names;
  for (const Entry& entry : _entries)
    names << entry.name;
  return names;
}

void VstFxControl::_rebuildEffectList() {
  _entries.clear();
  for (const QString& path : Velk::entriesOf(_availablePlugins.get()))
    _entries.push_back({path, pluginName(path)});
  // Sorting ignores case, and being stable it keeps plug-ins with equal names in the order they
  // were reported.
  std::stable_sort(_entries.begin(), _entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name.toLower() < b.name.toLower(); });
  // Inserted after sorting so that the empty entry stays at index 0, meaning no plug-in. List
  // index i and _entries[i] then match, with real plug-ins from 1 up.
  _entries.insert(_entries.begin(), Entry());
  const QString last = Velk::textOf(_lastUsedEffectPath.get());
  int selected = 0;
  // The search starts behind the empty entry. A last used path that is empty or no longer offered
  // leaves 0 selected.
  for (std::size_t i = 1; i < _entries.size() && !last.isEmpty(); ++i)
    if (_entries[i].path == last) {
      selected = int(i);
      break;
    }
  // Writing the list leads through stateChanged into _applyEffect, which takes the remembered
  // settings while this flag is set. If the same plug-in is still loaded, _applyEffect stops at
  // its path check and nothing is reloaded.
  _restoring = true;
  _setEffectList(selected);
  _restoring = false;
}

void VstFxControl::_setEffectList(int selected) {
  if (StateMap* map = _effect ? _effect->stateMap() : nullptr)
    map->setPropertyState(_effect.get(), StringListTranslator::createInitialState(selected, 0, _entryNames()));
}

void VstFxControl::_applyEffect(MixerChannelWrapper& channel) {
  const QStringList names = _entryNames();
  const QStringList shown = Velk::entriesOf(_effect.get());
  // A list of only the empty entry reads back as no entries.
  const bool ownEntries = shown == names || (shown.isEmpty() && names == QStringList{QString()});
  if (!ownEntries) {
    // Entries from elsewhere (a rack preset): the selection stands for its name, not its index.
    const QString name = Velk::selectedText(_effect.get());
    // With own entries "", "Amp", "Chorus", a preset that selected "Chorus" at index 1 gets index
    // 2 here. An unknown name gives -1 and is raised to 0. The new list brings the handler back
    // with matching entries, so this pass ends.
    const int found = name.isEmpty() ? 0 : int(names.indexOf(name));
    _setEffectList(std::max(0, found));
    return;
  }
  const int i = rawIndexOf(_effect.get());
  const bool valid = i > 0 && i < int(_entries.size());
  QString path;
  // An index outside the entries is logged and leaves the path empty, so it goes on like the empty
  // entry and removes the plug-in.
  if (i < 0 || i >= int(_entries.size()))
    qWarning() << "VstFxControl::_applyEffect()"
               << "Invalid plugin index:" << i;
  else if (valid)
    path = _restoring ? Velk::textOf(_lastUsedEffectPath.get()) : _entries[std::size_t(i)].path;
  // Choosing the loaded plug-in again must not reload it, since the code below would drop its
  // bound parameters and reset its settings.
  if (path == _currentPath)
    return;
  _currentPath = path;
  if (_mayStoreLastUsed())
    Velk::setText(_lastUsedEffectPath.get(), path);

  // A parameter index has meaning for one plug-in only, so the bindings go before the next one is
  // loaded. The null channel makes _refreshSlot blank the name and zero the value.
  for (Slot* slot : {&_buttonSlots[0], &_buttonSlots[1], &_knobSlots[0], &_knobSlots[1]}) {
    slot->index = -1;
    Velk::setEditable(slot->valueState.get(), valid);
    _refreshSlot(nullptr, *slot);
  }
  if (!valid) {
    channel.setEffect(kVstPlace, "");
    for (Property* state : {_enable.get(), _mix.get(), _sendMode.get(), _visible.get()}) {
      Velk::setEditable(state, false);
      Velk::setControllerValue(state, 0.0f);
    }
    return;
  }
  // A rack preset brings its own switch, mix and mode with the plug-in.
  const auto* rack = dynamic_cast<const StateNode*>(parent());
  const bool fromPreset = isRestoring() || (rack && rack->isRestoring());
  // A plug-in picked by hand starts switched off, with mix 0 and send mode off. In a preset the
  // values already in the states are kept.
  bool enabled = fromPreset && Velk::switchState(_enable.get());
  float mix = fromPreset ? Velk::controllerValue(_mix.get()) : 0.0f;
  bool send = fromPreset && Velk::switchState(_sendMode.get());
  if (_restoring) {
    // Fills the slot indexes just cleared, so it has to run after that loop and before
    // _sendTrackedParameters. The remembered settings then replace the values picked above.
    _readLearnedDocument(Velk::textOf(_lastUsedLearnedState.get()));
    enabled = Velk::switchState(_lastUsedEnabled.get());
    mix = Velk::controllerValue(_lastUsedMix.get());
    send = Velk::switchState(_lastUsedSendMode.get());
  }
  channel.setEffect(kVstPlace, path.toUtf8().constData());
  Velk::setEditable(_enable.get(), true);
  Velk::setSwitch(_enable.get(), enabled);
  Velk::setEditable(_mix.get(), true);
  Velk::setControllerValue(_mix.get(), mix);
  Velk::setEditable(_sendMode.get(), true);
  Velk::setSwitch(_sendMode.get(), send);
  // The states may have held these values already: the rack gets them either way.
  channel.setEffectEnabled(kVstPlace, enabled);
  channel.setEffectLevel(kVstPlace, mix);
  channel.setEffectSendMode(kVstPlace, send);
  // Sent once the plug-in is set. Names and values of the slots are filled in later by
  // vstHostStarted, when the parameter count can be asked for.
  _sendTrackedParameters(channel);
  Velk::setEditable(_visible.get(), true);
  // The window opens for a plug-in picked by hand and stays closed for one that is restored or
  // comes with a preset.
  Velk::setSwitch(_visible.get(), !_restoring && !fromPreset);
  if (_windowCheck)
    _windowCheck(0);
}

// Sends the complete list of bound indexes, buttons first. Unbound slots are left out, and an
// index bound to two slots appears twice.
void VstFxControl::_sendTrackedParameters(MixerChannelWrapper& channel) {
  QList<int> indexes;
  for (const Slot& slot : _buttonSlots)
    if (slot.index != -1)
      indexes << slot.index;
  for (const Slot& slot : _knobSlots)
    if (slot.index != -1)
      indexes << slot.index;
  channel.setVstTrackedParameters(indexes);
}

void VstFxControl::_refreshSlot(MixerChannelWrapper* channel, Slot& slot) {
  // Without a channel or a bound parameter the slot shows an empty name and the value 0.
  const bool bound = channel && slot.index != -1;
  Velk::setText(slot.nameState.get(), bound ? channel->effectParameterName(slot.index) : QString());
  const double x = bound ? channel->vstParameterValue(slot.index) : 0.0;
  slot.updating = true;
  // A button shows any value other than 0 as on, so 0.3 reads as on. The updating flag keeps that
  // rounding from reaching the plug-in.
  if (slot.isButton)
    Velk::setSwitch(slot.valueState.get(), x != 0.0);
  else
    Velk::setControllerValue(slot.valueState.get(), float(x));
  slot.updating = false;
}

// ---- the learned-parameter document ----------------------------------------------------------------

QString VstFxControl::learnedDocument() const {
  // Writes one element per bound slot: the first knob bound to parameter 12 gives type "knob",
  // number 0 and index 12. With nothing bound the root element stays empty.
  QString text;
  QXmlStreamWriter writer(&text);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(0);
  writer.writeStartElement("root");
  auto write = [&](const Slot* bank, const char* type) {
    for (int i = 0; i < kSlotCount; ++i) {
      if (bank[i].index == -1)
        continue;
      writer.writeEmptyElement("p");
      writer.writeAttribute("type", type);
      writer.writeAttribute("number", QString::number(i));
      writer.writeAttribute("index", QString::number(bank[i].index));
      writer.writeAttribute("path", QString::fromStdString(bank[i].valueState ? bank[i].valueState->path() : ""));
    }
  };
  write(_knobSlots, "knob");
  write(_buttonSlots, "button");
  writer.writeEndElement();
  return text + QLatin1Char('\n');
}

void VstFxControl::_readLearnedDocument(const QString& text) {
  QDomDocument document;
  // Text that does not parse, such as an empty one, leaves the slots as they are.
  if (!document.setContent(text))
    return;
  for (QDomElement p = document.documentElement().firstChildElement("p"); !p.isNull(); p = p.nextSiblingElement("p")) {
    const QString type = p.attribute("type");
    Slot* bank = type == QLatin1String("knob") ? _knobSlots : type == QLatin1String("button") ? _buttonSlots : nullptr;
    bool numberOk = false, indexOk = false;
    const int number = p.attribute("number").toInt(&numberOk, 10);
    const int index = p.attribute("index").toInt(&indexOk, 10);
    // Skips an entry with an unknown type, a number outside the slots, an unreadable index or no
    // path. The index is not checked against the plug-in, whose parameter count is checked in
    // vstHostStarted.
    if (!bank || !numberOk || number < 0 || number >= kSlotCount || !indexOk || p.attribute("path").isEmpty())
      continue;
    bank[number].index = index;
  }
}

// ---- engine notifications --------------------------------------------------------------------------

void VstFxControl::vstVisibilityChanged(int deck, bool visible) {
  if (deck == _deckIndex)
    Velk::setSwitch(_visible.get(), visible);
}

void VstFxControl::vstWindowActiveChanged(int deck, bool) {
  if (deck == _deckIndex && _windowCheck)
    _windowCheck(-1);
}

void VstFxControl::vstHostStarted(int deck) {
  MixerChannelWrapper* channel = deck == _deckIndex ? Velk::deckChannel(*this, _deckIndex) : nullptr;
  if (!channel)
    return;
  const int n = channel->vstParameterCount();
  for (Slot* slot : _slots()) {
    // An index read from the learned document may not fit this plug-in: with 10 parameters, 0 to 9
    // are refreshed and 12 is unbound.
    if (slot->index >= 0 && slot->index < n)
      _refreshSlot(channel, *slot);
    else
      slot->index = -1;
  }
}

void VstFxControl::vstHostFinished(int deck, bool) {
  if (deck != _deckIndex)
    return;
  // Selecting the empty entry runs _applyEffect, which clears the path and zeroes the settings.
  // The flag keeps those resets out of the LastUsed states, so the plug-in can still be restored.
  _hostEnded = true;
  Velk::setSelectedEntry(_effect.get(), 0);
  _hostEnded = false;
}

void VstFxControl::setVstLearned(int deck, int index, double) {
  MixerChannelWrapper* channel = deck == _deckIndex ? Velk::deckChannel(*this, _deckIndex) : nullptr;
  if (!channel)
    return;
  // The path is copied before it is cleared, as it names the slot being learned. Clearing comes
  // ahead of the index check, so learning also ends after an invalid report.
  const std::string learned = Velk::textOf(_learnPath.get()).toStdString();
  Velk::setText(_learnPath.get(), QString());
  const int n = channel->vstParameterCount();
  if (index < 0 || index >= n) {
    qWarning() << "Engine:"
               << "VstFxControl::setVstLearned()"
               << "Invalid learned index:" << index << "of" << n;
    return;
  }
  for (Slot* slot : _slots()) {
    if (!slot->valueState || slot->valueState->path() != learned)
      continue;
    // Replaces an earlier binding of this slot. The new index must be in place before the refresh,
    // the tracked list and the stored document, which all read it.
    slot->index = index;
    _refreshSlot(channel, *slot);
    _sendTrackedParameters(*channel);
    if (_mayStoreLastUsed())
      Velk::setText(_lastUsedLearnedState.get(), learnedDocument());
    return;
  }
}

void VstFxControl::vstParameterTracked(int deck, int index, double) {
  MixerChannelWrapper* channel = deck == _deckIndex ? Velk::deckChannel(*this, _deckIndex) : nullptr;
  if (!channel)
    return;
  // The loop does not stop at the first match, because several slots may be bound to one
  // parameter. The value is read from the channel, not taken from the report.
  for (Slot* slot : _slots())
    if (slot->index == index)
      _refreshSlot(channel, *slot);
}
